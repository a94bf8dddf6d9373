#include "theme/ui_font_resolve.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

QString UiFontResolve::platformSystemUiFontFamily() {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QString UiFontResolve::simplifiedChineseFamily() {
    static const QString family = [] {
        for (const char* name :
             {"Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "Source Han Sans CN",
              "WenQuanYi Micro Hei", "WenQuanYi Zen Hei"}) {
            const QString candidate = QString::fromLatin1(name);
            if (QFontDatabase::hasFamily(candidate))
                return candidate;
        }
        return QString();
    }();
    return family;
}

UiFontResolution UiFontResolve::resolve(const std::optional<QString>& fontId, bool chinese) {
    const QString trimmed = fontId ? fontId->trimmed() : QString();
    UiFontResolution resolution{trimmed.isEmpty() ? platformSystemUiFontFamily() : trimmed,
                                std::nullopt};
    QStringList fallback;
    const auto add = [&](const QString& family) {
        if (!family.isEmpty() && family != resolution.fontFamily && !fallback.contains(family))
            fallback << family;
    };
    if (!trimmed.isEmpty())
        add(platformSystemUiFontFamily());
    const QString han = chinese ? simplifiedChineseFamily() : QString();
    if (!han.isEmpty()) {
        // A family known only by an alias ("Sans Serif") is passed over when a real one follows
        // it, which would draw Latin text with the Han face: its real family comes first.
        for (const QString& family : QStringList{resolution.fontFamily} + fallback)
            add(QFontInfo(QFont(family)).family());
        add(han);
    }
    if (!fallback.isEmpty())
        resolution.fontFamilyFallback = fallback;
    return resolution;
}

AppTheme UiFontResolve::applyToTheme(AppTheme theme, const std::optional<QString>& fontId,
                                     bool chinese) {
    const UiFontResolution resolution = resolve(fontId, chinese);
    theme.fontFamily = resolution.fontFamily;
    theme.fontFamilyFallback = resolution.fontFamilyFallback.value_or(QStringList());
    return theme;
}
