#pragma once

#include <QEasingCurve>

// The motion curves the interface uses, as Qt easing curves.
namespace MotionCurves {

// A cubic Bézier from (0,0) to (1,1) through the two control points.
QEasingCurve cubic(double x1, double y1, double x2, double y2);
// Quick start, gentle end (0.25, 0.1, 0.25, 1.0).
QEasingCurve easeOut();
// The standard curve of page transitions (0.4, 0.0, 0.2, 1.0).
QEasingCurve standardEase();
// The standard curve played backwards in time.
QEasingCurve standardEaseFlipped();

// Duration of an animation to `target` from `from` when a full run (0..1) takes `fullMs`: a
// drawer let go half way needs half the time.
int remainingDurationMs(int fullMs, double from, double target);

} // namespace MotionCurves
