#include "widgets/common/overlay/window_escape_closer.h"

#include "widgets/common/modal/adaptive_modal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

WindowEscapeCloser::WindowEscapeCloser(QWidget* surface, std::function<void()> close)
    : QObject(surface), m_surface(surface), m_close(std::move(close)) {}

WindowEscapeCloser::~WindowEscapeCloser() {
    setArmed(false);
}

void WindowEscapeCloser::setArmed(bool armed) {
    if (armed == m_armed)
        return;
    m_armed = armed;
    if (armed)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool WindowEscapeCloser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !m_surface ||
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != m_surface->window() || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget())
        return false;
    // The surface's widgets, and the surface itself, handle what reaches them; so does a card
    // opened above it.
    if (target == m_surface || m_surface->isAncestorOf(target) || AdaptiveModal::contains(target))
        return false;
    event->accept();
    if (m_close)
        m_close();
    return true;
}
