#pragma once

#include <QColor>
#include <QImage>

namespace testing_support {

// The colour of the most opaque pixel of `image`: what a drawn icon is inked with.
inline QColor mostOpaquePixel(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QColor best(0, 0, 0, 0);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (argb.pixelColor(x, y).alpha() > best.alpha())
                best = argb.pixelColor(x, y);
    return best;
}

// How much ink `image` puts down: the sum of its pixels' opacity.
inline double inkCoverage(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            sum += argb.pixelColor(x, y).alphaF();
    return sum;
}

} // namespace testing_support
