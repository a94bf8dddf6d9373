#pragma once

#include "theme/app_theme.h"

#include <QString>
#include <QStringList>

#include <optional>

struct UiFontResolution {
    QString fontFamily;
    std::optional<QStringList> fontFamilyFallback;
};

// Turns the chosen interface font into the family of the interface theme.
struct UiFontResolve {
    // The platform's interface family.
    static QString platformSystemUiFontFamily();
    // The trimmed font id when it is not empty (the platform family as its fallback), else the
    // platform family.
    static UiFontResolution resolve(const std::optional<QString>& fontId);
    static AppTheme applyToTheme(AppTheme theme, const std::optional<QString>& fontId);
};
