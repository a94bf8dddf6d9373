#include "platform/event_bus.h"

#include "platform/logger.h"

#include <QMetaObject>

#include <algorithm>

void EventBus::Subscription::cancel() {
    if (m_bus)
        m_bus->remove(m_id);
    m_bus = nullptr;
}

bool EventBus::Subscription::isActive() const {
    return m_bus && m_bus->contains(m_id);
}

EventBus::Subscription EventBus::subscribe(std::type_index type, QObject* context,
                                           std::function<void(const std::any&)> callback) {
    if (m_closed)
        return {};
    auto listener = std::make_shared<Listener>();
    listener->id = ++m_lastId;
    listener->type = type;
    listener->hasContext = context != nullptr;
    listener->context = context;
    listener->callback = std::move(callback);
    if (context) {
        const quint64 id = listener->id;
        connect(context, &QObject::destroyed, this, [this, id] { remove(id); });
    }
    m_listeners.push_back(std::move(listener));
    return Subscription(this, m_lastId);
}

void EventBus::post(std::type_index type, std::any event) {
    if (m_closed)
        return;
    QMetaObject::invokeMethod(
        this, [this, type, event = std::move(event)] { deliver(type, event); },
        Qt::QueuedConnection);
}

void EventBus::deliver(std::type_index type, const std::any& event) {
    if (m_closed)
        return;
    const auto listeners = m_listeners; // a listener may (un)subscribe while we call
    for (const auto& listener : listeners) {
        if (!listener->active || listener->type != type ||
            (listener->hasContext && !listener->context))
            continue;
        try {
            listener->callback(event);
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("EventBus listener failed: "), error);
        }
    }
}

void EventBus::remove(quint64 id) {
    const auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                                 [id](const auto& listener) { return listener->id == id; });
    if (it == m_listeners.end())
        return;
    (*it)->active = false;
    m_listeners.erase(it);
}

bool EventBus::contains(quint64 id) const {
    return std::any_of(m_listeners.begin(), m_listeners.end(),
                       [id](const auto& listener) { return listener->id == id; });
}

void EventBus::close() {
    m_closed = true;
    for (const auto& listener : m_listeners)
        listener->active = false;
    m_listeners.clear();
}
