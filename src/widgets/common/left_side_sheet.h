#pragma once

#include "widgets/common/scrim_click_through.h"

#include <QColor>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class WindowEscapeCloser;

// A modal panel that slides in from the left edge of its host over a scrim: the home screen's
// navigation sheet on wide windows and its drawer on narrow ones; with `fromTrailingEdge` it
// comes from the right edge instead (the editor's properties and preview sheets). Clicking the
// scrim or pressing Escape anywhere in its window closes it; it deletes itself once it is closed.
// Closing, it gives the keys back to the page and lets clicks through to it.
class LeftSideSheet final : public QWidget {
    Q_OBJECT

public:
    struct Curves {
        QEasingCurve fade;
        QEasingCurve slide;
    };
    struct Options {
        // Panel width for the host's width.
        std::function<double(double hostWidth)> width;
        int openDurationMs = 300;
        int closeDurationMs = 250;
        double endCornerRadius = 0;
        QColor scrimColor = QColor(0, 0, 0, 138);
        // Curves of the transition: chosen once when it is built, by whether it then runs in
        // reverse; `forward` curves apply while opening, `reverse` ones while closing.
        std::function<Curves(bool reversingWhenBuilt, bool opening)> curves;
        // A quick horizontal drag towards the end edge at least this fast (logical pixels per
        // second) closes the sheet; 0 turns it off.
        double dismissFlingVelocity = 0;
        // Slides in from the right edge; its rounded corners are then the left ones and a
        // fling towards the start edge closes it.
        bool fromTrailingEdge = false;
    };

    // The navigation sheet's look: 380 wide at most, 300/250 ms, rounded end corners, the fade
    // and slide curves of a side sheet.
    static Options navigationSheetOptions();
    // The narrow drawer's look: 304 wide at most, a plain slide.
    static Options drawerOptions();
    // The editor's trailing sheets: min(host width − 32, 524) wide, 300/250 ms, the leading
    // corners rounded with radius 16.
    static Options trailingSheetOptions();

    LeftSideSheet(QWidget* host, QWidget* content, Options options);

    void open();
    // Starts the closing transition; `closed` follows when it ends. Closing twice is harmless.
    void close();
    bool isOpening() const { return m_target == 1.0; }
    bool isClosed() const { return m_closed; }
    // Panel width for the host's current width.
    double panelWidth() const;
    QWidget* panel() const { return m_panel; }
    QWidget* content() const { return m_content; }
    // 0 closed, 1 open.
    double progress() const { return m_progress; }

    // Opens and completes once the sheet has closed, or has been destroyed without closing.
    QCoro::Task<void> exec();

    // The side sheet curves, by the state of the transition when it was built.
    static Curves sideSheetCurves(bool reversingWhenBuilt, bool opening);

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void animateTo(double target);
    void applyProgress();
    void relayout();
    void giveFocusBack();

    QPointer<QWidget> m_host;
    // Where the keys went before the sheet opened.
    QPointer<QWidget> m_pageFocus;
    // The press that closed the sheet and the rest of its click go to the page beneath.
    ScrimClickThrough m_clickThrough;
    WindowEscapeCloser* m_escapeCloser;
    QWidget* m_panel;
    QWidget* m_content;
    Options m_options;
    QGraphicsOpacityEffect* m_opacity;
    QVariantAnimation* m_animation;
    Curves m_curves;
    double m_progress = 0;
    double m_target = 0;
    bool m_closed = false;
    // The transition is built when the sheet opens, so it never starts out reversing.
    bool m_reversingWhenBuilt = false;
    // Drag-to-dismiss tracking.
    bool m_dragging = false;
    QPointF m_dragStart;
    QElapsedTimer m_dragClock;
};
