#pragma once

#include "markdown_highlight/code_theme.h"
#include "markdown_highlight/highlight_js_engine.h"

#include <QCache>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <optional>

// Paints the code of fenced blocks (and HTML fragments) with the syntax highlighter, in the
// light or dark code theme and the "Source Code Pro" font. One per editor; replaced when the
// editor hands over other theme maps, which also drops its caches.
class CodeBlockHighlight {
public:
    static constexpr const char* kCodeFamily = "Source Code Pro";
    // Highlighted code kept per instance, least recently used pieces going first. The cost of a
    // piece is its code units plus kTokenCost per token, so the cache holds about 4 MB.
    static constexpr qsizetype kResultCacheCost = 2 << 20;
    static constexpr qsizetype kTokenCost = 24;

    CodeBlockHighlight(CodeThemePtr light, CodeThemePtr dark);

    const CodeThemePtr& lightTheme() const { return m_light; }
    const CodeThemePtr& darkTheme() const { return m_dark; }

    // Formats covering [0, code.size()) in order, relative to the code's start. A language word
    // outside the table gets one range in the theme's root style.
    QList<QTextLayout::FormatRange>
    highlightCodeBlock(const QString& code, const QString& language,
                       const std::optional<QString>& baseFamily,
                       const std::optional<QStringList>& baseFallback, Brightness brightness);

    qsizetype cachedResultCount() const { return m_results.count(); }

private:
    const CodeTheme& themedMap(Brightness brightness, const std::optional<QStringList>& fonts);

    CodeThemePtr m_light;
    CodeThemePtr m_dark;
    QCache<QString, QList<CodeToken>> m_results;
    QHash<QString, CodeTheme> m_themed; // (brightness, fonts) → restyled theme
};
