#pragma once

#include "theme/theme_color.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <functional>

// Paints a single-colour glyph in `color` at a device pixel ratio.
using IconPaint = std::function<QPixmap(const QColor& color, qreal dpr)>;

// An icon of `size` logical pixels whose colour is looked up in the theme each time it is
// drawn: after a theme change it draws in the new theme's colour without being set again.
// Disabled, it draws at 0.38 of its opacity.
QIcon themedIcon(IconPaint paint, int size, ThemeColor color);
// The same with the colour asked of `color` when drawn.
QIcon themedIcon(IconPaint paint, int size, std::function<QColor()> color);
