#include "widgets/common/left_side_sheet.h"

#include "platform/signal_or_gone.h"
#include "theme/app_theme.h"
#include "widgets/common/overlay/window_escape_closer.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

QEasingCurve cubic(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// Linear over the first third of the animation, then 1.
QEasingCurve firstThird() {
    QEasingCurve curve;
    curve.setCustomType([](qreal t) { return std::clamp(t * 3.0, 0.0, 1.0); });
    return curve;
}

// 0 until 0.4 of the animation, then linear to 1.
QEasingCurve fromFourTenths() {
    QEasingCurve curve;
    curve.setCustomType([](qreal t) { return std::clamp((t - 0.4) / 0.6, 0.0, 1.0); });
    return curve;
}

// The panel with the corners that face the host's middle rounded.
class SheetPanel final : public QWidget {
public:
    SheetPanel(double radius, bool trailing, QWidget* parent)
        : QWidget(parent), m_radius(radius), m_trailing(trailing) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        const double d = m_radius * 2;
        if (m_trailing) {
            // Mirrored: the left corners rounded.
            painter.translate(r.width(), 0);
            painter.scale(-1, 1);
        }
        path.moveTo(r.topLeft());
        if (m_radius > 0) {
            path.lineTo(r.right() - m_radius, r.top());
            path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
            path.lineTo(r.right(), r.bottom() - m_radius);
            path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
        } else {
            path.lineTo(r.topRight());
            path.lineTo(r.bottomRight());
        }
        path.lineTo(r.bottomLeft());
        path.closeSubpath();
        painter.fillPath(path, AppTheme::current().colors.surfaceContainerLow);
    }

private:
    double m_radius;
    bool m_trailing;
};

} // namespace

LeftSideSheet::Curves LeftSideSheet::sideSheetCurves(bool reversingWhenBuilt, bool opening) {
    const QEasingCurve enterSlide = cubic(0.2, 0.6, 0.4, 1.0);
    const QEasingCurve exitSlide = cubic(0.5, 0.0, 0.7, 0.2);
    const QEasingCurve early = firstThird();
    const QEasingCurve late = fromFourTenths();
    // Forward curves serve the opening run, reverse ones the closing run.
    if (!reversingWhenBuilt)
        return opening ? Curves{early, enterSlide} : Curves{late, exitSlide};
    return opening ? Curves{late, exitSlide} : Curves{early, enterSlide};
}

LeftSideSheet::Options LeftSideSheet::navigationSheetOptions() {
    Options options;
    options.width = [](double hostWidth) { return std::clamp(hostWidth - 32, 0.0, 380.0); };
    options.openDurationMs = 300;
    options.closeDurationMs = 250;
    options.endCornerRadius = 16;
    options.curves = &LeftSideSheet::sideSheetCurves;
    options.dismissFlingVelocity = 365;
    return options;
}

LeftSideSheet::Options LeftSideSheet::drawerOptions() {
    Options options;
    options.width = [](double hostWidth) { return std::clamp(hostWidth - 56, 0.0, 304.0); };
    options.openDurationMs = 250;
    options.closeDurationMs = 250;
    options.curves = [](bool, bool) {
        QEasingCurve opaque;
        opaque.setCustomType([](qreal) { return qreal(1); });
        return Curves{opaque, QEasingCurve(QEasingCurve::OutCubic)};
    };
    return options;
}

LeftSideSheet::Options LeftSideSheet::trailingSheetOptions() {
    Options options = navigationSheetOptions();
    options.width = [](double hostWidth) { return std::clamp(hostWidth - 32, 0.0, 524.0); };
    options.fromTrailingEdge = true;
    return options;
}

LeftSideSheet::LeftSideSheet(QWidget* host, QWidget* content, Options options)
    : QWidget(host), m_host(host), m_content(content), m_options(std::move(options)) {
    setObjectName(QStringLiteral("LeftSideSheet"));
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new SheetPanel(m_options.endCornerRadius, m_options.fromTrailingEdge, this);
    m_panel->setObjectName(QStringLiteral("sideSheetPanel"));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(m_panel);
    layout->addWidget(content);
    m_opacity = new QGraphicsOpacityEffect(m_panel);
    m_panel->setGraphicsEffect(m_opacity);
    m_panel->installEventFilter(this);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        applyProgress();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_progress = m_target;
        applyProgress();
        if (m_target == 0.0 && !m_closed) {
            m_closed = true;
            hide();
            emit closed();
            deleteLater();
        }
    });
    host->installEventFilter(this);
    m_escapeCloser = new WindowEscapeCloser(this, [this] { close(); });
    relayout();
    applyProgress();
    hide();
}

double LeftSideSheet::panelWidth() const {
    const double hostWidth = m_host ? m_host->width() : width();
    return m_options.width ? m_options.width(hostWidth) : 304;
}

void LeftSideSheet::open() {
    if (m_closed)
        return;
    if (QWidget* focus = QApplication::focusWidget(); focus && focus != this && !isAncestorOf(focus))
        m_pageFocus = focus;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    m_escapeCloser->setArmed(true);
    animateTo(1.0);
}

void LeftSideSheet::close() {
    if (m_closed || (m_target == 0.0 && m_animation->state() == QAbstractAnimation::Running))
        return;
    // What is clicked or typed while the sheet slides away is meant for the page.
    m_escapeCloser->setArmed(false);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    giveFocusBack();
    animateTo(0.0);
}

void LeftSideSheet::giveFocusBack() {
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this && !isAncestorOf(focus))
        return; // the page has it already
    if (m_pageFocus && m_pageFocus->isVisible() && m_pageFocus->isEnabled())
        m_pageFocus->setFocus(Qt::OtherFocusReason);
    else if (focus)
        focus->clearFocus();
}

void LeftSideSheet::animateTo(double target) {
    m_animation->stop();
    const bool opening = target > m_progress;
    m_curves = m_options.curves ? m_options.curves(m_reversingWhenBuilt, opening)
                                : Curves{QEasingCurve(), QEasingCurve()};
    m_target = target;
    const int fullDuration = opening ? m_options.openDurationMs : m_options.closeDurationMs;
    const double distance = std::abs(target - m_progress);
    if (distance <= 0 || fullDuration <= 0) {
        m_progress = target;
        applyProgress();
        emit m_animation->finished();
        return;
    }
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->setDuration(std::max(1, int(std::lround(fullDuration * distance))));
    m_animation->start();
}

void LeftSideSheet::applyProgress() {
    const double t = std::clamp(m_progress, 0.0, 1.0);
    const double slide = m_curves.slide.valueForProgress(t);
    const double fade = m_curves.fade.valueForProgress(t);
    m_opacity->setOpacity(std::clamp(fade, 0.0, 1.0));
    const double w = panelWidth();
    if (m_options.fromTrailingEdge)
        m_panel->move(int(std::lround(width() - slide * w)), 0);
    else
        m_panel->move(int(std::lround(-(1.0 - slide) * w)), 0);
    update();
}

void LeftSideSheet::relayout() {
    if (m_host)
        setGeometry(m_host->rect());
    m_panel->resize(int(std::lround(panelWidth())), height());
    applyProgress();
}

bool LeftSideSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        relayout();
    } else if (watched == m_panel && m_options.dismissFlingVelocity > 0 &&
               (event->type() == QEvent::MouseButtonPress ||
                event->type() == QEvent::MouseButtonRelease)) {
        // Only a mouse event is one: the cast comes after the type is known.
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_dragging = true;
            m_dragStart = mouse->globalPosition();
            m_dragClock.start();
            break;
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                m_dragging = false;
                const double dx = mouse->globalPosition().x() - m_dragStart.x();
                const double seconds = std::max<qint64>(1, m_dragClock.elapsed()) / 1000.0;
                const bool towardsEnd = layoutDirection() == Qt::LeftToRight ? dx > 0 : dx < 0;
                // A trailing sheet is flung towards the start edge.
                const bool dismissing = m_options.fromTrailingEdge ? !towardsEnd : towardsEnd;
                if (dismissing && std::abs(dx) / seconds >= m_options.dismissFlingVelocity)
                    close();
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LeftSideSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LeftSideSheet::mousePressEvent(QMouseEvent* event) {
    // A press outside the panel is a press on the scrim: it closes the sheet and reaches the
    // page below as well (a click on the editor puts the caret there).
    if (m_panel->geometry().contains(event->position().toPoint()))
        return;
    close();
    m_clickThrough.press(this, event);
}

void LeftSideSheet::mouseReleaseEvent(QMouseEvent* event) {
    // The release belongs to the press that went through.
    m_clickThrough.release(event);
}

void LeftSideSheet::mouseMoveEvent(QMouseEvent* event) {
    m_clickThrough.move(event);
}

void LeftSideSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor scrim = m_options.scrimColor;
    scrim.setAlphaF(scrim.alphaF() * std::clamp(m_progress, 0.0, 1.0));
    painter.fillRect(rect(), scrim);
}

QCoro::Task<void> LeftSideSheet::exec() {
    if (m_closed)
        co_return;
    // A sheet destroyed while open (its host went first) never emits closed.
    auto ended = signalOrGone(this, &LeftSideSheet::closed);
    open();
    co_await ended;
}
