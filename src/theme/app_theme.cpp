/*
 * Builds the interface's theme as a value and puts it on the running application.
 * AppTheme::build() makes one from a brightness and a font family; palette(), styleSheet() and
 * font() translate it into what Qt takes. One theme is current for the whole process and is read
 * through AppTheme::current(). applyToApplication() overwrites it first, then sets font, style
 * sheet and palette, and announces the change last. Buttons get their look only after
 * setAppButtonKind() has set the property the style sheet selects by.
 */
#include "theme/app_theme.h"

#include "theme/app_style.h"
#include "theme/theme_changes.h"

#include <QAbstractButton>
#include <QApplication>

#include <algorithm>
#include <cmath>

namespace {

// Built on first use, light and without a chosen family, so current() has an answer before any
// theme is applied. A new theme is assigned into this same object: a reference taken from
// current() shows the new values, a copy keeps the old ones.
AppTheme& currentTheme() {
    static AppTheme theme = AppTheme::build(AppBrightness::Light, QString());
    return theme;
}

} // namespace

QColor withOpacity(const QColor& color, double opacity) {
    QColor out = color;
    out.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return out;
}

// Alpha is written from 0 to 255 like the other channels, so an opacity of 0.38 ends in 97. The
// arg() calls can be chained because numbers bring no new markers into the text.
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Sizes are pixels at a text scale of 1; font() scales and rounds them.
TextStyleSpec AppTheme::textStyle(TextRole role) {
    switch (role) {
    case TextRole::DisplayLarge:
        return {57, QFont::Normal};
    case TextRole::DisplayMedium:
        return {45, QFont::Normal};
    case TextRole::DisplaySmall:
        return {36, QFont::Normal};
    case TextRole::HeadlineLarge:
        return {32, QFont::Normal};
    case TextRole::HeadlineMedium:
        return {28, QFont::Normal};
    case TextRole::HeadlineSmall:
        return {24, QFont::Normal};
    case TextRole::TitleLarge:
        return {22, QFont::Normal};
    case TextRole::TitleMedium:
        return {16, QFont::Medium};
    case TextRole::TitleSmall:
        return {14, QFont::Medium};
    case TextRole::BodyLarge:
        return {16, QFont::Normal};
    case TextRole::BodyMedium:
        return {14, QFont::Normal};
    case TextRole::BodySmall:
        return {12, QFont::Normal};
    case TextRole::LabelLarge:
        return {14, QFont::Medium};
    case TextRole::LabelMedium:
        return {12, QFont::Medium};
    case TextRole::LabelSmall:
        return {11, QFont::Medium};
    }
    // Reached only by a value outside the listed roles. Without a default case the compiler can
    // warn about a new role that has no style.
    return {};
}

QFont AppTheme::font(TextRole role, double textScale) const {
    const TextStyleSpec style = textStyle(role);
    QFont font;
    // With no chosen family the font keeps the application's default one, and the fallback list is
    // not used.
    if (!fontFamily.isEmpty()) {
        QStringList families{fontFamily};
        families.append(fontFamilyFallback);
        font.setFamilies(families);
        // Set but not resolved: a widget given this font keeps taking its family from its
        // parent, so the next theme's family (a newly chosen interface font) reaches it too.
        font.setResolveMask(font.resolveMask() &
                            ~uint(QFont::FamilyResolved | QFont::FamiliesResolved));
    }
    // Rounded to whole pixels and held at 1 or more, since Qt refuses a pixel size of 0.
    // BodyMedium at a scale of 1.1 is 14 * 1.1 = 15.4, so 15.
    font.setPixelSize(std::max(1, int(std::lround(style.size * textScale))));
    font.setWeight(style.weight);
    return font;
}

// Fields not assigned here, such as the button styles and the fallback families, keep the type's
// defaults. Nothing shared is touched: the result takes effect only through applyToApplication().
AppTheme AppTheme::build(AppBrightness brightness, const QString& fontFamily) {
    AppTheme theme;
    theme.brightness = brightness;
    theme.colors =
        brightness == AppBrightness::Dark ? AppColorScheme::dark() : AppColorScheme::light();
    // The light page is plain white instead of the scheme's surface. palette() uses this colour
    // for both Window and Base, so lists and fields have the same ground as the page.
    theme.scaffoldBackground =
        brightness == AppBrightness::Dark ? theme.colors.surface : QColor(Qt::white);
    theme.fontFamily = fontFamily;
    theme.useMaterial3 = true;
    theme.shrinkWrapTapTargets = true;
    theme.visualDensity = QPointF(-2, -2);
    theme.inputDense = true;
    theme.inputContentPadding = QMarginsF(4, 12, 4, 12);
    theme.inputBorderRadius = 4;
    theme.inputLabelGap = 4;
    theme.inputOutlined = true;
    return theme;
}

QPalette AppTheme::palette() const {
    const AppColorScheme& c = colors;
    QPalette p;
    // QPalette::All writes the active, inactive and disabled groups together. The disabled
    // exceptions therefore have to follow these calls, which would otherwise overwrite them.
    auto all = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::All, role, color);
    };
    all(QPalette::Window, scaffoldBackground);
    all(QPalette::WindowText, c.onSurface);
    all(QPalette::Base, scaffoldBackground);
    all(QPalette::AlternateBase, c.surfaceContainerLow);
    all(QPalette::Text, c.onSurface);
    all(QPalette::BrightText, c.onError);
    all(QPalette::Button, c.surfaceContainerLow);
    all(QPalette::ButtonText, c.onSurface);
    all(QPalette::Highlight, c.primary);
    all(QPalette::HighlightedText, c.onPrimary);
    all(QPalette::ToolTipBase, c.inverseSurface);
    all(QPalette::ToolTipText, c.surface);
    all(QPalette::PlaceholderText, c.onSurfaceVariant);
    all(QPalette::Link, c.primary);
    all(QPalette::LinkVisited, c.tertiary);
    all(QPalette::Light, c.surfaceContainerLowest);
    all(QPalette::Midlight, c.surfaceContainerHigh);
    all(QPalette::Mid, c.outlineVariant);
    all(QPalette::Dark, c.outline);
    all(QPalette::Shadow, c.shadow);
    // The shares match the disabled filled button of styleSheet(): 38% for text, 12% for the
    // ground.
    const QColor disabledText = withOpacity(c.onSurface, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(c.onSurface, 0.12));
    return p;
}

// Depends only on this theme's fields, so it also works for a theme that is not current. Among
// rules of equal weight the later one wins, which is why the focus border stands after the button
// rules.
QString AppTheme::styleSheet() const {
    const AppColorScheme& c = colors;
    const QString primary = cssColor(c.primary);
    const QString onSurface38 = cssColor(withOpacity(c.onSurface, 0.38));
    const QString onSurface12 = cssColor(withOpacity(c.onSurface, 0.12));
    // The measures shared by the three push button kinds. The 2 taken off the height is the 1 px
    // border above and below: a minimum height of 40 with paddings of 8 leaves 40 - 8 - 8 - 2 =
    // 22. std::max keeps a padding larger than the minimum from giving a negative size. Only the
    // top and left paddings are written, each for both of its sides, so a style's padding has to
    // be symmetric.
    auto box = [](const ButtonStyleSpec& style) {
        // Style sheet minimum sizes count without padding.
        return QStringLiteral("border-radius: %1px; padding: %2px %3px; min-height: %4px; "
                              "min-width: %5px;")
            .arg(style.cornerRadius)
            .arg(style.padding.top())
            .arg(style.padding.left())
            .arg(std::max(0.0, style.minimumSize.height() - style.padding.top() -
                                   style.padding.bottom() - 2))
            .arg(std::max(0.0,
                          style.minimumSize.width() - style.padding.left() - style.padding.right()));
    };
    QString css;
    // The transparent border reserves the pixel that the focus rule colours later, so a button
    // does not change size when it gets the focus. Hover and pressed mix 8% and 12% of the text
    // colour into the ground and stay opaque: a channel of 0.4 with a text channel of 1.0 becomes
    // 0.4 * 0.92 + 0.08 = 0.448 on hover.
    css +=
        QStringLiteral(
            "QPushButton[appButton=\"filled\"] { background-color: %1; color: %2; border: "
            "1px solid transparent; %3 }\n"
            "QPushButton[appButton=\"filled\"]:hover { background-color: %4; }\n"
            "QPushButton[appButton=\"filled\"]:pressed { background-color: %5; }\n"
            "QPushButton[appButton=\"filled\"]:disabled { background-color: %6; color: %7; }\n")
            .arg(
                primary, cssColor(c.onPrimary), box(filledButton),
                cssColor(QColor::fromRgbF(c.primary.redF() * 0.92f + c.onPrimary.redF() * 0.08f,
                                          c.primary.greenF() * 0.92f + c.onPrimary.greenF() * 0.08f,
                                          c.primary.blueF() * 0.92f + c.onPrimary.blueF() * 0.08f)),
                cssColor(QColor::fromRgbF(c.primary.redF() * 0.88f + c.onPrimary.redF() * 0.12f,
                                          c.primary.greenF() * 0.88f + c.onPrimary.greenF() * 0.12f,
                                          c.primary.blueF() * 0.88f + c.onPrimary.blueF() * 0.12f)),
                onSurface12, onSurface38);
    // There is no ground to mix with here, so hover and pressed lay a translucent primary colour
    // over whatever is behind the button.
    css += QStringLiteral(
               "QPushButton[appButton=\"text\"] { background-color: transparent; color: %1; "
               "border: 1px solid transparent; %2 }\n"
               "QPushButton[appButton=\"text\"]:hover { background-color: %3; }\n"
               "QPushButton[appButton=\"text\"]:pressed { background-color: %4; }\n"
               "QPushButton[appButton=\"text\"]:disabled { color: %5; }\n")
               .arg(primary, box(textButton), cssColor(withOpacity(c.primary, 0.08)),
                    cssColor(withOpacity(c.primary, 0.12)), onSurface38);
    css += QStringLiteral(
               "QPushButton[appButton=\"outlined\"] { background-color: transparent; color: %1; "
               "border: 1px solid %2; %3 }\n"
               "QPushButton[appButton=\"outlined\"]:hover { background-color: %4; }\n"
               "QPushButton[appButton=\"outlined\"]:disabled { color: %5; border-color: %6; }\n")
               .arg(primary, cssColor(c.outline), box(outlinedButton),
                    cssColor(withOpacity(c.primary, 0.08)), onSurface38, onSurface12);
    // A circular button's radius is half its size, so 40 gives 20 px. Each arg() call fills the
    // lowest marker still open, so the calls have to keep the markers' order.
    css += QStringLiteral(
               "QToolButton[appButton=\"icon\"] { background-color: transparent; border: none; "
               "border-radius: %1px; padding: %2px; color: %3; }\n"
               "QToolButton[appButton=\"icon\"]:hover { background-color: %4; }\n"
               "QToolButton[appButton=\"icon\"]:pressed { background-color: %5; }\n")
               .arg(iconButton.circular ? iconButton.size / 2 : 4.0)
               .arg(iconButton.padding)
               .arg(cssColor(c.onSurfaceVariant), cssColor(withOpacity(c.onSurfaceVariant, 0.08)),
                    cssColor(withOpacity(c.onSurfaceVariant, 0.12)));
    // The keyboard's button shows: Enter presses it, whichever looks primary.
    css += QStringLiteral("QPushButton[appButton=\"filled\"]:focus, "
                          "QPushButton[appButton=\"text\"]:focus, "
                          "QPushButton[appButton=\"outlined\"]:focus { border: 1px solid %1; }\n")
               .arg(cssColor(c.onSurface));
    // With focus the border grows to 2 px and each padding gives up 1 px, so the text does not
    // move: for build()'s paddings, 1 + 12 = 2 + 11 vertically and 1 + 4 = 2 + 3 sideways. When
    // inputOutlined is off, no rule for line edits is written and the style draws them from the
    // palette.
    if (inputOutlined) {
        css += QStringLiteral(
                   "QLineEdit { background-color: transparent; border: 1px solid %1; "
                   "border-radius: %2px; padding: %3px %4px; selection-background-color: %5; "
                   "selection-color: %6; }\n"
                   "QLineEdit:focus { border: 2px solid %5; padding: %7px %8px; }\n"
                   "QLineEdit:disabled { border-color: %9; }\n")
                   .arg(cssColor(c.outline))
                   .arg(inputBorderRadius)
                   .arg(inputContentPadding.top())
                   .arg(inputContentPadding.left())
                   .arg(primary, cssColor(c.onPrimary))
                   .arg(std::max(0.0, inputContentPadding.top() - 1))
                   .arg(std::max(0.0, inputContentPadding.left() - 1))
                   .arg(onSurface12);
    }
    // The same pair of colours as the palette's tooltip roles; change both together.
    css += QStringLiteral("QToolTip { color: %1; background-color: %2; border: none; "
                          "padding: 4px 8px; }\n")
               .arg(cssColor(c.surface), cssColor(c.inverseSurface));
    // Thin bars without arrows: a rounded thumb on a clear track.
    css += QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: %3px; margin: 0; border: none; }\n"
               "QScrollBar:horizontal { background: transparent; height: %3px; margin: 0; "
               "border: none; }\n"
               "QScrollBar::handle:vertical { background: %1; min-height: 32px; "
               "border-radius: 3px; margin: 2px; }\n"
               "QScrollBar::handle:horizontal { background: %1; min-width: 32px; "
               "border-radius: 3px; margin: 2px; }\n"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }\n"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; "
               "background: none; }\n"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
               .arg(cssColor(withOpacity(c.onSurface, 0.26)),
                    cssColor(withOpacity(c.onSurface, 0.45)))
               .arg(kScrollBarThickness);
    return css;
}

const AppTheme& AppTheme::current() {
    return currentTheme();
}

namespace {

// Under a style sheet Qt tells each widget of a palette change on its own, in no set order, and a
// widget that took its colours before its parent had the new ones keeps the old theme's; moved
// under another parent later, it keeps them still (a hidden panel put into the window at start-up
// showed dark text on the dark surface). Parents first, each widget takes again what it does not
// set itself.
void inheritPaletteAgain(QWidget* widget) {
    // This is not a no-op: the palette carries a mask of the roles the widget set itself, and
    // setPalette() fills the others from the parent anew.
    widget->setPalette(widget->palette());
    // children() also lists layouts and other objects that are not widgets, hence the cast.
    for (QObject* child : widget->children()) {
        if (auto* childWidget = qobject_cast<QWidget*>(child))
            inheritPaletteAgain(childWidget);
    }
}

} // namespace

// Can be called again for each change of theme, on the interface thread because it touches
// widgets.
void AppTheme::applyToApplication(const AppTheme& theme) {
    platformPrefersDarkTheme(); // remember the platform's palette before it is replaced
    // Stored before Qt is told anything, because repaints and the listeners of changed() read
    // current().
    currentTheme() = theme;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without a QApplication there are no widgets to restyle, but the theme is stored and
    // listeners still hear of it.
    if (!app) {
        emit ThemeChanges::instance().changed();
        return;
    }
    // Installed once, as AppStyle looks up the current theme whenever it paints. QApplication
    // takes ownership of it.
    static bool styled = false;
    if (!styled) {
        // One style on every platform, so that the palette decides the look.
        QApplication::setStyle(new AppStyle);
        styled = true;
    }
    // Without this, a style sheet stops fonts and palettes set on a widget from reaching its
    // children, and the text scale of the pages depends on that.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    QApplication::setFont(theme.font(TextRole::BodyMedium));
    app->setStyleSheet(theme.styleSheet());
    QApplication::setPalette(theme.palette());
    // Needs the new application palette in place, since a window without a parent takes its unset
    // colours from there.
    for (QWidget* window : QApplication::topLevelWidgets())
        inheritPaletteAgain(window);
    // After the palette: whoever restyles reads the new palette as well as the new theme.
    emit ThemeChanges::instance().changed();
}

// The first call fixes the answer for the rest of the process. It has to come once the application
// exists and before a theme's palette is set, or it would report the application's own colours.
bool platformPrefersDarkTheme() {
    // Qt 6.4 has no colour-scheme hint: the platform palette's window colour tells.
    static const bool dark = [] {
        // No application means no platform palette to read; the answer is then light, and it is
        // kept too.
        if (!QCoreApplication::instance())
            return false;
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        // Lightness runs from 0 to 1: a window grey of 32 out of 255 is about 0.13 and counts as
        // dark, 240 is about 0.94 and counts as light.
        return window.lightnessF() < 0.5;
    }();
    return dark;
}

// The kind has to suit the widget's class: the style sheet knows "icon" for QToolButton and the
// other three for QPushButton. Set it before the button is first shown, because Qt does not match
// selectors again when a property changes.
void setAppButtonKind(QAbstractButton* button, AppButtonKind kind) {
    // Indexed by the kind's integer value, so the order has to follow AppButtonKind, and the words
    // have to match the selectors in styleSheet().
    static const char* names[] = {"filled", "text", "outlined", "icon"};
    button->setProperty("appButton", QString::fromLatin1(names[int(kind)]));
    button->setCursor(Qt::PointingHandCursor);
}

QFont scaledFont(QFont font, double factor) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    return font;
}
