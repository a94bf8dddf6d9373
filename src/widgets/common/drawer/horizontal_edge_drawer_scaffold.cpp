#include "widgets/common/drawer/horizontal_edge_drawer_scaffold.h"

#include "platform/logger.h"
#include "platform/portal_host.h"
#include "theme/app_theme.h"
#include "widgets/common/motion_curves.h"
#include "widgets/common/overlay/window_escape_closer.h"
#include "widgets/common/scrim_click_through.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace edge_drawer_detail {

// The scrim and the sliding panel, drawn above the page.
class DrawerOverlay final : public QWidget {
public:
    DrawerOverlay(HorizontalEdgeDrawerScaffold* scaffold, QColor scrim, QWidget* parent)
        : QWidget(parent), m_scaffold(scaffold), m_scrim(scrim) {
        setAttribute(Qt::WA_NoSystemBackground);
        m_panel = new QWidget(this);
        m_panel->setObjectName(QStringLiteral("edgeDrawerPanel"));
        m_panel->setAutoFillBackground(false);
        auto* layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(0, 0, 0, 0);
        // Touch drags on the drawer move it (a mouse drag there selects text as usual).
        m_panel->setAttribute(Qt::WA_AcceptTouchEvents);
        m_panel->installEventFilter(this);
        hide();
    }

    QWidget* panel() const { return m_panel; }

    void setDrawer(QWidget* drawer) {
        auto* layout = static_cast<QVBoxLayout*>(m_panel->layout());
        while (QLayoutItem* item = layout->takeAt(0)) {
            // A drawer taken out stays (hidden) under the scaffold until its deferred delete:
            // on its own it would outlive the screen, and what it reads from, whenever no
            // event-loop turn comes to delete it first.
            if (QWidget* w = item->widget(); w && w != drawer) {
                w->hide();
                w->setParent(m_scaffold);
            }
            delete item;
        }
        if (drawer)
            layout->addWidget(drawer);
    }

    void sync(double progress, double drawnWidth) {
        if (parentWidget() && geometry() != parentWidget()->rect())
            setGeometry(parentWidget()->rect());
        const int w = static_cast<int>(std::lround(drawnWidth));
        const int x = static_cast<int>(std::lround(width() - drawnWidth * progress));
        m_panel->setGeometry(x, 0, w, height());
        const bool visible = progress > 0;
        if (visible != isVisible())
            setVisible(visible);
        if (visible)
            raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double progress = m_scaffold ? m_scaffold->progress() : 0;
        QPainter painter(this);
        QColor scrim = m_scrim;
        scrim.setAlphaF(m_scrim.alphaF() * HorizontalEdgeDrawerScaffold::kScrimOpacity * progress);
        painter.fillRect(rect(), scrim);

        // The panel's surface with its left corners rounded and a shadow that grows with it.
        const QRectF r = m_panel->geometry();
        painter.setRenderHint(QPainter::Antialiasing);
        const AppTheme& theme = AppTheme::current();
        const double elevation = 16 * progress;
        for (int i = 1; i <= 4 && elevation > 0; ++i) {
            QColor shadow = theme.colors.shadow;
            shadow.setAlphaF(0.05 * progress);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow);
            painter.drawRoundedRect(r.adjusted(-i * elevation / 8, 0, 0, 0), 16, 16);
        }
        QPainterPath path;
        const double radius = 16;
        path.moveTo(r.right() + 1, r.top());
        path.lineTo(r.left() + radius, r.top());
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 90, 90);
        path.lineTo(r.left(), r.bottom() - radius);
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * radius, 2 * radius, 2 * radius), 180, 90);
        path.lineTo(r.right() + 1, r.bottom() + 1);
        path.closeSubpath();
        painter.fillPath(path, theme.colors.surfaceContainerLow);
    }

    // The scrim: a mouse click closes the drawer and reaches the page beneath (a click on the
    // editor puts the caret there); a finger's tap closes it and its horizontal drag moves it.
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (m_scaffold && !fromTouch(event) &&
            !m_panel->geometry().contains(event->position().toPoint())) {
            // Closing lets mouse events through the scrim: the page lies under the pointer.
            m_scaffold->closeRight();
            m_clickThrough.press(this, event);
            return;
        }
        beginDrag(event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_clickThrough.move(event))
            return;
        if (event->buttons() & Qt::LeftButton)
            moveDrag(event->position(), true);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_clickThrough.release(event) || !m_scaffold)
            return;
        if (!endDrag() && !m_panel->geometry().contains(event->position().toPoint()))
            m_scaffold->closeRight();
    }

    // Touch drags on the open drawer itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_panel || !m_scaffold)
            return false;
        const auto type = event->type();
        if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd)
            return false;
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return false;
        const QPointF pos = touch->points().first().globalPosition();
        if (type == QEvent::TouchBegin) {
            beginDrag(pos);
            event->accept();
        } else if (type == QEvent::TouchUpdate) {
            moveDrag(pos, m_scaffold->progress() > 0);
        } else {
            endDrag();
        }
        return true;
    }

private:
    static bool fromTouch(const QMouseEvent* event) {
        return event->device() && event->device()->type() == QInputDevice::DeviceType::TouchScreen;
    }
    void beginDrag(QPointF pos) {
        m_pressPos = pos;
        m_lastPos = pos;
        m_dragging = false;
        m_clock.start();
        m_velocity = 0;
    }
    // Moves the drawer once the pointer has clearly moved sideways.
    void moveDrag(QPointF pos, bool allowed) {
        if (!m_scaffold)
            return;
        if (!m_dragging) {
            const QPointF d = pos - m_pressPos;
            if (!allowed || std::abs(d.x()) < HorizontalEdgeDrawerScaffold::kGestureSlop ||
                std::abs(d.x()) < std::abs(d.y()))
                return;
            m_dragging = true;
        }
        const qint64 ms = std::max<qint64>(1, m_clock.restart());
        const double dx = pos.x() - m_lastPos.x();
        m_velocity = dx * 1000.0 / ms;
        m_lastPos = pos;
        m_scaffold->dragUpdate(dx);
    }
    // Settles a drag; false when there was none (a click or a tap).
    bool endDrag() {
        const bool dragged = std::exchange(m_dragging, false);
        if (dragged && m_scaffold)
            // A pointer that rested before letting go is no fling.
            m_scaffold->dragEnd(m_clock.elapsed() > 100 ? 0 : m_velocity);
        return dragged;
    }

    QPointer<HorizontalEdgeDrawerScaffold> m_scaffold;
    QColor m_scrim;
    QWidget* m_panel = nullptr;
    ScrimClickThrough m_clickThrough;
    QPointF m_pressPos;
    QPointF m_lastPos;
    QElapsedTimer m_clock;
    double m_velocity = 0;
    bool m_dragging = false;
};

} // namespace edge_drawer_detail

using edge_drawer_detail::DrawerOverlay;

HorizontalEdgeDrawerController::HorizontalEdgeDrawerController(
    HorizontalEdgeDrawerScaffold* scaffold)
    : m_scaffold(scaffold) {}

void HorizontalEdgeDrawerController::openRight() const {
    if (m_scaffold)
        m_scaffold->openRight();
}

void HorizontalEdgeDrawerController::closeRight() const {
    if (m_scaffold)
        m_scaffold->closeRight();
}

void HorizontalEdgeDrawerController::toggleRight() const {
    if (isRightOpen())
        closeRight();
    else
        openRight();
}

bool HorizontalEdgeDrawerController::isRightOpen() const {
    return m_scaffold && m_scaffold->isRightOpen();
}

HorizontalEdgeDrawerScaffold::HorizontalEdgeDrawerScaffold(QWidget* body, QWidget* rightDrawer,
                                                           Options options, QWidget* parent)
    : QWidget(parent), m_body(body), m_options(std::move(options)),
      m_animation(new QVariantAnimation(this)) {
    if (m_options.animationCurve.type() == QEasingCurve::Linear)
        m_options.animationCurve = MotionCurves::easeOut();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_animation->setEasingCurve(m_options.animationCurve);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] { onAnimationFinished(); });
    setRightDrawer(rightDrawer);
}

HorizontalEdgeDrawerScaffold::~HorizontalEdgeDrawerScaffold() {
    m_disposing = true;
    m_resetting = true;
    m_animation->stop();
    if (m_overlay && m_overlay->parentWidget() != this)
        delete m_overlay;
}

void HorizontalEdgeDrawerScaffold::setRightDrawer(QWidget* rightDrawer) {
    const bool hadDrawer = m_rightDrawer != nullptr;
    if (hadDrawer && m_rightDrawer != rightDrawer) {
        forceCloseAndReset();
        m_rightDrawer->deleteLater();
    }
    m_rightDrawer = rightDrawer;
    if (rightDrawer) {
        ensureOverlay();
        m_overlay->setDrawer(rightDrawer);
    } else if (m_overlay) {
        m_overlay->setDrawer(nullptr);
    }
    // Whoever holds the controller replaces it with the fresh one after the frame.
    m_controller = std::make_shared<HorizontalEdgeDrawerController>(this);
    deliverController();
}

void HorizontalEdgeDrawerScaffold::deliverController() {
    if (!m_options.onControllerCreated)
        return;
    std::weak_ptr<HorizontalEdgeDrawerController> controller = m_controller;
    QTimer::singleShot(0, this, [this, controller] {
        if (auto c = controller.lock(); c && c == m_controller)
            m_options.onControllerCreated(c);
    });
}

void HorizontalEdgeDrawerScaffold::ensureOverlay() {
    if (m_overlay)
        return;
    PortalHost* portal = PortalHost::of(this);
    if (portal) {
        m_overlay = new DrawerOverlay(this, m_options.scrimColor, portal);
        portal->addOverlay(m_overlay, true);
    } else {
        m_overlay = new DrawerOverlay(this, m_options.scrimColor, this);
    }
    m_overlay->hide();
    m_escapeCloser = new WindowEscapeCloser(m_overlay, [this] { closeRight(); });
}

double HorizontalEdgeDrawerScaffold::windowWidth() const {
    if (const QWidget* w = window())
        return w->width();
    return width();
}

double HorizontalEdgeDrawerScaffold::drawnWidth(double windowWidth) {
    return std::min(0.8 * windowWidth, kMaxDrawerWidth);
}

double HorizontalEdgeDrawerScaffold::currentDrawerWidth() const {
    if (m_options.drawerWidth)
        return std::max(0.0, m_options.drawerWidth(windowWidth()));
    return drawnWidth(windowWidth());
}

double HorizontalEdgeDrawerScaffold::dragWidth(double windowWidth) {
    return std::min(0.75 * windowWidth, kMaxDrawerWidth);
}

bool HorizontalEdgeDrawerScaffold::settlesOpen(double progress, double velocity) {
    if (velocity != 0 && std::abs(velocity) > kFlingVelocity)
        return velocity < 0;
    return progress > 0.5;
}

double HorizontalEdgeDrawerScaffold::edgeZoneWidth() const {
    if (!m_rightDrawer || !m_options.edgeDragWidth)
        return 0;
    return std::max(0.0, m_options.edgeDragWidth(windowWidth()));
}

bool HorizontalEdgeDrawerScaffold::isAnimating() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void HorizontalEdgeDrawerScaffold::hideKeyboard() {
    if (QInputMethod* im = QGuiApplication::inputMethod())
        im->hide();
}

void HorizontalEdgeDrawerScaffold::rememberPageFocus() {
    QWidget* focus = QApplication::focusWidget();
    if (m_progress == 0 && focus && !(m_overlay && m_overlay->isAncestorOf(focus)))
        m_pageFocus = focus;
}

void HorizontalEdgeDrawerScaffold::removeFocusFromDrawer() {
    QWidget* focus = QApplication::focusWidget();
    if (focus && m_rightDrawer && m_rightDrawer->isAncestorOf(focus))
        focus->clearFocus();
    hideKeyboard();
    // Keys that would go nowhere (a field of the drawer let go of them) go to the page again.
    if (!QApplication::focusWidget() && m_pageFocus && m_pageFocus->isVisible() &&
        m_pageFocus->isEnabled() && window()->isActiveWindow())
        m_pageFocus->setFocus(Qt::OtherFocusReason);
}

void HorizontalEdgeDrawerScaffold::setClosing(bool closing) {
    if (m_overlay)
        m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents, closing);
    if (m_escapeCloser)
        m_escapeCloser->setArmed(!closing);
}

void HorizontalEdgeDrawerScaffold::openRight() {
    hideKeyboard();
    if (!m_rightDrawer)
        return;
    rememberPageFocus();
    animateTo(1.0);
}

void HorizontalEdgeDrawerScaffold::closeRight() {
    if (!m_rightDrawer)
        return;
    removeFocusFromDrawer();
    animateTo(0.0);
}

void HorizontalEdgeDrawerScaffold::animateTo(double target) {
    m_animation->stop();
    setClosing(target == 0.0);
    const int duration =
        MotionCurves::remainingDurationMs(m_options.animationDurationMs, m_progress, target);
    if (duration <= 0) {
        setProgress(target);
        onAnimationFinished();
        return;
    }
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->setDuration(duration);
    m_animation->start();
}

void HorizontalEdgeDrawerScaffold::setProgress(double progress) {
    m_progress = std::clamp(progress, 0.0, 1.0);
    if (m_resetting || m_disposing || !m_overlay)
        return;
    m_overlay->sync(m_progress, currentDrawerWidth());
}

void HorizontalEdgeDrawerScaffold::onAnimationFinished() {
    const bool open = m_progress == 1.0;
    if (open == m_lastReportedOpen)
        return;
    m_lastReportedOpen = open;
    if (m_options.onRightDrawerOpenChanged)
        m_options.onRightDrawerOpenChanged(open);
}

void HorizontalEdgeDrawerScaffold::dragUpdate(double dx) {
    if (!m_rightDrawer)
        return;
    m_animation->stop();
    rememberPageFocus();
    const double span = m_options.drawerWidth ? currentDrawerWidth() : dragWidth(windowWidth());
    if (span > 0)
        setProgress(m_progress - dx / span);
}

void HorizontalEdgeDrawerScaffold::dragEnd(double velocity) {
    if (!m_rightDrawer)
        return;
    if (settlesOpen(m_progress, velocity)) {
        hideKeyboard();
        animateTo(1.0);
    } else {
        removeFocusFromDrawer();
        animateTo(0.0);
    }
}

void HorizontalEdgeDrawerScaffold::edgePointerDown(QPointF position) {
    Q_UNUSED(position);
    m_edgeStart = position;
    m_edgeLast = position;
    m_edgeDragging = false;
}

void HorizontalEdgeDrawerScaffold::edgePointerMove(QPointF position) {
    if (!m_edgeStart)
        return;
    if (!m_edgeDragging) {
        const double dx = std::abs(position.x() - m_edgeStart->x());
        const double dy = std::abs(position.y() - m_edgeStart->y());
        if (dx < kGestureSlop && dy < kGestureSlop)
            return;
        if (dy > dx) {
            // A vertical scroll: leave it to the body.
            m_edgeStart.reset();
            return;
        }
        m_edgeDragging = true;
    }
    dragUpdate(position.x() - m_edgeLast.x());
    m_edgeLast = position;
}

void HorizontalEdgeDrawerScaffold::edgePointerUp() {
    const bool dragged = m_edgeDragging;
    m_edgeStart.reset();
    m_edgeDragging = false;
    if (dragged)
        dragEnd(0);
}

void HorizontalEdgeDrawerScaffold::edgePointerCancel() {
    m_edgeStart.reset();
    m_edgeDragging = false;
}

void HorizontalEdgeDrawerScaffold::forceCloseAndReset() {
    const bool wasResetting = m_resetting;
    m_resetting = true;
    m_edgeStart.reset();
    m_edgeDragging = false;
    if (m_progress > 0)
        removeFocusFromDrawer();
    m_animation->stop();
    m_progress = 0;
    setClosing(true);
    if (m_overlay)
        m_overlay->hide();
    m_resetting = wasResetting || m_disposing;
    if (m_lastReportedOpen && !m_disposing) {
        m_lastReportedOpen = false;
        if (m_options.onRightDrawerOpenChanged)
            m_options.onRightDrawerOpenChanged(false);
    }
}

bool HorizontalEdgeDrawerScaffold::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin: {
        auto* touch = static_cast<QTouchEvent*>(event);
        const double zone = edgeZoneWidth();
        const QPointF pos =
            touch->points().isEmpty() ? QPointF() : touch->points().first().position();
        const bool anyOpen = m_progress > 0;
        if (zone <= 0 || anyOpen || pos.x() < width() - zone)
            break;
        edgePointerDown(pos);
        event->accept();
        return true;
    }
    case QEvent::TouchUpdate: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (!touch->points().isEmpty())
            edgePointerMove(touch->points().first().position());
        return true;
    }
    case QEvent::TouchEnd:
        edgePointerUp();
        return true;
    case QEvent::TouchCancel:
        edgePointerCancel();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

bool HorizontalEdgeDrawerScaffold::eventFilter(QObject* watched, QEvent* event) {
    return QWidget::eventFilter(watched, event);
}

void HorizontalEdgeDrawerScaffold::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_overlay && m_progress > 0)
        m_overlay->sync(m_progress, currentDrawerWidth());
}

void HorizontalEdgeDrawerScaffold::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A page that goes away leaves no half-open drawer behind.
    if (m_progress > 0 || m_edgeStart)
        forceCloseAndReset();
}
