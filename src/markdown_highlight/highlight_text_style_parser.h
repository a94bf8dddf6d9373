#pragma once

#include "markdown_highlight/highlight_text_style_config.h"

#include <QColor>
#include <QString>

#include <optional>

// Reads a Markdown highlight theme (YAML):
//
//   fontSize: 15
//   highlights:
//     h1: { color: "#E45649", bold: true }
//     code_block: { fontFamily: Source Code Pro, fontFamilyFallback: [Menlo] }
//
// Node names match the node types ignoring case and underscores. Unknown names, entries that
// are not maps, and values of the wrong form are skipped one by one.
class HighlightTextStyleParser {
public:
    // Throws GenericError "文件不存在: <path>" for a missing file, and as parseFromString.
    static HighlightTextStyleConfig parseFromFile(const QString& path);
    // An empty document is the empty theme; a document that is not a map, or YAML that does not
    // parse, throws FormatError.
    static HighlightTextStyleConfig parseFromString(const QString& yaml);

    // "#RGB", "#RRGGBB", "#AARRGGBB" (the "#" optional, surrounding blanks ignored); nullopt for
    // any other length or a non-hexadecimal digit.
    static std::optional<QColor> parseColourText(const QString& text);
};
