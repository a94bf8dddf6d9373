#pragma once

#include <QCoroTask>
#include <QRect>
#include <QSize>

class ProviderContainer;
class QWidget;

// Opens the space selector in the form that suits the window of `context`: a centred overlay
// from 600 logical pixels wide, a bottom sheet below. Both are surfaces of the modal layer, so
// asking again while it is open closes it. Completes when the selector has closed; failures
// are logged, never passed on. The "switch space" command calls this.
QCoro::Task<void> openSpaceSelector(QWidget* context, ProviderContainer& container);

struct SpaceSelectorOverlay {
    static constexpr int kMinOverlayWidth = 600;
    static constexpr int kMaxPanelWidth = 580;
    static constexpr int kMaxPanelHeight = 520;
    static constexpr int kPanelMargin = 24;

    static bool usesOverlay(int windowWidth) { return windowWidth >= kMinOverlayWidth; }
    // The panel's box including its margins in a window (or overlay) of `size`: at most
    // 580 × min(0.6 H, 520), centred horizontally and a little above the middle.
    static QRect panelBox(QSize size);
    // The raised panel itself: the box less its margins.
    static QRect panelRect(QSize size);

    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container);
};

struct SpaceSelectorSheet {
    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container);
};
