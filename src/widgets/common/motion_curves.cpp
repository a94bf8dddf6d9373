#include "widgets/common/motion_curves.h"

#include <QPointF>

#include <cmath>

namespace MotionCurves {

QEasingCurve cubic(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve easeOut() {
    return cubic(0.25, 0.1, 0.25, 1.0);
}

QEasingCurve standardEase() {
    return cubic(0.4, 0.0, 0.2, 1.0);
}

QEasingCurve standardEaseFlipped() {
    return cubic(0.8, 0.0, 0.6, 1.0);
}

int remainingDurationMs(int fullMs, double from, double target) {
    return static_cast<int>(std::lround(fullMs * std::abs(target - from)));
}

} // namespace MotionCurves
