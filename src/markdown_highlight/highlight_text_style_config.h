#pragma once

#include "bridge/markdown.h"

#include <QStringList>
#include <QTextCharFormat>

#include <array>
#include <optional>

// One node type's entry of a Markdown highlight theme. The family and its fallbacks are kept
// apart from `style` because merging treats them on their own.
struct HighlightThemeEntry {
    QTextCharFormat style; // colour, background, weight, italic, decoration
    std::optional<QString> fontFamily;
    std::optional<QStringList> fontFamilyFallback;
    std::optional<double> alpha; // in [0, 1]; fades the inherited text colour

    bool isEmpty() const;
};

// A Markdown highlight theme of one brightness: node type → entry. fontSize and lineHeight are
// read and kept; nothing paints with them.
struct HighlightTextStyleConfig {
    std::optional<double> fontSize;
    std::optional<double> lineHeight;
    // Indexed by the node type's value.
    std::array<std::optional<HighlightThemeEntry>, kMdNodeTypeCount> highlights;

    const HighlightThemeEntry* entry(MdNodeType type) const;
    void setEntry(MdNodeType type, HighlightThemeEntry entry);
    bool isEmpty() const;

    // The style of `type` merged over `current`; nullopt when the type changes nothing.
    std::optional<QTextCharFormat>
    mergeHighlightStyle(const std::optional<QTextCharFormat>& current, MdNodeType type) const;

    // Node types that fall back to the monospace font when the theme leaves their font open.
    static bool isCodeLike(MdNodeType type);
    static constexpr const char* kMonospaceFamily = "Fira Code Markdown";
};
