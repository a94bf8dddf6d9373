/*
 * Holds a theme as an array of optional entries indexed by node type and merges one entry at a
 * time over an inherited text format. mergeHighlightStyle looks the type up with entry(), fades
 * the inherited colour, lays the entry's format on top and settles the font last. Code-like types
 * get the monospace font when the theme names no family for them, even if they have no entry.
 */
#include "markdown_highlight/highlight_text_style_config.h"

#include "markdown_highlight/highlight_fonts.h"

#include <algorithm>

// Presence counts, not content: an empty fallback list or an alpha of 0 makes the entry non-empty.
bool HighlightThemeEntry::isEmpty() const {
    return style.properties().isEmpty() && !fontFamily && !fontFamilyFallback && !alpha;
}

// The pointer leads into `highlights`, so it holds only while this configuration lives and the
// entry is not replaced.
const HighlightThemeEntry* HighlightTextStyleConfig::entry(MdNodeType type) const {
    const auto index = size_t(type);
    if (index >= highlights.size() || !highlights[index])
        return nullptr;
    return &*highlights[index];
}

// Replaces an earlier entry whole, without merging the two; a type outside the array is ignored.
void HighlightTextStyleConfig::setEntry(MdNodeType type, HighlightThemeEntry entry) {
    const auto index = size_t(type);
    if (index < highlights.size())
        highlights[index] = std::move(entry);
}

bool HighlightTextStyleConfig::isEmpty() const {
    return !fontSize && !lineHeight &&
           std::none_of(highlights.cbegin(), highlights.cend(),
                        [](const auto& entry) { return entry.has_value(); });
}

// A type not listed here keeps the inherited font unless the theme sets one, so a new code-like
// node type must be added by hand.
bool HighlightTextStyleConfig::isCodeLike(MdNodeType type) {
    switch (type) {
    case MdNodeType::code:
    case MdNodeType::inlineMath:
    case MdNodeType::displayMath:
    case MdNodeType::html:
    case MdNodeType::inlineHtml:
    case MdNodeType::rule:
    case MdNodeType::taskListMarker:
    case MdNodeType::codeBlock:
    case MdNodeType::htmlBlock:
    case MdNodeType::codeBlockContent:
    case MdNodeType::listMarker:
    case MdNodeType::blockquoteMarker:
    case MdNodeType::inlineCodeMarker:
    case MdNodeType::metadataBlockMarker:
    case MdNodeType::strongMarker:
    case MdNodeType::italicMarker:
    case MdNodeType::strikethroughMarker:
    case MdNodeType::linkMarker:
    case MdNodeType::imageMarker:
    case MdNodeType::inlineMathMarker:
    case MdNodeType::displayMathMarker:
    case MdNodeType::extAttrDelim:
    case MdNodeType::extAttrKey:
    case MdNodeType::extAttrEq:
    case MdNodeType::extAttrValue:
    case MdNodeType::extSpanDelim:
    case MdNodeType::extAttrTag:
    case MdNodeType::extAttrClass:
        return true;
    default:
        return false;
    }
}

std::optional<QTextCharFormat>
HighlightTextStyleConfig::mergeHighlightStyle(const std::optional<QTextCharFormat>& current,
                                              MdNodeType type) const {
    const QString monospace = QLatin1String(kMonospaceFamily);
    const HighlightThemeEntry* found = entry(type);
    if (!found) {
        if (!isCodeLike(type))
            return std::nullopt;
        QTextCharFormat style = current.value_or(QTextCharFormat());
        highlight_fonts::applyFontOverride(style, monospace);
        return style;
    }

    const HighlightThemeEntry& themed = *found;
    QTextCharFormat merged = current.value_or(QTextCharFormat());
    // Alpha replaces the inherited colour's own alpha and does not multiply it: 0.5 inside 0.5
    // stays 0.5. This runs before the entry's style is merged, so a colour set by the entry itself
    // is not faded. Without an inherited foreground there is nothing to fade.
    if (themed.alpha && merged.hasProperty(QTextFormat::ForegroundBrush) &&
        merged.foreground().style() != Qt::NoBrush) {
        QColor colour = merged.foreground().color();
        colour.setAlphaF(float(*themed.alpha));
        merged.setForeground(colour);
    }
    // Fonts are read from the inherited style before the entry's style lands on it.
    const std::optional<QString> inheritedFamily = highlight_fonts::family(merged);
    const std::optional<QStringList> inheritedFallback = highlight_fonts::fallback(merged);
    merged.merge(themed.style);

    // With no family of its own, the entry's fallbacks need an inherited family to attach to and
    // are dropped without one. The monospace override comes after them for code-like types.
    if (!themed.fontFamily) {
        if (themed.fontFamilyFallback && inheritedFamily)
            highlight_fonts::setFonts(merged, *inheritedFamily, themed.fontFamilyFallback);
        if (isCodeLike(type))
            highlight_fonts::applyFontOverride(merged, monospace);
        return merged;
    }
    // Family and fallbacks both come from the entry, so the inherited fonts play no part.
    if (themed.fontFamilyFallback) {
        highlight_fonts::setFonts(merged, *themed.fontFamily, themed.fontFamilyFallback);
        return merged;
    }
    // Only the family is given, so the fallbacks are worked out from the inherited fonts saved
    // above.
    highlight_fonts::setFonts(merged, *themed.fontFamily,
                              highlight_fonts::fallbackAfterOverride(
                                  *themed.fontFamily, inheritedFamily, inheritedFallback));
    return merged;
}
