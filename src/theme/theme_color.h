#pragma once

#include "theme/app_color_scheme.h"

#include <QColor>

// A colour named by its role in the colour scheme rather than by its value, so that whoever
// holds it can ask again after the theme changes.
struct ThemeColor {
    QColor AppColorScheme::*role = &AppColorScheme::onSurface;
    double opacity = 1.0;

    // Implicit on purpose: `&AppColorScheme::onSurface` reads as a colour at the call site.
    ThemeColor(QColor AppColorScheme::*colorRole, double alpha = 1.0)
        : role(colorRole), opacity(alpha) {}

    // The colour in the theme in use now.
    QColor resolve() const;

    bool operator==(const ThemeColor&) const = default;
};
