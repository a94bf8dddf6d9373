#pragma once

#include <QColor>
#include <QGradientStops>
#include <QWidget>

class QGraphicsOpacityEffect;
class QScrollArea;

// How HorizontalScrollFade marks content clipped at an edge.
enum class HorizontalScrollFadeMode {
    // Opaque gradient overlays in the fade colour.
    background,
    // The content itself fades out.
    content,
    // Soft dark shadows.
    edgeShadow,
};

// Which edges show the effect; leading is always the left one, trailing the right one.
struct HorizontalScrollEdges {
    bool leading = false;
    bool trailing = false;

    bool operator==(const HorizontalScrollEdges&) const = default;
};

// A horizontal scroller without scroll bars around `child` that marks the sides where content
// is clipped. The scroll position belongs to the user alone.
class HorizontalScrollFade final : public QWidget {
public:
    HorizontalScrollFade(QWidget* child, double edgeWidth, HorizontalScrollFadeMode mode,
                         const QColor& fadeColor = QColor(), QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    HorizontalScrollFadeMode mode() const { return m_mode; }
    double edgeWidth() const { return m_edgeWidth; }
    QColor fadeColor() const { return m_fadeColor; }
    void setFadeColor(const QColor& color);

    bool showLeadingEdge() const { return m_edges.leading; }
    bool showTrailingEdge() const { return m_edges.trailing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Positions within this of an end count as at that end.
    static constexpr double kEndTolerance = 0.5;

    // The edges to mark for a scroll offset between `minExtent` and `maxExtent`. A scroller
    // whose axis runs leftward (right-to-left) swaps the two.
    static HorizontalScrollEdges edgesFor(double offset, double minExtent, double maxExtent,
                                          bool axisLeftward);
    // Share of the box width that fades in `content` mode: edgeWidth / boxWidth, kept within
    // 0.05 .. 0.45.
    static double contentFadeFraction(double boxWidth, double edgeWidth);
    // Alpha stops (black at the given opacity) of the `content` mode mask, left to right. Fully
    // opaque when the box has no width or no edge shows.
    static QGradientStops contentMaskStops(double boxWidth, double edgeWidth,
                                           HorizontalScrollEdges edges);
    // Stops of a `background` overlay from its outer edge towards the content.
    static QGradientStops backgroundOverlayStops(const QColor& fadeColor);
    // Stops of an `edgeShadow` overlay from its outer edge towards the content. The last stop
    // lies at 3.0, beyond the overlay: the shadow has not faded completely where it ends.
    static QGradientStops edgeShadowStops(bool darkScheme);
    // `stops` cut to 0 .. 1, with the colour at 1 interpolated when a stop lies beyond it.
    static QGradientStops clippedToUnit(const QGradientStops& stops);
    // Width of an overlay: a non-positive width becomes 10 in `edgeShadow` mode.
    static double overlayWidth(HorizontalScrollFadeMode mode, double edgeWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class EdgeOverlay;

    void recompute();
    void recomputeAfterFrame();
    void fitChild();
    void applyEffect();
    void placeOverlays();

    QWidget* m_child;
    double m_edgeWidth;
    HorizontalScrollFadeMode m_mode;
    QColor m_fadeColor;
    HorizontalScrollEdges m_edges;
    bool m_recomputeQueued = false;

    QScrollArea* m_scroll;
    QGraphicsOpacityEffect* m_mask = nullptr;
    EdgeOverlay* m_leadingOverlay = nullptr;
    EdgeOverlay* m_trailingOverlay = nullptr;
};
