#pragma once

#include "markdown/markdown_document.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corelib::md {

// One node of the chain around a selection, with absolute offsets.
struct AncestorTag {
    uint8_t type = 0;
    int32_t start = 0;
    int32_t end = 0;
    const NodeMeta* meta = nullptr; // owned by the document
};

// Whole-text Markdown analysis. Given the previous analysis, only the top-level blocks around
// the changed part of the text are parsed again; the blocks before and after it are shared with
// the previous document. The result always describes the whole text. Not thread-safe (one
// analysis at a time); the documents it returns are immutable and may be read from any thread.
class MarkdownAnalyzer {
public:
    struct Stats {
        bool incremental = false;
        size_t blocksParsed = 0;
        size_t blocksReused = 0;
    };

    // With a piece limit, an analysis that finds more pieces than that stops and gives a
    // document that is not complete (the text only): its result could never be written.
    std::shared_ptr<const AnalyzedDocument> analyze(std::u16string text, uint64_t hash,
                                                    const AnalyzedDocument* previous,
                                                    size_t pieceLimit = SIZE_MAX);
    const Stats& lastStats() const { return m_stats; }

    // The nodes that enclose the selection [start, end], outermost first. When the selection lies
    // in a task list item, that item's checkbox follows the item in the chain.
    static std::vector<AncestorTag> ancestors(const AnalyzedDocument& doc, int32_t start,
                                              int32_t end);
    // The range of the innermost node that encloses [start, end] and is larger than it; the whole
    // text when there is none.
    static std::pair<int32_t, int32_t> parentRange(const AnalyzedDocument& doc, int32_t start,
                                                   int32_t end);

private:
    std::shared_ptr<AnalyzedDocument> analyzeFull(std::u16string text, uint64_t hash,
                                                  size_t pieceLimit);
    std::shared_ptr<AnalyzedDocument> analyzeChange(std::u16string text, uint64_t hash,
                                                    const AnalyzedDocument& previous,
                                                    size_t pieceLimit);
    Stats m_stats;
};

} // namespace corelib::md
