/*
 * Turns a piece of code into format ranges for a text layout. highlightCodeBlock() gets a theme
 * prepared by themedMap(), takes tokens from the result cache or the highlighting engine, and
 * merges the styles of each token's scopes. The engine sees a text with surrogate pairs replaced,
 * and its offsets are mapped back before caching, so cached tokens fit the original code. They
 * carry no styles, which lets a change of theme or font reuse them.
 */
#include "markdown_highlight/code_block_highlight.h"

#include "markdown_highlight/highlight_fonts.h"

namespace {

constexpr char16_t kPlaceholderBase = 0xE000;
constexpr char16_t kPlaceholderCount = 0x1900; // the private-use area U+E000..U+F8FF

// Each surrogate pair becomes one private-use character, so that the highlighter never sees
// half an emoji. Returns the positions (in the original code) of the pairs replaced.
QString replaceSurrogatePairs(const QString& code, QList<qsizetype>& pairPositions) {
    QString out;
    out.reserve(code.size());
    qsizetype count = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        // Only a complete pair is replaced; a lone surrogate is copied as it is. The extra step
        // below skips the pair's second half.
        if (c.isHighSurrogate() && i + 1 < code.size() && code[i + 1].isLowSurrogate()) {
            // After 6400 pairs the placeholders start again at U+E000. The repeat does no harm
            // because the way back uses the recorded positions, not the characters.
            out += QChar(char16_t(kPlaceholderBase + count % kPlaceholderCount));
            pairPositions << i;
            ++count;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Maps token offsets in the placeholder text back to the original code, where each pair is
// two units wide. The code is restored by position, so a private-use character the note itself
// contains is never mistaken for a placeholder.
QList<CodeToken> restorePositions(QList<CodeToken> tokens, const QList<qsizetype>& pairPositions) {
    if (pairPositions.isEmpty())
        return tokens;
    // Placeholder-text offset of pair k = original position − k.
    auto toOriginal = [&](qsizetype offset) {
        // Counts the pairs whose placeholder lies before the offset; each adds one unit. Pairs are
        // recorded in ascending order and lie at least two units apart, so position minus index
        // keeps rising, as the binary search requires.
        qsizetype before = 0;
        qsizetype lo = 0;
        qsizetype hi = pairPositions.size();
        while (lo < hi) {
            const qsizetype mid = (lo + hi) / 2;
            // The comparison is strict so that an offset right at a placeholder maps to the first
            // half of its pair, not past it.
            if (pairPositions[mid] - mid < offset)
                lo = mid + 1;
            else
                hi = mid;
        }
        before = lo;
        return offset + before;
    };
    // Start and end are mapped separately, because a token grows by one unit for each pair inside
    // it. With a pair at position 1, a token at 1 of length 1 has its end moved from 2 to 3 and
    // its length becomes 2.
    for (CodeToken& token : tokens) {
        const qsizetype start = toOriginal(token.start);
        const qsizetype end = toOriginal(token.start + token.length);
        token.start = start;
        token.length = end - start;
    }
    return tokens;
}

QString themeKey(Brightness brightness, const std::optional<QStringList>& fonts) {
    // The separator keeps the names apart, so the lists "a", "b" and "ab" get different keys.
    const QString joined = fonts ? fonts->join(QChar(0x0001)) : QString();
    return (brightness == Brightness::Dark ? QStringLiteral("dark:") : QStringLiteral("light:")) +
           joined;
}

} // namespace

CodeBlockHighlight::CodeBlockHighlight(CodeThemePtr light, CodeThemePtr dark)
    : m_light(std::move(light)), m_dark(std::move(dark)), m_results(kResultCacheCost) {}

// Builds the styles once for each brightness and font list. The result refers to an entry of
// m_themed, so it should be used before another call can insert one.
const CodeTheme& CodeBlockHighlight::themedMap(Brightness brightness,
                                               const std::optional<QStringList>& fonts) {
    const QString key = themeKey(brightness, fonts);
    const auto found = m_themed.constFind(key);
    if (found != m_themed.cend())
        return *found;
    CodeTheme themed;
    const CodeThemePtr& source = brightness == Brightness::Dark ? m_dark : m_light;
    // A missing theme is cached as an empty map, and the code is then shown in the default format.
    if (source) {
        for (auto it = source->cbegin(); it != source->cend(); ++it) {
            QTextCharFormat style = it.value();
            // Clears the theme's own backgrounds so that styled text does not paint over what lies
            // behind it.
            style.setBackground(Qt::transparent);
            highlight_fonts::setFonts(style, QLatin1String(kCodeFamily), fonts);
            themed.insert(it.key(), style);
        }
    }
    return *m_themed.insert(key, std::move(themed));
}

QList<QTextLayout::FormatRange> CodeBlockHighlight::highlightCodeBlock(
    const QString& code, const QString& language, const std::optional<QString>& baseFamily,
    const std::optional<QStringList>& baseFallback, Brightness brightness) {
    const QString codeFamily = QLatin1String(kCodeFamily);
    const auto fonts = highlight_fonts::fallbackAfterOverride(codeFamily, baseFamily, baseFallback);
    const QString key = language.trimmed().toLower();
    const CodeTheme& themed = themedMap(brightness, fonts);
    auto rootFound = themed.constFind(QStringLiteral("root"));
    if (rootFound == themed.cend())
        rootFound = themed.constFind(QStringLiteral("code_block"));
    const std::optional<QTextCharFormat> root =
        rootFound == themed.cend() ? std::nullopt : std::optional<QTextCharFormat>(*rootFound);

    if (code.isEmpty())
        return {};
    const auto& modes = HighlightJsEngine::languageModeMap();
    const auto grammar = modes.constFind(key);
    if (grammar != modes.cend()) {
        // The key uses the grammar's name, so language names that map to the same grammar share
        // results. The zero character marks where the name ends and the code begins.
        const QString cacheKey = *grammar + QChar(0) + code;
        QList<CodeToken> fresh;
        const QList<CodeToken>* tokens = m_results.object(cacheKey);
        if (!tokens) {
            QList<qsizetype> pairs;
            const QString plain = replaceSurrogatePairs(code, pairs);
            // A failure is kept as no tokens too, so a broken piece is not retried every paint.
            if (auto found = HighlightJsEngine::shared().highlight(plain, *grammar))
                fresh = restorePositions(std::move(*found), pairs);
            // The cost grows with both the code and its tokens, so long pieces use up the cache's
            // limit sooner.
            const qsizetype cost = std::max<qsizetype>(1, code.size() + kTokenCost * fresh.size());
            // A result above the whole limit could not be kept, so no copy is made for it.
            if (cost <= m_results.maxCost())
                m_results.insert(cacheKey, new QList<CodeToken>(fresh), cost);
            // Points at the local list, which is valid whether or not a copy went into the cache.
            tokens = &fresh;
        }
        if (tokens && !tokens->isEmpty()) {
            QList<QTextLayout::FormatRange> ranges;
            ranges.reserve(tokens->size());
            for (const CodeToken& token : *tokens) {
                // Each token starts from the root style; its scopes are merged in order, so a
                // later one overrides the properties it sets.
                QTextCharFormat style = root.value_or(QTextCharFormat());
                for (const QString& scope : token.scopes) {
                    auto styleFound = themed.constFind(scope);
                    if (styleFound == themed.cend()) {
                        // A scope the theme lacks falls back to the part before its first dot:
                        // "title.function" is tried as "title".
                        const qsizetype dot = scope.indexOf(QLatin1Char('.'));
                        if (dot > 0)
                            styleFound = themed.constFind(scope.left(dot));
                    }
                    if (styleFound != themed.cend())
                        style.merge(*styleFound);
                }
                ranges.append(QTextLayout::FormatRange{int(token.start), int(token.length), style});
            }
            return ranges;
        }
    }
    // Reached for an unknown language and when there are no tokens: one range covers the whole
    // code.
    return {QTextLayout::FormatRange{0, int(code.size()), root.value_or(QTextCharFormat())}};
}
