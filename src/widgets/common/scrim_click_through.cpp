#include "widgets/common/scrim_click_through.h"

#include <QCoreApplication>
#include <QMouseEvent>

void ScrimClickThrough::press(const QWidget* scrim, const QMouseEvent* event) {
    m_target = nullptr;
    QWidget* top = scrim ? scrim->window() : nullptr;
    QWidget* below =
        top ? top->childAt(top->mapFromGlobal(event->globalPosition().toPoint())) : nullptr;
    if (!below || below == scrim || scrim->isAncestorOf(below))
        return;
    m_target = below;
    for (QWidget* w = below; w; w = w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
        if (w->isWindow())
            break;
    }
    send(event);
}

bool ScrimClickThrough::move(const QMouseEvent* event) {
    if (!m_target)
        return false;
    send(event);
    return true;
}

bool ScrimClickThrough::release(const QMouseEvent* event) {
    if (!m_target)
        return false;
    send(event);
    m_target = nullptr;
    return true;
}

void ScrimClickThrough::send(const QMouseEvent* event) {
    if (!m_target)
        return;
    const QPointF local = m_target->mapFromGlobal(event->globalPosition());
    QMouseEvent copy(event->type(), local, event->scenePosition(), event->globalPosition(),
                     event->button(), event->buttons(), event->modifiers(),
                     event->pointingDevice());
    QCoreApplication::sendEvent(m_target, &copy);
}
