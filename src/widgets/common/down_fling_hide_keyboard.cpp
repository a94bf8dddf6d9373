#include "widgets/common/down_fling_hide_keyboard.h"

#include <QApplication>
#include <QInputMethod>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QVBoxLayout>

void DownFlingCloseHelper::handlePointerDown(QPointF position, qint64 timestampMs) {
    m_down = Down{position, timestampMs};
}

void DownFlingCloseHelper::handlePointerUp(QPointF position, qint64 timestampMs,
                                           const std::function<void()>& onFling) {
    if (!m_down)
        return;
    const Down down = *std::exchange(m_down, std::nullopt);
    const qint64 elapsedMs = timestampMs - down.timestampMs;
    if (elapsedMs <= 0)
        return;
    const double dy = position.y() - down.position.y();
    if (dy >= kMinDistance && dy / double(elapsedMs) * 1000.0 >= kMinSpeed && onFling)
        onFling();
}

DownFlingHideKeyboard::DownFlingHideKeyboard(QWidget* child, std::function<void()> onHide,
                                             QWidget* parent)
    : QWidget(parent), m_onHide(std::move(onHide)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    // Touches reach whichever widget is under the finger; watch them all and keep ours.
    qApp->installEventFilter(this);
}

DownFlingHideKeyboard::~DownFlingHideKeyboard() {
    qApp->removeEventFilter(this);
}

bool DownFlingHideKeyboard::eventFilter(QObject* watched, QEvent* event) {
    // Every object's events pass here, those of objects being destroyed too: the object is
    // looked at only for the events this cares about, which no dying object receives.
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchEnd &&
        type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            break;
        const QPointF position = touch->points().first().globalPosition();
        if (event->type() == QEvent::TouchBegin)
            m_helper.handlePointerDown(position, qint64(touch->timestamp()));
        else
            m_helper.handlePointerUp(position, qint64(touch->timestamp()),
                                     [this] { hideKeyboard(); });
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        // Mouse events synthesised from a touch screen count; real mouse input does not.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!mouse->device() || mouse->device()->type() != QInputDevice::DeviceType::TouchScreen)
            break;
        if (event->type() == QEvent::MouseButtonPress)
            m_helper.handlePointerDown(mouse->globalPosition(), qint64(mouse->timestamp()));
        else
            m_helper.handlePointerUp(mouse->globalPosition(), qint64(mouse->timestamp()),
                                     [this] { hideKeyboard(); });
        break;
    }
    default:
        break;
    }
    return false;
}

void DownFlingHideKeyboard::hideKeyboard() {
    if (m_onHide)
        m_onHide();
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    QGuiApplication::inputMethod()->hide();
}
