#pragma once

#include "theme/theme_color.h"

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
// The same as an icon. Without a colour it draws in the default colour of the theme in use
// when it is drawn, so it follows theme changes; a fixed colour stays.
QIcon icon(const QString& svg, int size, std::optional<QColor> color = std::nullopt);
// In a theme colour, following theme changes.
QIcon icon(const QString& svg, int size, ThemeColor color);

} // namespace SvgIcon
