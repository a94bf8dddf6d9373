#pragma once

#include <QList>

// The paged strip of the primary keyboard toolbar: 40-pixel buttons laid out page by page,
// each page as wide as the strip, and the page a drag or fling ends on.
namespace keyboard_toolbar_paging {

constexpr int kButtonSize = 40;
constexpr int kSlotWidth = 46;
constexpr int kMaxButtonsPerPage = 12;
constexpr int kSidePadding = 8;
constexpr double kMinPreferredGap = 6;
// A slow release this far from the nearest page moves on to the next one.
constexpr double kSlowReleaseThreshold = 0.42;

int buttonsPerPage(double width);
int pageCount(int buttons, int perPage);
// The page of a scroll offset, clamped to the pages there are.
int currentPage(double offset, double pageWidth, int pages);
// The gap between buttons on a page holding `onPage` of `perPage` buttons; a partly filled
// last page keeps the spacing of the full ones.
double pageGap(double pageWidth, int perPage, int onPage);
// Left edges of the buttons of a page, relative to the page.
QList<double> buttonPositions(double pageWidth, int perPage, int onPage);

// Pages a fling moves beyond its base page: 0 below 1550 px/s, up to 3 from 3750 px/s on.
int flingExtraPages(double speed);
// The offset a release at `pixels` with `velocity` settles on (before clamping to the strip).
double targetPixels(double pixels, double pageWidth, double velocity, double toleranceVelocity);

} // namespace keyboard_toolbar_paging
