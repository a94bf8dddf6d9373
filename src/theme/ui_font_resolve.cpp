#include "theme/ui_font_resolve.h"

#include <QFontDatabase>

QString UiFontResolve::platformSystemUiFontFamily() {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

UiFontResolution UiFontResolve::resolve(const std::optional<QString>& fontId) {
    const QString trimmed = fontId ? fontId->trimmed() : QString();
    if (trimmed.isEmpty())
        return {platformSystemUiFontFamily(), std::nullopt};
    return {trimmed, QStringList{platformSystemUiFontFamily()}};
}

AppTheme UiFontResolve::applyToTheme(AppTheme theme, const std::optional<QString>& fontId) {
    const UiFontResolution resolution = resolve(fontId);
    theme.fontFamily = resolution.fontFamily;
    theme.fontFamilyFallback = resolution.fontFamilyFallback.value_or(QStringList());
    return theme;
}
