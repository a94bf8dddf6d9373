#pragma once

// Services: objects with behaviour but no observable state (the core's API, the window's
// set-up, usage events). Each lives in the container like a holder does, so a test replaces
// any of them the same way it replaces a holder:
//
//   inline const ServiceProvider<AnalyticsService> analyticsServiceProvider;
//   inline const ServiceProvider<CoreLibApi> coreLibApiProvider{
//       [](Ref& ref) { return ref.read(coreLibProvider).sharedApi(); }};
//
//   container.read(analyticsServiceProvider).trackEvent(…);     // or ref.read(…) in a holder
//   container.overrideWith(coreLibApiProvider, [fake](Ref&) { return fake; });   // in a test
//
// A service is created on first read and kept for the container's life. It is never rebuilt
// (callers keep references to it), so it cannot be watched or listened to, and an override
// must come before its first read. Services and holders go in the reverse order of their
// creation, so a service outlives everything created after it.

#include "platform/app_error.h"
#include "platform/state_container.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>

template <typename T> class ServiceProvider {
public:
    using Service = T;
    // May hand back a shared object (a test keeps its fake) or a new one.
    using Factory = std::function<std::shared_ptr<T>(Ref&)>;

    // Built with `T(Ref&)` when it has that constructor, else with `T()`.
    ServiceProvider() requires(std::is_constructible_v<T, Ref&> ||
                               std::is_default_constructible_v<T>)
        : m_factory([](Ref& ref) {
              if constexpr (std::is_constructible_v<T, Ref&>)
                  return std::make_shared<T>(ref);
              else
                  return std::make_shared<T>();
          }) {}
    explicit ServiceProvider(Factory factory) : m_factory(std::move(factory)) {}
    ServiceProvider(const ServiceProvider&) = delete;
    ServiceProvider& operator=(const ServiceProvider&) = delete;

    std::shared_ptr<T> create(Ref& ref) const { return m_factory(ref); }

private:
    Factory m_factory;
};

namespace state_detail {

template <typename T> class ServiceNode final : public Node {
public:
    using Factory = typename ServiceProvider<T>::Factory;

    ServiceNode(ProviderContainer& container, Factory factory)
        : Node(container), m_factory(std::move(factory)) {}

    T& service() const { return *m_service; }
    void setFactory(Factory factory) { m_factory = std::move(factory); }

    // Callers hold references to the service, so nothing it read replaces it.
    void rebuild() override {}

protected:
    void build() override {
        std::shared_ptr<T> created = m_factory(ref());
        if (!created)
            throw StateError(QStringLiteral("A service factory returned no service."));
        m_service = std::move(created);
    }
    void disposeValue() override { m_service.reset(); }

private:
    Factory m_factory;
    std::shared_ptr<T> m_service;
};

} // namespace state_detail

template <typename T> T& ProviderContainer::read(const ServiceProvider<T>& provider) {
    assertThread();
    using NodeT = state_detail::ServiceNode<T>;
    NodeT* node = nullptr;
    if (state_detail::Node* found = findNode(&provider)) {
        node = static_cast<NodeT*>(found);
    } else {
        const auto* overridden =
            static_cast<const typename NodeT::Factory*>(overrideFor(&provider));
        auto factory = overridden ? *overridden : typename NodeT::Factory([&provider](Ref& ref) {
            return provider.create(ref);
        });
        node = static_cast<NodeT*>(
            &addNode(&provider, std::make_unique<NodeT>(*this, std::move(factory))));
    }
    if (!node->isBuilt()) {
        node->ensureBuilt();
        // Whatever the service read while being built was created after its node; moving the
        // node behind them makes the service go before what it uses.
        moveToNewest(node);
    }
    return node->service();
}

template <typename T, typename F>
void ProviderContainer::overrideWith(const ServiceProvider<T>& provider, F&& factory) {
    using NodeT = state_detail::ServiceNode<T>;
    auto stored = std::make_shared<typename NodeT::Factory>(std::forward<F>(factory));
    if (state_detail::Node* found = findNode(&provider)) {
        auto& node = static_cast<NodeT&>(*found);
        if (node.isBuilt())
            throw StateError(QStringLiteral("A service is overridden after its first read; "
                                            "override it before anyone uses it."));
        node.setFactory(*stored);
    }
    setOverride(&provider, std::move(stored));
}
