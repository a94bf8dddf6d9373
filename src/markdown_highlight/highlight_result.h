#pragma once

#include "bridge/markdown.h"
#include "markdown_highlight/code_theme.h"
#include "markdown_highlight/highlighted_line.h"
#include "models/markdown_heading.h"

#include <QList>
#include <QString>
#include <QTextCharFormat>

#include <cstdint>
#include <memory>
#include <vector>

namespace tulm::fbs {
struct FbsMdHighlightResult;
}
class CodeBlockHighlight;
class HighlightStyle;

// One highlight result of the core, held in bytes of its own (never in the shared buffer,
// which the next exchange overwrites) and verified once before anything reads it. Read lazily:
// painting a line decodes only the ranges that meet it.
class HighlightResult {
public:
    // Copies `size` bytes from `data` and verifies them as a result. Throws FormatError when
    // they are not one.
    static std::shared_ptr<const HighlightResult> fromBytes(const uint8_t* data, size_t size);

    bool success() const;
    qint64 contentsHash() const;
    // Whether the result has styled ranges to paint.
    bool hasRanges() const;
    qsizetype rangeCount() const;

    // The spans of the line [lineStart, lineEnd) of `text`.
    HighlightedLine buildTextSpanFromFbsResult(const QString& text, HighlightStyle& style,
                                               CodeBlockHighlight* codeBlocks,
                                               const CodeThemePtr& codeTheme,
                                               const QTextCharFormat& base, Brightness brightness,
                                               qsizetype lineStart, qsizetype lineEnd) const;

    // The outline built against `text`: titles trimmed, empty or out-of-range items left out.
    QList<MarkdownHeading> headings(const QString& text) const;
    // The nodes around the selection as bridge records, outermost first.
    QList<AstTag> ancestorTags() const;

private:
    HighlightResult() = default;

    std::vector<uint8_t> m_bytes;
    const tulm::fbs::FbsMdHighlightResult* m_root = nullptr;
};
