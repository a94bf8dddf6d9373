#include "markdown/markdown_analyzer.h"

#include "markdown/block_builder.h"
#include "markdown/markdown_block_parser.h"
#include "markdown/markdown_inline_parser.h"

#include <algorithm>
#include <cstring>

namespace corelib::md {

namespace {

// A pool that has grown this large (a long session of edits that kept inventing new chains, e.g.
// code languages typed letter by letter) is dropped with the next full analysis.
constexpr size_t kMaxChains = size_t(1) << 16;

uint32_t ownMetaKey(const NodeMeta& m, TagChainPool& pool) {
    if (m.codeBlock)
        return m.hasLang ? 4 + pool.internLang(m.lang) : 3;
    if (m.task)
        return m.checked ? 2 : 1;
    return 0;
}

// Runs the inline jobs of freshly parsed blocks, then gives every piece its chain and puts the
// pieces in order. Stops and answers false as soon as the blocks are known to hold more than
// `pieceLimit` pieces.
bool completeBlocks(MarkdownBlockParser& parser, MarkdownInlineParser& inlines,
                    const LabelSet* labels, TagChainPool& pool, size_t pieceLimit) {
    inlines.setReferenceLabels(labels);
    auto& blocks = parser.blocks();
    const auto& starts = parser.spanStarts();
    size_t painted = 0; // inline nodes with a piece of their own: never fewer than their pieces
    for (const auto& job : parser.jobs()) {
        BlockBuilder out(*blocks[job.block], starts[job.block]);
        inlines.setPieceBudget(pieceLimit - painted);
        inlines.parse(parser.jobLines().data() + job.firstLine, job.lineCount, job.parent, out);
        painted += inlines.painted();
        if (inlines.overBudget() || painted > pieceLimit)
            return false;
    }
    size_t total = 0;
    std::vector<int32_t> chainOf;
    std::vector<uint32_t> seen; // per chain: the last block that used it
    uint32_t stamp = 0;
    for (auto& block : blocks) {
        auto& pieces = block->pieces;
        const auto& nodes = block->nodes;
        chainOf.resize(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            const SyntaxNode& n = nodes[i];
            const int32_t parentChain = n.parent < 0 ? 0 : chainOf[size_t(n.parent)];
            const uint32_t meta = n.meta < 0 ? 0 : ownMetaKey(block->metas[size_t(n.meta)], pool);
            chainOf[i] = pool.intern(parentChain, n.type, meta);
        }
        auto byStart = [](const StyledPiece& a, const StyledPiece& b) { return a.start < b.start; };
        if (!std::is_sorted(pieces.begin(), pieces.end(), byStart))
            std::sort(pieces.begin(), pieces.end(), byStart);
        // Join the per-line pieces of one node that touch (code, HTML, front matter), and make
        // sure no two pieces ever overlap.
        size_t w = 0;
        for (size_t r = 0; r < pieces.size(); ++r) {
            StyledPiece p = pieces[r];
            if (w > 0) {
                StyledPiece& last = pieces[w - 1];
                if (last.node == p.node && last.end == p.start) {
                    last.end = p.end;
                    continue;
                }
                if (p.start < last.end)
                    p.start = last.end;
                if (p.end <= p.start)
                    continue;
            }
            pieces[w++] = p;
        }
        pieces.resize(w);
        block->chainsUsed.clear();
        block->piecesWithMeta = 0;
        // The distinct chains of the block, each noted the first time a piece uses it.
        ++stamp;
        if (seen.size() < pool.size())
            seen.resize(pool.size(), 0);
        for (auto& p : pieces) {
            p.chain = chainOf[size_t(p.node)];
            const TagChainPool::Chain& chain = pool.chain(p.chain);
            block->piecesWithMeta += (chain.codeBlock || chain.task >= 0) ? 1 : 0;
            if (seen[size_t(p.chain)] != stamp) {
                seen[size_t(p.chain)] = stamp;
                block->chainsUsed.push_back(p.chain);
            }
        }
        std::sort(block->chainsUsed.begin(), block->chainsUsed.end());
        block->chainsUsed.shrink_to_fit();
        total += pieces.size();
        if (total > pieceLimit)
            return false;
        // Blocks outlive many text versions: drop the growth slack.
        pieces.shrink_to_fit();
        block->nodes.shrink_to_fit();
    }
    return true;
}

// What is left of a text whose analysis stopped: the text, and no result.
std::shared_ptr<AnalyzedDocument> textOnly(std::u16string text, uint64_t hash) {
    auto doc = std::make_shared<AnalyzedDocument>();
    doc->text = std::move(text);
    doc->hash = hash;
    doc->chains = std::make_shared<TagChainPool>();
    doc->referenceLabels = std::make_shared<LabelSet>();
    doc->complete = false;
    return doc;
}

// Adds (sign 1) or removes (sign -1) a block's share of the document totals.
void account(AnalyzedDocument& doc, const AnalyzedBlock& block, int sign) {
    doc.pieceCount += size_t(sign) * block.pieces.size();
    doc.piecesWithMeta += size_t(sign) * size_t(block.piecesWithMeta);
    doc.headingCount += size_t(sign) * block.headings.size();
    for (int32_t chain : block.chainsUsed) {
        if (doc.chainUse.size() <= size_t(chain))
            doc.chainUse.resize(size_t(chain) + 1);
        doc.chainUse[size_t(chain)] += uint32_t(sign);
    }
}

// Length of the common start of two texts, compared four units at a time.
int32_t commonPrefix(const char16_t* a, const char16_t* b, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            break;
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Length of the common end of two texts ending at `aEnd` and `bEnd`, at most `n`.
int32_t commonSuffix(const char16_t* aEnd, const char16_t* bEnd, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, aEnd - i - 4, 8);
        std::memcpy(&y, bEnd - i - 4, 8);
        if (x != y)
            break;
    }
    while (i < n && aEnd[-1 - i] == bEnd[-1 - i])
        ++i;
    return i;
}

} // namespace

std::shared_ptr<const AnalyzedDocument> MarkdownAnalyzer::analyze(std::u16string text,
                                                                  uint64_t hash,
                                                                  const AnalyzedDocument* previous,
                                                                  size_t pieceLimit) {
    m_stats = {};
    if (previous && !previous->blocks.empty() && previous->chains &&
        previous->chains->size() < kMaxChains)
        return analyzeChange(std::move(text), hash, *previous, pieceLimit);
    return analyzeFull(std::move(text), hash, pieceLimit);
}

std::shared_ptr<AnalyzedDocument> MarkdownAnalyzer::analyzeFull(std::u16string text, uint64_t hash,
                                                                size_t pieceLimit) {
    auto doc = std::make_shared<AnalyzedDocument>();
    doc->text = std::move(text);
    doc->hash = hash;
    doc->chains = std::make_shared<TagChainPool>();
    const auto length = int32_t(doc->text.size());
    MarkdownInlineParser inlines(doc->text.data());
    MarkdownBlockParser parser(doc->text.data(), length, inlines);
    parser.setPieceLimit(pieceLimit);
    parser.run(0, nullptr);
    if (parser.overLimit())
        return textOnly(std::move(doc->text), hash);
    auto labels = std::make_shared<LabelSet>();
    for (const auto& block : parser.blocks())
        labels->insert(block->referenceLabels.begin(), block->referenceLabels.end());
    if (!completeBlocks(parser, inlines, labels.get(), *doc->chains, pieceLimit))
        return textOnly(std::move(doc->text), hash);
    doc->referenceLabels = std::move(labels);
    doc->spanStarts = parser.spanStarts();
    doc->blocks.reserve(parser.blocks().size());
    for (auto& block : parser.blocks()) {
        account(*doc, *block, 1);
        doc->blocks.push_back(std::move(block));
    }
    m_stats.blocksParsed = doc->blocks.size();
    return doc;
}

std::shared_ptr<AnalyzedDocument> MarkdownAnalyzer::analyzeChange(std::u16string text,
                                                                  uint64_t hash,
                                                                  const AnalyzedDocument& prev,
                                                                  size_t pieceLimit) {
    auto doc = std::make_shared<AnalyzedDocument>();
    doc->text = std::move(text);
    doc->hash = hash;
    doc->chains = prev.chains;
    const std::u16string& t0 = prev.text;
    const std::u16string& t1 = doc->text;
    const auto len0 = int32_t(t0.size());
    const auto len1 = int32_t(t1.size());

    // The changed part: [a, len0 - c) of the old text became [a, len1 - c) of the new one.
    const int32_t common = std::min(len0, len1);
    const int32_t a = commonPrefix(t0.data(), t1.data(), common);
    const int32_t c = commonSuffix(t0.data() + len0, t1.data() + len1, common - a);
    const int32_t delta = len1 - len0;
    const int32_t changeEnd = len1 - c;

    // Start one block before the one holding the change: an edit on a block's first line can
    // join it to the block before.
    const auto& starts = prev.spanStarts;
    auto it = std::upper_bound(starts.begin(), starts.end(), a);
    const auto holding = std::max<ptrdiff_t>(0, (it - starts.begin()) - 1);
    size_t k = size_t(std::max<ptrdiff_t>(0, holding - 1));
    while (k > 0 && !prev.blocks[k]->freshStart)
        --k;
    // An unclosed front-matter opener at the top becomes front matter as soon as a closing line
    // appears anywhere below it: such a text is parsed again from its start.
    if (k > 0 && MarkdownBlockParser::opensFrontMatter(t1.data(), len1) &&
        !(prev.blocks[0]->nodes.size() > 0 && prev.blocks[0]->nodes[0].type == MetadataBlock))
        k = 0;
    const int32_t from = starts[k];

    size_t sync = prev.blocks.size();
    auto stopAt = [&](int32_t p) {
        // Past the change, a block that begins where an old block began (with nothing open) is
        // followed by exactly the old blocks.
        if (p < changeEnd)
            return false;
        const int32_t old = p - delta;
        auto found = std::lower_bound(starts.begin(), starts.end(), old);
        if (found == starts.end() || *found != old)
            return false;
        const auto j = size_t(found - starts.begin());
        if (j < k || prev.blocks[j]->firstLine != 0 || !prev.blocks[j]->freshStart)
            return false;
        sync = j;
        return true;
    };
    MarkdownInlineParser inlines(t1.data());
    MarkdownBlockParser parser(t1.data(), len1, inlines);
    parser.setPieceLimit(pieceLimit);
    parser.run(from, stopAt);
    if (parser.overLimit())
        return textOnly(std::move(doc->text), hash);
    if (parser.stoppedAt() < 0)
        sync = prev.blocks.size();

    // Links anywhere may depend on the definitions: when the edit changed them, start over.
    std::vector<std::u16string> removed;
    std::vector<std::u16string> added;
    for (size_t j = k; j < sync; ++j)
        removed.insert(removed.end(), prev.blocks[j]->referenceLabels.begin(),
                       prev.blocks[j]->referenceLabels.end());
    for (const auto& block : parser.blocks())
        added.insert(added.end(), block->referenceLabels.begin(), block->referenceLabels.end());
    std::sort(removed.begin(), removed.end());
    std::sort(added.begin(), added.end());
    if (removed != added)
        return analyzeFull(std::move(doc->text), hash, pieceLimit);

    if (!completeBlocks(parser, inlines, prev.referenceLabels.get(), *doc->chains, pieceLimit))
        return textOnly(std::move(doc->text), hash);
    doc->referenceLabels = prev.referenceLabels;

    const size_t parsed = parser.blocks().size();
    doc->pieceCount = prev.pieceCount;
    doc->piecesWithMeta = prev.piecesWithMeta;
    doc->headingCount = prev.headingCount;
    doc->chainUse = prev.chainUse;
    for (size_t j = k; j < sync; ++j)
        account(*doc, *prev.blocks[j], -1);
    doc->blocks.reserve(k + parsed + (prev.blocks.size() - sync));
    doc->spanStarts.reserve(doc->blocks.capacity());
    doc->blocks.insert(doc->blocks.end(), prev.blocks.begin(), prev.blocks.begin() + ptrdiff_t(k));
    doc->spanStarts.insert(doc->spanStarts.end(), starts.begin(), starts.begin() + ptrdiff_t(k));
    for (size_t j = 0; j < parsed; ++j) {
        account(*doc, *parser.blocks()[j], 1);
        doc->blocks.push_back(std::move(parser.blocks()[j]));
        doc->spanStarts.push_back(parser.spanStarts()[j]);
    }
    doc->blocks.insert(doc->blocks.end(), prev.blocks.begin() + ptrdiff_t(sync), prev.blocks.end());
    for (size_t j = sync; j < prev.blocks.size(); ++j)
        doc->spanStarts.push_back(starts[j] + delta);
    m_stats.incremental = true;
    m_stats.blocksParsed = parsed;
    m_stats.blocksReused = k + (prev.blocks.size() - sync);
    return doc;
}

// ---------------------------------------------------------------- queries

namespace {

struct NodeRef {
    int32_t block = -1;
    int32_t node = -1;
};

NodeRef nodeAt(const AnalyzedDocument& doc, int32_t pos, bool caret) {
    if (doc.blocks.empty())
        return {};
    auto it = std::upper_bound(doc.spanStarts.begin(), doc.spanStarts.end(), pos);
    const auto bi = int32_t(std::max<ptrdiff_t>(0, (it - doc.spanStarts.begin()) - 1));
    const AnalyzedBlock& block = *doc.blocks[size_t(bi)];
    const int32_t rel = pos - doc.spanStarts[size_t(bi)];
    const auto& pieces = block.pieces;
    auto p = std::upper_bound(pieces.begin(), pieces.end(), rel,
                              [](int32_t r, const StyledPiece& piece) { return r < piece.end; });
    if (p != pieces.end() && p->start <= rel)
        return {bi, p->node};
    if (caret && p != pieces.begin() && std::prev(p)->end == rel)
        return {bi, std::prev(p)->node};
    // Between pieces (indentation, a table's pipes, a line end): the smallest node around it.
    int32_t best = -1;
    int32_t bestLength = 0;
    for (size_t i = 0; i < block.nodes.size(); ++i) {
        const SyntaxNode& n = block.nodes[i];
        if (n.start <= rel && (rel < n.end || (caret && rel == n.end))) {
            const int32_t length = n.end - n.start;
            if (best < 0 || length <= bestLength) {
                best = int32_t(i);
                bestLength = length;
            }
        }
    }
    return {bi, best};
}

// Innermost first.
std::vector<int32_t> chainOf(const AnalyzedBlock& block, int32_t node) {
    std::vector<int32_t> chain;
    for (int32_t n = node; n >= 0; n = block.nodes[size_t(n)].parent)
        chain.push_back(n);
    return chain;
}

// The innermost-first chain of nodes enclosing the selection, and its block.
std::pair<int32_t, std::vector<int32_t>> selectionChain(const AnalyzedDocument& doc, int32_t start,
                                                        int32_t end) {
    if (start == end) {
        const NodeRef at = nodeAt(doc, start, true);
        if (at.node < 0)
            return {-1, {}};
        return {at.block, chainOf(*doc.blocks[size_t(at.block)], at.node)};
    }
    const NodeRef first = nodeAt(doc, start, false);
    const NodeRef last = nodeAt(doc, end - 1, false);
    if (first.node < 0 || last.node < 0 || first.block != last.block)
        return {-1, {}};
    const AnalyzedBlock& block = *doc.blocks[size_t(first.block)];
    const std::vector<int32_t> a = chainOf(block, first.node);
    const std::vector<int32_t> b = chainOf(block, last.node);
    // Common tail of the two chains (they share their outermost nodes).
    size_t i = a.size();
    size_t j = b.size();
    while (i > 0 && j > 0 && a[i - 1] == b[j - 1]) {
        --i;
        --j;
    }
    return {first.block, std::vector<int32_t>(a.begin() + ptrdiff_t(i), a.end())};
}

} // namespace

std::vector<AncestorTag> MarkdownAnalyzer::ancestors(const AnalyzedDocument& doc, int32_t start,
                                                     int32_t end) {
    const auto length = int32_t(doc.text.size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    if (start > end)
        std::swap(start, end);
    const auto [bi, chain] = selectionChain(doc, start, end);
    std::vector<AncestorTag> out;
    if (bi < 0)
        return out;
    const AnalyzedBlock& block = *doc.blocks[size_t(bi)];
    const int32_t base = doc.spanStarts[size_t(bi)];
    auto tagOf = [&](int32_t index) {
        const SyntaxNode& n = block.nodes[size_t(index)];
        return AncestorTag{n.type, base + n.start, base + n.end,
                           n.meta >= 0 ? &block.metas[size_t(n.meta)] : nullptr};
    };
    // The checkbox of the innermost task item joins the chain, so that task commands work from
    // anywhere in the item.
    int32_t taskItem = -1;
    for (int32_t index : chain) {
        const SyntaxNode& n = block.nodes[size_t(index)];
        if (n.type == ListItem && n.meta >= 0 && block.metas[size_t(n.meta)].taskMarker >= 0) {
            taskItem = index;
            break;
        }
    }
    const int32_t marker =
        taskItem >= 0 ? block.metas[size_t(block.nodes[size_t(taskItem)].meta)].taskMarker : -1;
    const bool markerInChain = std::find(chain.begin(), chain.end(), marker) != chain.end();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out.push_back(tagOf(*it));
        if (*it == taskItem && !markerInChain)
            out.push_back(tagOf(marker));
    }
    return out;
}

std::pair<int32_t, int32_t> MarkdownAnalyzer::parentRange(const AnalyzedDocument& doc,
                                                          int32_t start, int32_t end) {
    const auto length = int32_t(doc.text.size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    if (start > end)
        std::swap(start, end);
    const auto [bi, chain] = selectionChain(doc, start, end);
    if (bi >= 0) {
        const AnalyzedBlock& block = *doc.blocks[size_t(bi)];
        const int32_t base = doc.spanStarts[size_t(bi)];
        for (int32_t index : chain) {
            const SyntaxNode& n = block.nodes[size_t(index)];
            const int32_t s = base + n.start;
            const int32_t e = base + n.end;
            if (s <= start && end <= e && (s < start || end < e))
                return {s, e};
        }
    }
    return {0, length};
}

} // namespace corelib::md
