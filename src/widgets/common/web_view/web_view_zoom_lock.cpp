/*
 * Filters the events of a widget and its widget descendants, swallowing Ctrl+wheel and zoom
 * gestures by returning true and passing the rest on. Because the filter also sees ChildAdded,
 * subtrees attached later are watched in the same way.
 */
#include "widgets/common/web_view/web_view_zoom_lock.h"

#include <QChildEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWidget>

WebViewZoomLock* WebViewZoomLock::install(QWidget* view) {
    return new WebViewZoomLock(view);
}

WebViewZoomLock::WebViewZoomLock(QWidget* view) : QObject(view) {
    watch(view);
}

void WebViewZoomLock::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType())
            watch(child);
}

bool WebViewZoomLock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    // The child may still be under construction here, so it is only asked whether it is a widget.
    // Watching an object twice is harmless: Qt keeps one installation per filter.
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child && child->isWidgetType())
            watch(child);
        break;
    }
    case QEvent::Wheel:
        if (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)
            return true;
        break;
    case QEvent::NativeGesture: {
        const auto type = static_cast<QNativeGestureEvent*>(event)->gestureType();
        if (type == Qt::ZoomNativeGesture || type == Qt::SmartZoomNativeGesture)
            return true;
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
