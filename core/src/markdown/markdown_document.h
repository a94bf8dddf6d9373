#pragma once

#include "markdown/tag_chain_pool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace corelib::md {

// One syntax node. Offsets are UTF-16 units relative to the start of the block's span; end is
// exclusive. Parents always come before their children in a block's node list.
struct SyntaxNode {
    int32_t start = 0;
    int32_t end = 0;
    int32_t parent = -1; // -1: a top-level block (child of the document)
    int32_t meta = -1;   // index into AnalyzedBlock::metas
    uint8_t type = 0;    // MdNodeType
};

// What a node carries beyond its type: a fenced code block's language, a task item's state.
struct NodeMeta {
    bool codeBlock = false;
    bool hasLang = false;
    std::string lang;
    bool task = false;
    bool checked = false;
    int32_t taskMarker = -1; // on a task list item: its TaskListMarker node
};

// A piece of text painted with one node chain: the innermost node is `node`, the chain `chain`.
struct StyledPiece {
    int32_t start = 0;
    int32_t end = 0;
    int32_t node = 0;
    int32_t chain = 0;
};

struct HeadingItem {
    int32_t level = 0;
    int32_t start = 0;
    int32_t end = 0;
};

// One top-level block with everything found in it. Blocks are immutable once built and are
// shared between the documents of successive text versions, which is why every offset is
// relative to the block's own span.
struct AnalyzedBlock {
    int32_t spanLength = 0; // up to the next block's first line (trailing blank lines included)
    // Offset of the block's first line in its span: 0 except after leading blank lines of the
    // text; -1 for a span of blank lines only.
    int32_t firstLine = 0;
    // Whether parsing could have started at this block with nothing open. Not so for a table
    // split off a paragraph: its header line was read as part of that paragraph.
    bool freshStart = true;
    std::vector<SyntaxNode> nodes;
    std::vector<StyledPiece> pieces; // sorted by start, not overlapping
    std::vector<HeadingItem> headings;
    std::vector<NodeMeta> metas;
    std::vector<std::u16string> referenceLabels; // normalised labels of link definitions
    // For writing results without walking the pieces twice: the distinct chains the pieces use
    // and how many of the pieces carry meta.
    std::vector<int32_t> chainsUsed;
    int32_t piecesWithMeta = 0;
};

using LabelSet = std::unordered_set<std::u16string>;

// The analysis of one text version. The spans of the blocks tile the whole text.
struct AnalyzedDocument {
    std::u16string text;
    uint64_t hash = 0;
    std::vector<int32_t> spanStarts;
    std::vector<std::shared_ptr<const AnalyzedBlock>> blocks;
    std::shared_ptr<const LabelSet> referenceLabels;
    std::shared_ptr<TagChainPool> chains;
    // Totals over the blocks, kept up to date for the changed blocks only, so that writing a
    // result needs no walk over all blocks before the one that writes it.
    size_t pieceCount = 0;
    size_t piecesWithMeta = 0;
    size_t headingCount = 0;
    std::vector<uint32_t> chainUse; // per chain: how many blocks use it
    // False when the analysis stopped because its ranges could never fit the result: the
    // document then holds the text only, and its result is "no result".
    bool complete = true;
};

} // namespace corelib::md
