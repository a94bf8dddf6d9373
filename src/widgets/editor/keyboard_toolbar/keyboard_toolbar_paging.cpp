/*
 * Does the arithmetic of the paged strip without touching widgets: how many buttons fit, where
 * they stand, and which page a release ends on. The functions keep no state, and those that divide
 * by a page width raise it to at least 1.
 */
#include "widgets/editor/keyboard_toolbar/keyboard_toolbar_paging.h"

#include <algorithm>
#include <cmath>

namespace keyboard_toolbar_paging {

int buttonsPerPage(double width) {
    if (width <= 0)
        return 1;
    // 360 wide gives 7 buttons, 600 gives 13 and is cut to 12, 30 still gives 1.
    return std::clamp(int(std::floor(width / kSlotWidth)), 1, kMaxButtonsPerPage);
}

int pageCount(int buttons, int perPage) {
    perPage = std::max(1, perPage);
    // Rounds up: 20 buttons at 7 per page make 3 pages. No buttons still make one page.
    return std::max(1, (buttons + perPage - 1) / perPage);
}

int currentPage(double offset, double pageWidth, int pages) {
    const double w = std::max(1.0, pageWidth);
    return std::clamp(int(std::round(offset / w)), 0, std::max(0, pages - 1));
}

double pageGap(double pageWidth, int perPage, int onPage) {
    if (onPage < 2)
        return 0;
    const double inner = std::max(0.0, pageWidth - 2 * kSidePadding);
    const double preferred =
        perPage >= 2 ? std::max(kMinPreferredGap, (inner - kButtonSize * perPage) / (perPage - 1))
                     : 0;
    // At width 360 with 7 per page the full gap is (344 - 280) / 6, about 10.7. A last page of 3
    // could spread to 112 but keeps 10.7.
    const double fitting = std::max(0.0, (inner - kButtonSize * onPage) / (onPage - 1));
    return std::clamp(preferred, 0.0, fitting);
}

QList<double> buttonPositions(double pageWidth, int perPage, int onPage) {
    const double gap = pageGap(pageWidth, perPage, onPage);
    QList<double> positions;
    for (int i = 0; i < onPage; ++i)
        positions << kSidePadding + i * (kButtonSize + gap);
    return positions;
}

int flingExtraPages(double speed) {
    const int steps = std::max(int(std::floor((std::abs(speed) - 450) / 1100)), 0) + 1;
    return std::min(steps, 4) - 1;
}

double targetPixels(double pixels, double pageWidth, double velocity, double toleranceVelocity) {
    const double w = std::max(1.0, pageWidth);
    const double q = pixels / w;
    // std::round rounds halves away from zero.
    const double nearest = std::round(q);
    double page;
    if (std::abs(velocity) > toleranceVelocity) {
        const int d = velocity > 0 ? 1 : -1;
        // Shifting by half a page picks the next page in the fling's direction: from 1.2 a forward
        // fling gives 2, a backward one 1.
        const double base = std::round(q + 0.5 * d);
        page = base + d * flingExtraPages(velocity);
    } else {
        const double f = q - nearest;
        if (std::abs(f) >= kSlowReleaseThreshold)
            page = nearest + (f > 0 ? 1 : -1);
        else
            page = nearest;
    }
    return page * w;
}

} // namespace keyboard_toolbar_paging
