#include "widgets/common/dropdown/anchored_dropdown_layout.h"

#include <algorithm>

InlineFormMenuLayout AnchoredDropdownLayout::inlineFormMenuLayout(const QRectF& field,
                                                                  const QSizeF& overlay) {
    const double h = overlay.height();
    const double roomBelow = std::max(0.0, h - field.bottom() - kGap - kMargin);
    const double roomAbove = std::max(0.0, field.top() - kGap - kMargin);
    const double cap = kHeightCap * h;
    const double usableBelow = std::min(cap, roomBelow);
    const double usableAbove = std::min(cap, roomAbove);
    InlineFormMenuLayout layout;
    layout.openUpward = usableAbove > usableBelow && field.center().y() > 0.5 * h;
    layout.maxHeight = layout.openUpward ? usableAbove : usableBelow;
    layout.width = field.width();
    return layout;
}

QRectF AnchoredDropdownLayout::panelGeometry(const QRectF& field, const QSizeF& overlay,
                                             const InlineFormMenuLayout& layout,
                                             double contentHeight) {
    const double maxLeft = std::max(0.0, overlay.width() - field.width());
    const double left = std::clamp(field.left(), 0.0, maxLeft);
    const double height = std::min(contentHeight, layout.maxHeight);
    const double top =
        layout.openUpward ? field.top() - layout.gap - height : field.bottom() + layout.gap;
    return {left, top, layout.width, height};
}
