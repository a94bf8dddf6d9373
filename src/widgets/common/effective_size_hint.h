#pragma once

#include <QSize>
#include <QWidget>

// What a layout would give `widget`: its size hint within its minimum and maximum sizes (a
// plain widget of fixed size has no valid hint).
inline QSize effectiveSizeHint(const QWidget* widget) {
    return widget->sizeHint()
        .expandedTo(widget->minimumSizeHint())
        .expandedTo(widget->minimumSize())
        .boundedTo(widget->maximumSize())
        .expandedTo(QSize(0, 0));
}
