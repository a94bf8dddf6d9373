#pragma once

// The application's observable state: global holders ("providers") whose notifiers keep an
// immutable state value, created lazily inside one ProviderContainer and kept for its life.
//
//   class NoteListNotifier final : public StateNotifier<NoteListState> { … };
//   inline const NotifierProvider<NoteListNotifier> noteListProvider;
//   inline const FamilyProvider<DeploySessionNotifier, int> deploySessionProvider;
//   inline const DerivedProvider<double> uiFontScaleFactorProvider{
//       [](Ref& ref) { return UiFontScale::resolveUserScale(ref.watch(uiFontScaleProvider)); }};
//   inline const StateProvider<int> previewToggleProvider{0};
//
//   NoteListNotifier& notes = container.read(noteListProvider);
//   container.listen(noteListProvider, this, [this](const NoteListState& previous,
//                                                   const NoteListState& next) { … });
//   container.select(noteListProvider, this, [](const NoteListState& s) { return s.items.size(); },
//                    [this](qsizetype previous, qsizetype next) { … });
//   container.read(deploySessionProvider(siteId)).start();
//
// Everything here runs on the interface thread only.

#include <QObject>
#include <QPointer>

#include <concepts>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class ProviderContainer;
template <typename N> class NotifierNode;
template <typename T> class DerivedNode;
template <typename T> class ServiceProvider;

namespace state_detail {
class Node;
template <typename V> class ValueNode;
} // namespace state_detail

// What a notifier or a derived computation sees of the container.
class Ref {
public:
    Ref(ProviderContainer& container, state_detail::Node& node)
        : m_container(&container), m_node(&node) {}

    ProviderContainer& container() const { return *m_container; }

    // The notifier, or a derived provider's value (as ProviderContainer::read).
    template <typename P> decltype(auto) read(const P& provider) const;
    // The state (or derived value) of `provider`; when it changes, the holder being built is
    // built again (a derived value is recomputed, a notifier is replaced by a fresh one).
    // Only while building: in a derived computation or a notifier's constructor.
    template <typename P> decltype(auto) watch(const P& provider) const;
    // Listens for as long as the holder being built lives (until it is invalidated).
    template <typename P, typename F> void listen(const P& provider, F&& callback) const;

private:
    ProviderContainer* m_container;
    state_detail::Node* m_node;
};

namespace state_detail {

// Reports a listener or rebuild failure; a failing listener never stops the others.
void logFailure(const char* where, const std::exception_ptr& error);

// One provider (or one key of a family) inside one container. Nodes live as long as their
// container, so listeners and dependents survive an invalidation and see the new holder.
class Node {
public:
    explicit Node(ProviderContainer& container);
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    ProviderContainer& container() const { return *m_container; }
    Ref& ref() { return m_ref; }
    bool isBuilt() const { return m_built; }
    bool isBuilding() const { return m_building; }

    // Builds the holder or value when it does not exist yet; throws StateError on a cycle.
    void ensureBuilt();
    // Disposes the holder or value; builds it again at once when someone observes it.
    virtual void rebuild() = 0;
    // Drops the holder or value without telling anyone (container teardown).
    void dispose();

    void addDependency(Node* dependency);

    // Listeners see the values as `const void*`; ValueNode casts them back to its value type.
    // Keeping the list here keeps its code out of every value type's instantiation.
    using ErasedCallback = std::function<void(const void* previous, const void* next)>;
    quint64 addErasedListener(QObject* context, ErasedCallback callback);
    bool hasListener(quint64 id) const;
    void removeListener(quint64 id);
    void removeAllListeners();

protected:
    virtual void build() = 0;
    virtual void disposeValue() = 0;
    bool hasListeners() const { return !m_listeners.empty(); }
    bool isObserved() const { return hasListeners() || !m_dependents.empty(); }
    void rebuildDependents();
    // Calls every listener once; a listener may subscribe or unsubscribe others meanwhile.
    void notifyListeners(const void* previous, const void* next);

private:
    friend class ::Ref;
    struct Listener;
    void clearDependencies();

    ProviderContainer* m_container;
    Ref m_ref;
    bool m_built = false;
    bool m_building = false;
    std::vector<Node*> m_dependencies;
    std::vector<Node*> m_dependents;
    // Made through ref().listen: (listened node, listener id), ended when this one is disposed.
    std::vector<std::pair<Node*, quint64>> m_ownedSubscriptions;
    std::vector<std::shared_ptr<Listener>> m_listeners;
    quint64 m_lastId = 0;
};

// A node whose observers see values of type V (a notifier's state, or a derived value).
template <typename V> class ValueNode : public Node {
public:
    using Value = V;
    using Callback = std::function<void(const V& previous, const V& next)>;
    using Node::Node;

    virtual const V& current() const = 0;

    quint64 addListener(QObject* context, Callback callback) {
        return addErasedListener(context, [callback = std::move(callback)](const void* previous,
                                                                           const void* next) {
            callback(*static_cast<const V*>(previous), *static_cast<const V*>(next));
        });
    }

    // Tells dependents, then listeners, that the value went from `previous` to `next`. A
    // change published while listeners run is queued, so every listener sees changes in order.
    void publish(V previous, V next);

    void rebuild() override;

protected:
    // Whether a rebuild that produced `next` from `previous` is worth telling listeners.
    virtual bool isChange(const V& previous, const V& next) const = 0;

private:
    std::deque<std::pair<V, V>> m_pending;
    bool m_publishing = false;
};

} // namespace state_detail

// Non-template part of every notifier. A notifier is a QObject so that it can own timers, be
// the context of connections and be guarded with QPointer across co_await.
class NotifierBase : public QObject {
public:
    // The container this holder lives in; valid once the container has created it.
    Ref& ref() const;
    // True once the container has let go of this holder (invalidation or teardown). A disposed
    // holder still works but nobody hears its changes; it is deleted on the next loop turn.
    bool isDisposed() const { return m_disposed; }

protected:
    NotifierBase() = default;
    explicit NotifierBase(Ref& ref) : m_ref(&ref) {}

    void assertInterfaceThread() const;

private:
    template <typename N> friend class NotifierNode;
    Ref* m_ref = nullptr;
    bool m_disposed = false;
};

// Base of every holder: an immutable state value replaced whole. A subclass sets its initial
// value in its constructor; one that needs other holders for it takes `Ref&`, which the
// container passes when the subclass has such a constructor.
template <typename S> class StateNotifier : public NotifierBase {
public:
    using State = S;

    const State& state() const { return m_state; }

protected:
    explicit StateNotifier(State initial = State{}) : m_state(std::move(initial)) {}
    StateNotifier(Ref& ref, State initial) : NotifierBase(ref), m_state(std::move(initial)) {}

    // Replaces the state, then tells listeners (previous, next). When the state type compares
    // with ==, a replacement equal to the current state is not told.
    void setState(State next);

private:
    template <typename N> friend class NotifierNode;
    state_detail::ValueNode<State>* m_node = nullptr;
    State m_state;
};

// The notifier of StateProvider: a plain value anyone may replace.
template <typename T> class StateHolder final : public StateNotifier<T> {
public:
    explicit StateHolder(T initial = T{}) : StateNotifier<T>(std::move(initial)) {}

    using StateNotifier<T>::setState;

    template <typename F> void update(F&& change) {
        setState(std::forward<F>(change)(this->state()));
    }
};

// A global holder: one notifier, created on first read, kept for the container's life.
// The notifier is built with `N(Ref&)` when it has that constructor, else with `N()`.
template <typename N> class NotifierProvider {
public:
    using Notifier = N;
    using Factory = std::function<std::unique_ptr<N>(Ref&)>;

    NotifierProvider() = default;
    explicit NotifierProvider(Factory factory) : m_factory(std::move(factory)) {}
    NotifierProvider(const NotifierProvider&) = delete;
    NotifierProvider& operator=(const NotifierProvider&) = delete;

    std::unique_ptr<N> create(Ref& ref) const {
        if (m_factory)
            return m_factory(ref);
        if constexpr (std::is_constructible_v<N, Ref&>)
            return std::make_unique<N>(ref);
        else
            return std::make_unique<N>();
    }

private:
    Factory m_factory;
};

// A global holder of a plain value, for the many small holders that need no methods.
template <typename T> class StateProvider : public NotifierProvider<StateHolder<T>> {
public:
    explicit StateProvider(T initial = T{})
        : NotifierProvider<StateHolder<T>>(
              [initial](Ref&) { return std::make_unique<StateHolder<T>>(initial); }) {}
};

template <typename N, typename Key> class FamilyProvider;

// One key of a family: `deploySessionProvider(siteId)`.
template <typename N, typename Key> struct FamilyMember {
    const FamilyProvider<N, Key>* family;
    Key key;
};

// One holder per key, each created on first read of its key and kept for the container's life.
// The notifier is built with `N(Ref&, const Key&)` when it has that constructor, else `N(key)`.
template <typename N, typename Key> class FamilyProvider {
public:
    using Notifier = N;
    using Factory = std::function<std::unique_ptr<N>(Ref&, const Key&)>;

    FamilyProvider() = default;
    explicit FamilyProvider(Factory factory) : m_factory(std::move(factory)) {}
    FamilyProvider(const FamilyProvider&) = delete;
    FamilyProvider& operator=(const FamilyProvider&) = delete;

    FamilyMember<N, Key> operator()(Key key) const { return {this, std::move(key)}; }

    std::unique_ptr<N> create(Ref& ref, const Key& key) const {
        if (m_factory)
            return m_factory(ref, key);
        if constexpr (std::is_constructible_v<N, Ref&, const Key&>)
            return std::make_unique<N>(ref, key);
        else
            return std::make_unique<N>(key);
    }

private:
    Factory m_factory;
};

// A value computed from other holders through `ref.watch`; computed on first read, computed
// again when a watched holder changes, and listeners are told only when the value changes.
template <typename T> class DerivedProvider {
    static_assert(std::equality_comparable<T>, "a derived value is compared with ==");

public:
    using Value = T;
    using Compute = std::function<T(Ref&)>;

    explicit DerivedProvider(Compute compute) : m_compute(std::move(compute)) {}
    DerivedProvider(const DerivedProvider&) = delete;
    DerivedProvider& operator=(const DerivedProvider&) = delete;

    T compute(Ref& ref) const { return m_compute(ref); }

private:
    Compute m_compute;
};

// A listener registration. It ends when its context object is destroyed, when reset() is
// called, or with the container. Dropping the handle does not end it (as with connect()).
class ProviderSubscription {
public:
    ProviderSubscription() = default;
    ProviderSubscription(ProviderContainer* container, state_detail::Node* node, quint64 id);

    void reset();
    bool isActive() const;

private:
    QPointer<ProviderContainer> m_container;
    state_detail::Node* m_node = nullptr;
    quint64 m_id = 0;
};

// Owns every holder of the application (tests create their own). Interface thread only.
class ProviderContainer final : public QObject {
public:
    explicit ProviderContainer(QObject* parent = nullptr);
    ~ProviderContainer() override;


    // The notifier (created on first read) or, for a derived provider, its current value.
    template <typename N> N& read(const NotifierProvider<N>& provider);
    template <typename N, typename Key> N& read(const FamilyMember<N, Key>& member);
    template <typename T> T read(const DerivedProvider<T>& provider);

    // Calls `callback(previous, next)` after each change until `context` is destroyed or the
    // subscription is reset. A null context means until reset or the container's end.
    template <typename P, typename F>
    ProviderSubscription listen(const P& provider, QObject* context, F&& callback);

    // Listens to a part of the state: `callback(previous, next)` gets the projections, and only
    // when `projection(state)` changes (compared with ==). Ends as listen() does.
    //
    //   container.select(noteEditorProvider, this,
    //                    [](const NoteEditorState& s) { return s.title; },
    //                    [this](const QString&, const QString& title) { … });
    template <typename P, typename Projection, typename F>
    ProviderSubscription select(const P& provider, QObject* context, Projection&& projection,
                                F&& callback);

    // Disposes the holder (or value); the next read creates it afresh. When someone listens,
    // it is created again at once and listeners are told of the replacement.
    template <typename P> void invalidate(const P& provider);
    template <typename N, typename Key> void invalidate(const FamilyProvider<N, Key>& family);

    // Test doubles: later creations of the holder use `factory`; an existing one is recreated.
    template <typename N, typename F>
    void overrideWith(const NotifierProvider<N>& provider, F&& factory);
    template <typename N, typename Key, typename F>
    void overrideWith(const FamilyProvider<N, Key>& family, F&& factory);
    template <typename T, typename F>
    void overrideWith(const DerivedProvider<T>& provider, F&& compute);

    // Services (platform/service_provider.h): created on first read, kept for the container's
    // life; overridden before their first read.
    template <typename T> T& read(const ServiceProvider<T>& provider);
    template <typename T, typename F>
    void overrideWith(const ServiceProvider<T>& provider, F&& factory);

    bool isTearingDown() const { return m_tearingDown; }

private:
    friend class Ref;
    struct FamilyStoreBase {
        virtual ~FamilyStoreBase() = default;
        virtual void rebuildAll() = 0;
    };
    template <typename N, typename Key> struct FamilyStore;

    template <typename N> NotifierNode<N>& nodeFor(const NotifierProvider<N>& provider);
    template <typename N, typename Key>
    NotifierNode<N>& nodeFor(const FamilyMember<N, Key>& member);
    template <typename T> DerivedNode<T>& nodeFor(const DerivedProvider<T>& provider);

    // The bookkeeping below does not depend on value types and lives in the .cpp.
    struct Registry;
    state_detail::Node* findNode(const void* provider) const;
    // Keeps `node` for the container's life; a provider key makes it found by findNode.
    state_detail::Node& addNode(const void* provider, std::unique_ptr<state_detail::Node> node);
    FamilyStoreBase* findFamily(const void* family) const;
    FamilyStoreBase& addFamily(const void* family, std::unique_ptr<FamilyStoreBase> store);
    // The factory a test put in place of the provider's own, or null.
    const void* overrideFor(const void* provider) const;
    void setOverride(const void* provider, std::shared_ptr<void> factory);
    // Moves `node` to the newest end of the creation order (it then goes first at teardown).
    void moveToNewest(state_detail::Node* node);
    void assertThread() const;

    std::unique_ptr<Registry> m_registry;
    bool m_tearingDown = false;
};

// ---- implementation -------------------------------------------------------------------------

namespace state_detail {

template <typename V> void ValueNode<V>::publish(V previous, V next) {
    m_pending.emplace_back(std::move(previous), std::move(next));
    if (m_publishing)
        return;
    m_publishing = true;
    while (!m_pending.empty()) {
        const auto change = std::move(m_pending.front());
        m_pending.pop_front();
        rebuildDependents();
        notifyListeners(&change.first, &change.second);
    }
    m_publishing = false;
}

template <typename V> void ValueNode<V>::rebuild() {
    if (!isBuilt())
        return;
    V previous = current();
    dispose();
    if (!isObserved())
        return; // built again on the next read
    ensureBuilt();
    if (isChange(previous, current()))
        publish(std::move(previous), current());
}

} // namespace state_detail

template <typename S> void StateNotifier<S>::setState(State next) {
    assertInterfaceThread();
    State previous = std::exchange(m_state, std::move(next));
    if constexpr (std::equality_comparable<State>) {
        if (previous == m_state)
            return;
    }
    if (m_node)
        m_node->publish(std::move(previous), m_state);
}

// The node of one notifier (a global one, or one key of a family).
template <typename N> class NotifierNode final : public state_detail::ValueNode<typename N::State> {
public:
    using State = typename N::State;
    using Factory = std::function<std::unique_ptr<N>(Ref&)>;

    NotifierNode(ProviderContainer& container, Factory factory)
        : state_detail::ValueNode<State>(container), m_factory(std::move(factory)) {}
    ~NotifierNode() override { delete m_notifier; }

    N& notifier() const { return *m_notifier; }
    const State& current() const override { return m_notifier->state(); }
    void setFactory(Factory factory) { m_factory = std::move(factory); }

protected:
    void build() override {
        std::unique_ptr<N> created = m_factory(this->ref());
        Q_ASSERT(created);
        created->m_ref = &this->ref();
        created->m_node = this;
        m_notifier = created.release();
    }
    void disposeValue() override {
        N* old = std::exchange(m_notifier, nullptr);
        old->m_node = nullptr;
        old->m_disposed = true;
        // The old holder may still be on the stack (a listener invalidated it mid-change).
        if (this->container().isTearingDown())
            delete old;
        else
            old->deleteLater();
    }
    bool isChange(const State&, const State&) const override { return true; }

private:
    Factory m_factory;
    N* m_notifier = nullptr;
};

template <typename T> class DerivedNode final : public state_detail::ValueNode<T> {
public:
    using Compute = std::function<T(Ref&)>;

    DerivedNode(ProviderContainer& container, Compute compute)
        : state_detail::ValueNode<T>(container), m_compute(std::move(compute)) {}

    const T& current() const override { return *m_value; }
    void setCompute(Compute compute) { m_compute = std::move(compute); }

protected:
    void build() override { m_value.emplace(m_compute(this->ref())); }
    void disposeValue() override { m_value.reset(); }
    bool isChange(const T& previous, const T& next) const override { return !(previous == next); }

private:
    Compute m_compute;
    std::optional<T> m_value;
};

template <typename N, typename Key> struct ProviderContainer::FamilyStore final : FamilyStoreBase {
    std::map<Key, NotifierNode<N>*> nodes;
    void rebuildAll() override {
        std::vector<state_detail::Node*> all;
        for (const auto& entry : nodes)
            all.push_back(entry.second);
        for (auto* node : all)
            node->rebuild();
    }
};

template <typename N>
NotifierNode<N>& ProviderContainer::nodeFor(const NotifierProvider<N>& provider) {
    assertThread();
    using NodeT = NotifierNode<N>;
    if (state_detail::Node* found = findNode(&provider))
        return static_cast<NodeT&>(*found);
    const auto* overridden = static_cast<const typename NodeT::Factory*>(overrideFor(&provider));
    auto factory = overridden ? *overridden : typename NodeT::Factory([&provider](Ref& ref) {
        return provider.create(ref);
    });
    return static_cast<NodeT&>(addNode(&provider, std::make_unique<NodeT>(*this, std::move(factory))));
}

template <typename N, typename Key>
NotifierNode<N>& ProviderContainer::nodeFor(const FamilyMember<N, Key>& member) {
    assertThread();
    using NodeT = NotifierNode<N>;
    using Store = FamilyStore<N, Key>;
    FamilyStoreBase* store = findFamily(member.family);
    if (!store)
        store = &addFamily(member.family, std::make_unique<Store>());
    auto& nodes = static_cast<Store&>(*store).nodes;
    if (auto it = nodes.find(member.key); it != nodes.end())
        return *it->second;
    using FamilyFactory = typename FamilyProvider<N, Key>::Factory;
    const FamilyProvider<N, Key>* family = member.family;
    const auto* overridden = static_cast<const FamilyFactory*>(overrideFor(family));
    FamilyFactory familyFactory =
        overridden ? *overridden : FamilyFactory([family](Ref& ref, const Key& key) {
            return family->create(ref, key);
        });
    auto factory = [familyFactory, key = member.key](Ref& ref) { return familyFactory(ref, key); };
    auto& node = static_cast<NodeT&>(addNode(nullptr, std::make_unique<NodeT>(*this, std::move(factory))));
    nodes.emplace(member.key, &node);
    return node;
}

template <typename T>
DerivedNode<T>& ProviderContainer::nodeFor(const DerivedProvider<T>& provider) {
    assertThread();
    using NodeT = DerivedNode<T>;
    if (state_detail::Node* found = findNode(&provider))
        return static_cast<NodeT&>(*found);
    const auto* overridden = static_cast<const typename NodeT::Compute*>(overrideFor(&provider));
    auto compute = overridden ? *overridden : typename NodeT::Compute([&provider](Ref& ref) {
        return provider.compute(ref);
    });
    return static_cast<NodeT&>(addNode(&provider, std::make_unique<NodeT>(*this, std::move(compute))));
}

template <typename N> N& ProviderContainer::read(const NotifierProvider<N>& provider) {
    auto& node = nodeFor(provider);
    node.ensureBuilt();
    return node.notifier();
}

template <typename N, typename Key> N& ProviderContainer::read(const FamilyMember<N, Key>& member) {
    auto& node = nodeFor(member);
    node.ensureBuilt();
    return node.notifier();
}

template <typename T> T ProviderContainer::read(const DerivedProvider<T>& provider) {
    auto& node = nodeFor(provider);
    node.ensureBuilt();
    return node.current();
}

template <typename P, typename F>
ProviderSubscription ProviderContainer::listen(const P& provider, QObject* context, F&& callback) {
    auto& node = nodeFor(provider);
    node.ensureBuilt();
    using Callback = typename std::remove_reference_t<decltype(node)>::Callback;
    const quint64 id = node.addListener(context, Callback(std::forward<F>(callback)));
    return ProviderSubscription(this, &node, id);
}

template <typename P, typename Projection, typename F>
ProviderSubscription ProviderContainer::select(const P& provider, QObject* context,
                                               Projection&& projection, F&& callback) {
    auto& node = nodeFor(provider);
    node.ensureBuilt();
    using Value = typename std::remove_reference_t<decltype(node)>::Value;
    using Selected = std::decay_t<std::invoke_result_t<Projection&, const Value&>>;
    static_assert(std::equality_comparable<Selected>, "a projection is compared with ==");
    // The last projection the callback was told of (or the first one).
    auto last = std::make_shared<Selected>(std::invoke(projection, node.current()));
    auto onChange = [last, projection = std::forward<Projection>(projection),
                     callback = std::forward<F>(callback)](const Value&, const Value& next) {
        Selected selected = std::invoke(projection, next);
        if (selected == *last)
            return;
        // Stored first: the callback may change the state again.
        Selected previous = std::exchange(*last, selected);
        callback(previous, selected);
    };
    return listen(provider, context, std::move(onChange));
}

template <typename P> void ProviderContainer::invalidate(const P& provider) {
    nodeFor(provider).rebuild();
}

template <typename N, typename Key>
void ProviderContainer::invalidate(const FamilyProvider<N, Key>& family) {
    assertThread();
    if (FamilyStoreBase* store = findFamily(&family))
        store->rebuildAll();
}

template <typename N, typename F>
void ProviderContainer::overrideWith(const NotifierProvider<N>& provider, F&& factory) {
    using Factory = typename NotifierNode<N>::Factory;
    auto stored = std::make_shared<Factory>(std::forward<F>(factory));
    setOverride(&provider, stored);
    if (state_detail::Node* found = findNode(&provider)) {
        static_cast<NotifierNode<N>&>(*found).setFactory(*stored);
        found->rebuild();
    }
}

template <typename N, typename Key, typename F>
void ProviderContainer::overrideWith(const FamilyProvider<N, Key>& family, F&& factory) {
    Q_ASSERT_X(!findFamily(&family), "ProviderContainer::overrideWith",
               "override a family before its first read");
    setOverride(&family, std::make_shared<typename FamilyProvider<N, Key>::Factory>(
                             std::forward<F>(factory)));
}

template <typename T, typename F>
void ProviderContainer::overrideWith(const DerivedProvider<T>& provider, F&& compute) {
    using Compute = typename DerivedNode<T>::Compute;
    auto stored = std::make_shared<Compute>(std::forward<F>(compute));
    setOverride(&provider, stored);
    if (state_detail::Node* found = findNode(&provider)) {
        static_cast<DerivedNode<T>&>(*found).setCompute(*stored);
        found->rebuild();
    }
}

template <typename P> decltype(auto) Ref::read(const P& provider) const {
    return m_container->read(provider);
}

template <typename P> decltype(auto) Ref::watch(const P& provider) const {
    Q_ASSERT_X(m_node->isBuilding(), "Ref::watch",
               "watch only while building; use read or listen elsewhere");
    auto& node = m_container->nodeFor(provider);
    node.ensureBuilt();
    m_node->addDependency(&node);
    using NodeT = std::remove_reference_t<decltype(node)>;
    using Value = typename NodeT::Value;
    if constexpr (std::is_same_v<NodeT, DerivedNode<Value>>)
        return Value(node.current()); // a copy: the derived value may be recomputed later
    else
        return static_cast<const Value&>(node.current());
}

template <typename P, typename F> void Ref::listen(const P& provider, F&& callback) const {
    auto& node = m_container->nodeFor(provider);
    node.ensureBuilt();
    using Callback = typename std::remove_reference_t<decltype(node)>::Callback;
    const quint64 id = node.addListener(nullptr, Callback(std::forward<F>(callback)));
    m_node->m_ownedSubscriptions.emplace_back(&node, id);
}
