#include "widgets/common/horizontal_scroll_fade.h"

#include "theme/app_theme.h"
#include "widgets/common/effective_size_hint.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

QColor maskOpaque() {
    return QColor(0, 0, 0, 255);
}

QColor maskClear() {
    return QColor(0, 0, 0, 0);
}

// Component-wise interpolation between two colours, alpha included.
QColor mix(const QColor& a, const QColor& b, double t) {
    auto lerp = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                            lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

} // namespace

// One gradient strip at the left or right side; clicks pass through it.
class HorizontalScrollFade::EdgeOverlay final : public QWidget {
public:
    EdgeOverlay(bool leftSide, QWidget* parent) : QWidget(parent), m_leftSide(leftSide) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

    void setStops(const QGradientStops& stops) {
        m_stops = stops;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The gradient runs from the outer edge towards the content.
        const QPointF outer(m_leftSide ? 0 : width(), 0);
        const QPointF inner(m_leftSide ? width() : 0, 0);
        QLinearGradient gradient(outer, inner);
        gradient.setStops(m_stops);
        painter.fillRect(rect(), gradient);
    }

private:
    bool m_leftSide;
    QGradientStops m_stops;
};

HorizontalScrollFade::HorizontalScrollFade(QWidget* child, double edgeWidth,
                                           HorizontalScrollFadeMode mode, const QColor& fadeColor,
                                           QWidget* parent)
    : QWidget(parent), m_child(child), m_edgeWidth(edgeWidth), m_mode(mode),
      m_fadeColor(fadeColor) {
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // A click on a strip of buttons leaves the keyboard where it was (the editor, a field).
    m_scroll->setFocusPolicy(Qt::NoFocus);
    if (m_child) {
        m_scroll->setWidget(m_child);
        // setWidget() makes the child paint a background; the row's own background shows.
        m_child->setAutoFillBackground(false);
        m_child->installEventFilter(this);
    }
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    // A scroll is seen at once; a change of extent once the layout has settled.
    connect(bar, &QScrollBar::valueChanged, this, [this] { recompute(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { recomputeAfterFrame(); });

    if (m_mode == HorizontalScrollFadeMode::content) {
        m_mask = new QGraphicsOpacityEffect(m_scroll);
        m_mask->setOpacity(1.0); // the mask alone decides
        m_mask->setEnabled(false);
        m_scroll->setGraphicsEffect(m_mask);
    } else {
        m_leadingOverlay = new EdgeOverlay(true, this);
        m_trailingOverlay = new EdgeOverlay(false, this);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyEffect();
}

void HorizontalScrollFade::setFadeColor(const QColor& color) {
    if (color == m_fadeColor)
        return;
    m_fadeColor = color;
    applyEffect();
}

QSize HorizontalScrollFade::sizeHint() const {
    if (!m_child)
        return QSize(0, 0);
    return effectiveSizeHint(m_child);
}

QSize HorizontalScrollFade::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

HorizontalScrollEdges HorizontalScrollFade::edgesFor(double offset, double minExtent,
                                                     double maxExtent, bool axisLeftward) {
    const bool canScrollBack = offset > minExtent + kEndTolerance;
    const bool canScrollForward = offset < maxExtent - kEndTolerance;
    if (axisLeftward)
        return {canScrollForward, canScrollBack};
    return {canScrollBack, canScrollForward};
}

double HorizontalScrollFade::contentFadeFraction(double boxWidth, double edgeWidth) {
    if (boxWidth <= 0)
        return 0.45;
    return std::clamp(edgeWidth / boxWidth, 0.05, 0.45);
}

QGradientStops HorizontalScrollFade::contentMaskStops(double boxWidth, double edgeWidth,
                                                      HorizontalScrollEdges edges) {
    if (boxWidth <= 0 || (!edges.leading && !edges.trailing))
        return {{0.0, maskOpaque()}, {1.0, maskOpaque()}};
    const double f = contentFadeFraction(boxWidth, edgeWidth);
    QGradientStops stops;
    if (edges.leading) {
        stops.append({0.0, maskClear()});
        stops.append({f, maskOpaque()});
    } else {
        stops.append({0.0, maskOpaque()});
    }
    if (edges.trailing) {
        stops.append({1.0 - f, maskOpaque()});
        stops.append({1.0, maskClear()});
    } else {
        stops.append({1.0, maskOpaque()});
    }
    return stops;
}

QGradientStops HorizontalScrollFade::backgroundOverlayStops(const QColor& fadeColor) {
    return {{0.0, fadeColor}, {1.0, withOpacity(fadeColor, 0.0)}};
}

QGradientStops HorizontalScrollFade::edgeShadowStops(bool darkScheme) {
    const QColor peak = withOpacity(Qt::black, darkScheme ? 0.28 : 0.15);
    return {{0.0, peak},
            {0.22, withOpacity(Qt::black, peak.alphaF() * 0.35)},
            {3.0, withOpacity(Qt::black, 0.0)}};
}

QGradientStops HorizontalScrollFade::clippedToUnit(const QGradientStops& stops) {
    QGradientStops out;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        const auto& [position, color] = stops[i];
        if (position <= 1.0) {
            out.append({std::max(0.0, position), color});
            continue;
        }
        if (i > 0 && stops[i - 1].first < 1.0) {
            const auto& [before, beforeColor] = stops[i - 1];
            out.append({1.0, mix(beforeColor, color, (1.0 - before) / (position - before))});
        }
        break;
    }
    return out;
}

double HorizontalScrollFade::overlayWidth(HorizontalScrollFadeMode mode, double edgeWidth) {
    if (mode == HorizontalScrollFadeMode::edgeShadow && edgeWidth <= 0)
        return 10;
    return std::max(0.0, edgeWidth);
}

bool HorizontalScrollFade::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_child && event->type() == QEvent::LayoutRequest) {
        // The content changed its natural size.
        fitChild();
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void HorizontalScrollFade::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    fitChild();
    placeOverlays();
    applyEffect();
}

void HorizontalScrollFade::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitChild();
    recomputeAfterFrame();
}

void HorizontalScrollFade::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyEffect(); // the shadow depends on the scheme's brightness
    else if (event->type() == QEvent::LayoutDirectionChange)
        recomputeAfterFrame();
}

void HorizontalScrollFade::fitChild() {
    if (!m_child)
        return;
    // The content keeps its natural width and takes the scroller's height.
    QSize size(effectiveSizeHint(m_child).width(), m_scroll->viewport()->height());
    size = size.expandedTo(m_child->minimumSize()).boundedTo(m_child->maximumSize());
    if (m_child->size() != size)
        m_child->resize(size);
}

void HorizontalScrollFade::recomputeAfterFrame() {
    if (m_recomputeQueued)
        return;
    m_recomputeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_recomputeQueued = false;
        recompute();
    });
}

void HorizontalScrollFade::recompute() {
    const QScrollBar* bar = m_scroll->horizontalScrollBar();
    const HorizontalScrollEdges edges = edgesFor(bar->value(), bar->minimum(), bar->maximum(),
                                                 layoutDirection() == Qt::RightToLeft);
    if (edges == m_edges)
        return;
    m_edges = edges;
    applyEffect();
}

void HorizontalScrollFade::placeOverlays() {
    if (!m_leadingOverlay)
        return;
    const int w = int(std::lround(overlayWidth(m_mode, m_edgeWidth)));
    m_leadingOverlay->setGeometry(0, 0, w, height());
    m_trailingOverlay->setGeometry(width() - w, 0, w, height());
    m_leadingOverlay->raise();
    m_trailingOverlay->raise();
}

void HorizontalScrollFade::applyEffect() {
    if (m_mask) {
        const QGradientStops stops = contentMaskStops(width(), m_edgeWidth, m_edges);
        const bool opaque = width() <= 0 || (!m_edges.leading && !m_edges.trailing);
        if (!opaque) {
            QLinearGradient gradient(QPointF(0, 0), QPointF(width(), 0));
            gradient.setStops(stops);
            m_mask->setOpacityMask(QBrush(gradient));
        }
        m_mask->setEnabled(!opaque);
        m_scroll->update();
        return;
    }
    const QGradientStops stops = m_mode == HorizontalScrollFadeMode::background
                                     ? backgroundOverlayStops(m_fadeColor)
                                     : clippedToUnit(edgeShadowStops(AppTheme::current().isDark()));
    m_leadingOverlay->setStops(stops);
    m_trailingOverlay->setStops(stops);
    placeOverlays();
    m_leadingOverlay->setVisible(m_edges.leading);
    m_trailingOverlay->setVisible(m_edges.trailing);
}
