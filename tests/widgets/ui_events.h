#pragma once

// User input for widget tests: presses, releases and keys delivered the way the platform
// delivers them (through QApplication::notify, so disabled widgets ignore them and unhandled
// mouse presses travel to the parent).

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>

namespace ui_events {

inline void mouseClick(QWidget* widget, QPoint position = QPoint(-1, -1)) {
    if (position == QPoint(-1, -1))
        position = widget->rect().center();
    const QPointF local(position);
    const QPointF global(widget->mapToGlobal(position));
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(widget, &release);
}

inline void keyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

// The first widget of type T inside `root` (T need not be a Q_OBJECT class, so findChild
// cannot tell it from a plain QWidget).
template <typename T> T* findWidget(const QWidget* root) {
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<T*>(widget))
            return found;
    }
    return nullptr;
}

} // namespace ui_events
