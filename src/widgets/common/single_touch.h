#pragma once

#include <QEvent>
#include <QPointF>
#include <QTouchEvent>

// Hands a widget's one-finger touch events to begin/move/end callbacks (global positions).
// Answers whether the event was a touch event, which the widget then takes.
template <typename Begin, typename Move, typename End>
bool routeSingleTouch(QEvent* event, Begin&& begin, Move&& move, End&& end) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (!touch->points().isEmpty()) {
            const QPointF at = touch->points().first().globalPosition();
            if (event->type() == QEvent::TouchBegin)
                begin(at);
            else
                move(at);
        }
        event->accept();
        return true;
    }
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        end();
        event->accept();
        return true;
    default:
        return false;
    }
}
