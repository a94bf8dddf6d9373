#pragma once

#include "theme/theme_color.h"

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>

#include <functional>
#include <initializer_list>

class QPainter;

// The Material-style icons the application draws itself, painted on a 24-unit grid.
enum class AppIconKind {
    menu,
    add,
    remove,
    close,
    checkBox,
    checkBoxOutlineBlank,
    arrowDropDown,
    arrowBack,
    copy,
    errorOutline,
    check,
    note, // a page with ruled lines
    history,
    tag, // a label with a hole, pointing right
};

// A transparent `size` × `size` pixmap at `dpr`, on which `draw` paints in 24-unit grid
// coordinates with antialiasing.
QPixmap paintOnIconGrid(int size, qreal dpr, const std::function<void(QPainter&)>& draw);

// A closed outline through `points`, the shape most drawn icons are made of.
QPainterPath closedOutline(std::initializer_list<QPointF> points);

QPixmap appIconPixmap(AppIconKind kind, int size, const QColor& color, qreal dpr = 2);
QIcon appIcon(AppIconKind kind, int size, const QColor& color);
// In a theme colour, following theme changes.
QIcon appIcon(AppIconKind kind, int size, ThemeColor color);

// `icon` at `size`, repainted in `color` (icons are single-colour glyphs); null for a null icon.
QPixmap tintedIconPixmap(const QIcon& icon, int size, const QColor& color, qreal dpr);

// An icon in `color`, and at 0.38 of its opacity when disabled, painted by `paint` at both
// densities: without an exact match Qt would derive the disabled look itself instead of ours.
QIcon iconWithFadedDisabled(const std::function<QPixmap(const QColor& color, qreal dpr)>& paint,
                            const QColor& color);
// The same in a theme colour, following theme changes; `size` is the icon's logical size.
QIcon iconWithFadedDisabled(const std::function<QPixmap(const QColor& color, qreal dpr)>& paint,
                            int size, ThemeColor color);
