#pragma once

#include <QPointer>
#include <QWidget>

// Keeps `filter` installed on the window `widget` sits in now (a widget can move to another
// window when a page is rebuilt); call it from the widget's showEvent. `watched` remembers the
// window the filter is on.
inline void followCurrentWindow(QWidget* widget, QPointer<QWidget>& watched, QObject* filter) {
    QWidget* window = widget->window();
    if (watched == window)
        return;
    if (watched)
        watched->removeEventFilter(filter);
    watched = window;
    watched->installEventFilter(filter);
}
