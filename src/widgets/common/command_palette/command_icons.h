#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

// Icons of the commands: inline SVG on a 24 by 24 view box, filled with "currentColor", so
// one drawing serves any tint.
namespace EditorCommandIcons {
std::optional<QString> svg(const QString& commandId);
// The command's icon, or a question mark in a circle.
QString requireSvg(const QString& commandId);
QString fallbackSvg();
// The one icon of every user command (a puzzle piece).
QString userCommandSvg();
// Icons of the formatting toolbar's context tools.
QString svgNamed(const QString& name);
} // namespace EditorCommandIcons

namespace AppCommandIcons {
std::optional<QString> svg(const QString& commandId);
// The command's icon, or the settings gear.
QString requireSvg(const QString& commandId);
} // namespace AppCommandIcons

// Draws a command's SVG at `size` logical pixels in `color` (else the theme's icon colour,
// else on-surface-variant, else on-surface). Drawings are cached by text, size and colour.
namespace CommandIcon {
QColor defaultColor();
QPixmap pixmap(const QString& svg, int size, std::optional<QColor> color = std::nullopt,
               qreal devicePixelRatio = 1.0);
QIcon icon(const QString& svg, int size, std::optional<QColor> color = std::nullopt);
} // namespace CommandIcon
