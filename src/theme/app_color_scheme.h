/*
 * A plain set of colours without logic: AppTheme::build() takes light() or dark() whole, AppTheme
 * turns the roles into a palette and a style sheet, and AppStyle paints check boxes and radio
 * buttons from them.
 */
#pragma once

#include <QColor>

// The colour roles of the interface, one set for the light and one for the dark theme.
struct AppColorScheme {
    // A QColor left unset is invalid, so light() and dark() each have to fill every role.
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor primaryFixed;
    QColor primaryFixedDim;
    QColor onPrimaryFixed;
    QColor onPrimaryFixedVariant;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor secondaryFixed;
    QColor secondaryFixedDim;
    QColor onSecondaryFixed;
    QColor onSecondaryFixedVariant;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor tertiaryFixed;
    QColor tertiaryFixedDim;
    QColor onTertiaryFixed;
    QColor onTertiaryFixedVariant;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;
    QColor onSurface;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    // Also the outline of unchecked indicators, the placeholder text and the icon buttons' colour.
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    // The tooltips' background, with `surface` as their text colour.
    QColor inverseSurface;
    QColor inversePrimary;
    QColor surfaceTint;

    static AppColorScheme light();
    static AppColorScheme dark();
};
