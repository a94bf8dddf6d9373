#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class HorizontalEdgeDrawerScaffold;
class QVariantAnimation;
class WindowEscapeCloser;

namespace edge_drawer_detail {
class DrawerOverlay;
}

// Opens, closes and tests the right drawer of one scaffold from code. Calls on a scaffold that
// has gone or has no right drawer do nothing.
class HorizontalEdgeDrawerController {
public:
    explicit HorizontalEdgeDrawerController(HorizontalEdgeDrawerScaffold* scaffold);

    void openRight() const;
    void closeRight() const;
    void toggleRight() const;
    // Only a drawer that has finished opening counts as open.
    bool isRightOpen() const;

private:
    QPointer<HorizontalEdgeDrawerScaffold> m_scaffold;
};

// A page body with a drawer at its right edge (the editor's properties on narrow windows, the
// preview's outline). The drawer and its scrim are drawn in the page's portal layer so that they
// cover the page's bars too. It opens by a touch drag that starts in the edge zone, a drag on the
// scrim, or from code; it closes by a click on the scrim, a drag back, or from code. A mouse drag
// in the edge zone is left to the body (it selects text there).
class HorizontalEdgeDrawerScaffold final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // Width of the edge zone for the window's width; 0 opens the drawer from code only.
        std::function<double(double windowWidth)> edgeDragWidth = [](double) { return 0.0; };
        // Width of the open drawer for the window's width; none means drawnWidth.
        std::function<double(double windowWidth)> drawerWidth;
        int animationDurationMs = 250;
        QEasingCurve animationCurve;
        QColor scrimColor = QColor(0, 0, 0, 138);
        std::function<void(std::shared_ptr<HorizontalEdgeDrawerController>)> onControllerCreated;
        std::function<void(bool open)> onRightDrawerOpenChanged;
    };

    static constexpr double kMaxDrawerWidth = 304;
    // The scrim layer's own opacity when the drawer is open, over the scrim colour's alpha: black
    // at 54 % shows as about 29 % dark.
    static constexpr double kScrimOpacity = 0.54;
    static constexpr double kFlingVelocity = 300;
    static constexpr double kGestureSlop = 10;

    HorizontalEdgeDrawerScaffold(QWidget* body, QWidget* rightDrawer, Options options,
                                 QWidget* parent = nullptr);
    ~HorizontalEdgeDrawerScaffold() override;

    // Adding or removing the drawer hands out a fresh controller.
    void setRightDrawer(QWidget* rightDrawer);
    QWidget* rightDrawer() const { return m_rightDrawer; }
    QWidget* body() const { return m_body; }
    std::shared_ptr<HorizontalEdgeDrawerController> controller() const { return m_controller; }

    // 0 closed .. 1 open.
    double progress() const { return m_progress; }
    bool isRightOpen() const { return m_rightDrawer && m_progress == 1.0; }
    bool isAnimating() const;

    static double drawnWidth(double windowWidth);
    static double dragWidth(double windowWidth);
    // Whether a drawer let go at `progress` with horizontal `velocity` (px/s) ends open.
    static bool settlesOpen(double progress, double velocity);

    void openRight();
    void closeRight();

    // The edge gesture, in this widget's coordinates. Touch input drives it; tests may too.
    void edgePointerDown(QPointF position);
    void edgePointerMove(QPointF position);
    void edgePointerUp();
    void edgePointerCancel();
    bool isEdgeDragging() const { return m_edgeDragging; }
    double edgeZoneWidth() const;
    // The open drawer's width in the current window.
    double currentDrawerWidth() const;

    // Used by the overlay: drags on the scrim and the drawer.
    void dragUpdate(double dx);
    void dragEnd(double velocity);
    void forceCloseAndReset();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void animateTo(double target);
    void setProgress(double progress);
    void onAnimationFinished();
    void rememberPageFocus();
    // Out of the drawer, back to where it was on the page.
    void removeFocusFromDrawer();
    // Escape anywhere in the window closes an opening or open drawer; one sliding away lets
    // clicks through to the page.
    void setClosing(bool closing);
    void hideKeyboard();
    void deliverController();
    void ensureOverlay();
    double windowWidth() const;

    QWidget* m_body;
    QPointer<QWidget> m_rightDrawer;
    Options m_options;
    QPointer<edge_drawer_detail::DrawerOverlay> m_overlay;
    QPointer<WindowEscapeCloser> m_escapeCloser;
    QPointer<QWidget> m_pageFocus;
    QVariantAnimation* m_animation;
    std::shared_ptr<HorizontalEdgeDrawerController> m_controller;
    double m_progress = 0;
    bool m_lastReportedOpen = false;
    std::optional<QPointF> m_edgeStart;
    QPointF m_edgeLast;
    bool m_edgeDragging = false;
    bool m_resetting = false;
    bool m_disposing = false;
};
