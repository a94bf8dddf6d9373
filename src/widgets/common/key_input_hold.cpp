#include "widgets/common/key_input_hold.h"

#include "platform/logger.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

const QString kObjectName = QStringLiteral("keyInputHold");

} // namespace

KeyInputHold::KeyInputHold(QWidget* window) : QObject(window), m_window(window) {
    setObjectName(kObjectName);
}

KeyInputHold::~KeyInputHold() {
    qApp->removeEventFilter(this);
}

KeyInputHold* KeyInputHold::of(const QWidget* widget, bool create) {
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window)
        return nullptr;
    for (QObject* child : window->children())
        if (auto* found = dynamic_cast<KeyInputHold*>(child))
            return found;
    return create ? new KeyInputHold(window) : nullptr;
}

KeyInputHold::Handle KeyInputHold::hold(QWidget* widget, const QString& reason,
                                        std::chrono::milliseconds limit) {
    KeyInputHold* holder = of(widget, true);
    if (!holder)
        return nullptr;
    const int id = ++holder->m_lastId;
    Hold& entry = holder->m_holds[id];
    entry.reason = reason;
    entry.limit = new QTimer(holder);
    entry.limit->setSingleShot(true);
    QPointer<KeyInputHold> guard(holder);
    connect(entry.limit, &QTimer::timeout, holder, [guard, id] {
        if (guard)
            guard->release(id, true);
    });
    entry.limit->start(limit);
    // Put first among the application's filters, ahead of the window's shortcuts, so a held
    // chord waits with the other keys.
    qApp->removeEventFilter(holder);
    qApp->installEventFilter(holder);
    return Handle(new int(id), [guard](int* token) {
        const int held = *token;
        delete token;
        if (guard)
            guard->release(held, false);
    });
}

bool KeyInputHold::isHolding(const QWidget* widget) {
    const KeyInputHold* holder = of(widget, false);
    return holder && holder->isActive();
}

qsizetype KeyInputHold::waitingKeys(const QWidget* widget) {
    const KeyInputHold* holder = of(widget, false);
    return holder ? qsizetype(holder->m_queue.size()) : 0;
}

void KeyInputHold::release(int id, bool timedOut) {
    const auto it = m_holds.find(id);
    if (it == m_holds.end())
        return;
    if (timedOut)
        appLog().warning(QStringLiteral("[Keys] %1 was not ready in time; handing on %2 held keys")
                             .arg(it->second.reason)
                             .arg(m_queue.size()));
    // Possibly inside its own timeout.
    it->second.limit->deleteLater();
    m_holds.erase(it);
    if (m_holds.empty())
        scheduleDelivery();
}

void KeyInputHold::scheduleDelivery() {
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    // A turn later: whatever ended the hold (a field taking the focus) has settled by then.
    QTimer::singleShot(0, this, [this] { deliver(); });
}

void KeyInputHold::deliver() {
    m_deliveryScheduled = false;
    QPointer<KeyInputHold> self(this);
    while (m_holds.empty() && !m_queue.empty() && m_window) {
        std::unique_ptr<QEvent> event = std::move(m_queue.front());
        m_queue.pop_front();
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != m_window)
            target = m_window->focusWidget() ? m_window->focusWidget() : m_window.data();
        m_handingOn = event.get();
        QCoreApplication::sendEvent(target, event.get());
        if (!self)
            return;
        m_handingOn = nullptr;
    }
    if (!isActive())
        qApp->removeEventFilter(this);
}

bool KeyInputHold::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
        type != QEvent::ShortcutOverride && type != QEvent::InputMethod)
        return false;
    // What a key handed on brings about passes too (Qt tries the shortcuts of a key press that
    // is sent rather than typed with an override event of its own).
    if (m_handingOn || !isActive() || !m_window)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only this window's keys; a dialog of its own is a window of its own and answers at once.
    if (!widget || widget->window() != m_window)
        return false;
    switch (type) {
    case QEvent::ShortcutOverride:
        // Keeps the window's shortcuts from firing now; the press comes next and waits.
        event->accept();
        return true;
    case QEvent::KeyRelease:
        return true;
    default:
        m_queue.push_back(std::unique_ptr<QEvent>(event->clone()));
        return true;
    }
}
