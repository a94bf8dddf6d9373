#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

// Icons given as SVG text drawn in "currentColor": the drawing takes the colour it is given.
namespace SvgIcon {

// The theme's icon colour, else on-surface-variant, else on-surface.
QColor defaultColor();
// `svg` at `size` logical pixels in `color` (else the default colour); a colour with alpha
// draws the whole icon at that opacity. Drawings are cached by text, size and colour.
QPixmap pixmap(const QString& svg, int size, std::optional<QColor> color = std::nullopt,
               qreal devicePixelRatio = 1.0);
// The same at both screen densities.
QIcon icon(const QString& svg, int size, std::optional<QColor> color = std::nullopt);

} // namespace SvgIcon
