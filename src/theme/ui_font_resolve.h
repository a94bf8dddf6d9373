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
    // The installed face that draws Han characters and full-width punctuation in their Simplified
    // Chinese forms ("：" and "，" low in their box, not centred as in the Japanese and Traditional
    // faces the system's fallback may take); empty when there is none.
    static QString simplifiedChineseFamily();
    // The trimmed font id when it is not empty (the platform family as its fallback), else the
    // platform family. A Chinese interface falls back to the Simplified Chinese face after them.
    static UiFontResolution resolve(const std::optional<QString>& fontId, bool chinese = false);
    static AppTheme applyToTheme(AppTheme theme, const std::optional<QString>& fontId,
                                 bool chinese = false);
};
