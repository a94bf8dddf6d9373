#pragma once

#include <QObject>
#include <QPointer>

#include <any>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

// A broadcast bus with subscriptions by event type. fire() returns at once; every listener of
// that type receives the event on a later event-loop turn (a queued call), in firing order.
//
//   bus.on<ModalDismissRequest>(this, [this](const ModalDismissRequest& r) { … });
//   bus.fire(ModalDismissRequest{…});
//
// A subscription ends with its context object, with cancel(), or when the bus is closed.
// Interface thread only.
class EventBus final : public QObject {
public:
    class Subscription {
    public:
        Subscription() = default;
        void cancel();
        bool isActive() const;

    private:
        friend class EventBus;
        Subscription(EventBus* bus, quint64 id) : m_bus(bus), m_id(id) {}
        QPointer<EventBus> m_bus;
        quint64 m_id = 0;
    };

    explicit EventBus(QObject* parent = nullptr) : QObject(parent) {}

    template <typename E, typename F> Subscription on(QObject* context, F&& callback) {
        return subscribe(std::type_index(typeid(E)), context,
                         [cb = std::forward<F>(callback)](const std::any& event) {
                             cb(std::any_cast<const E&>(event));
                         });
    }

    template <typename E> void fire(E event) {
        post(std::type_index(typeid(E)), std::any(std::move(event)));
    }

    // Ends every subscription; later events go nowhere.
    void close();
    bool isClosed() const { return m_closed; }

private:
    struct Listener {
        quint64 id = 0;
        std::type_index type = std::type_index(typeid(void));
        bool hasContext = false;
        QPointer<QObject> context;
        std::function<void(const std::any&)> callback;
        bool active = true;
    };

    Subscription subscribe(std::type_index type, QObject* context,
                           std::function<void(const std::any&)> callback);
    void post(std::type_index type, std::any event);
    void deliver(std::type_index type, const std::any& event);
    void remove(quint64 id);
    bool contains(quint64 id) const;

    std::vector<std::shared_ptr<Listener>> m_listeners;
    quint64 m_lastId = 0;
    bool m_closed = false;
};
