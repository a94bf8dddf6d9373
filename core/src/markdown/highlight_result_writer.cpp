#include "markdown/highlight_result_writer.h"

#include "highlight_result_generated.h"

#include <algorithm>
#include <cstring>

namespace corelib::md {

// The result is laid out by hand in one forward pass instead of through FlatBufferBuilder: a
// keystroke on a long note writes ~100k ranges, and the builder's per-table bookkeeping cost
// more than the whole analysis. The layout is the standard FlatBuffers binary format (the
// generated verifier accepts it, which the tests check):
//
//   root offset | shared vtables | root table | ranges vector | range tables |
//   per-chain tags vectors and metas | headings vector and tables | ancestor tags
//
// Every offset points forward, as uoffset_t requires; vtables sit before their tables.

namespace fbs = tulm::fbs;

namespace {

// Byte positions of the fields inside each table (after the 4-byte vtable offset).
constexpr uint16_t kRangeStart = 4, kRangeEnd = 8, kRangeTags = 12, kRangeMeta = 16;
constexpr uint16_t kRangeSizeWithMeta = 20, kRangeSize = 16;
constexpr uint16_t kHeadingLevel = 4, kHeadingStart = 8, kHeadingEnd = 12, kHeadingSize = 16;
constexpr uint16_t kRootHash = 4, kRootRanges = 12, kRootHeadings = 16, kRootTags = 20,
                   kRootSuccess = 24, kRootSize = 28;
constexpr uint16_t kTagStart = 4, kTagEnd = 8, kTagMeta = 12, kTagType = 16, kTagSize = 20;

// Vtable slot of a field: its VT_ constant is the byte offset of the slot in the vtable.
constexpr size_t slot(int vt) {
    return size_t(vt - 4) / 2;
}

struct Sink {
    uint8_t* base = nullptr; // null: only measure
    size_t pos = 0;

    void bytes(const void* data, size_t n) {
        if (base)
            std::memcpy(base + pos, data, n);
        pos += n;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint16_t v) { bytes(&v, 2); }
    void u32(uint32_t v) { bytes(&v, 4); }
    void i32(int32_t v) { bytes(&v, 4); }
    void i64(int64_t v) { bytes(&v, 8); }
    void align(size_t a) {
        while (pos % a != 0)
            u8(0);
    }
    void patch32(size_t at, uint32_t v) {
        if (base)
            std::memcpy(base + at, &v, 4);
    }
    // A uoffset field at `field` pointing at `target` (always later in the buffer).
    void link(size_t field, size_t target) { patch32(field, uint32_t(target - field)); }
    template <size_t N> size_t vtable(const uint16_t (&entries)[N]) {
        align(2);
        const size_t at = pos;
        for (uint16_t e : entries)
            u16(e);
        return at;
    }
};

// A TagMeta with its code-block and task parts; returns the TagMeta table's position.
size_t writeMeta(Sink& s, bool codeBlock, const std::string* lang, int task) {
    uint16_t vt[2 + 2] = {8, 12, 0, 0};
    if (codeBlock)
        vt[2 + slot(fbs::FbsTagMeta::VT_CODEBLOCK)] = 4;
    if (task >= 0)
        vt[2 + slot(fbs::FbsTagMeta::VT_TASK)] = 8;
    s.align(4);
    const size_t vtPos = s.vtable(vt);
    s.align(4);
    const size_t table = s.pos;
    s.i32(int32_t(table - vtPos));
    s.u32(0);
    s.u32(0);
    if (codeBlock) {
        const uint16_t cvt[] = {6, 8, uint16_t(lang ? 4 : 0)};
        const size_t cvtPos = s.vtable(cvt);
        s.align(4);
        const size_t ctable = s.pos;
        s.i32(int32_t(ctable - cvtPos));
        s.u32(0);
        s.link(table + 4, ctable);
        if (lang) {
            const size_t str = s.pos;
            s.u32(uint32_t(lang->size()));
            s.bytes(lang->data(), lang->size());
            s.u8(0);
            s.align(4);
            s.link(ctable + 4, str);
        }
    }
    if (task >= 0) {
        const uint16_t tvt[] = {6, 8, 4};
        const size_t tvtPos = s.vtable(tvt);
        s.align(4);
        const size_t ttable = s.pos;
        s.i32(int32_t(ttable - tvtPos));
        s.u8(uint8_t(task));
        s.align(4);
        s.link(table + 8, ttable);
    }
    return table;
}

} // namespace

struct HighlightResultWriter::Impl {
    struct ChainPlace {
        uint32_t tags = 0; // 0: chain not used by this result
        uint32_t meta = 0;
    };
    std::vector<ChainPlace> chains;
};

HighlightResultWriter::HighlightResultWriter() : m(std::make_unique<Impl>()) {}
HighlightResultWriter::~HighlightResultWriter() = default;

size_t HighlightResultWriter::measure(const AnalyzedDocument& doc,
                                      const std::vector<AncestorTag>& ancestors) {
    return layout(doc, ancestors, nullptr, SIZE_MAX);
}

size_t HighlightResultWriter::maxRanges(size_t capacity) {
    // A range takes at least its table and its vector slot.
    return capacity / (kRangeSize + 4);
}

size_t HighlightResultWriter::write(const AnalyzedDocument& doc,
                                    const std::vector<AncestorTag>& ancestors, uint8_t* out,
                                    size_t capacity) {
    // Refuse hopeless results at once.
    if (!doc.complete || doc.pieceCount > maxRanges(capacity))
        return 0;
    return layout(doc, ancestors, out, capacity);
}

size_t HighlightResultWriter::layout(const AnalyzedDocument& doc,
                                     const std::vector<AncestorTag>& ancestors, uint8_t* out,
                                     size_t capacity) {
    const TagChainPool* pool = doc.chains.get();
    auto chainOf = [&](int32_t id) -> const TagChainPool::Chain* {
        return pool ? &pool->chain(id) : nullptr;
    };
    auto hasMeta = [](const TagChainPool::Chain* c) { return c && (c->codeBlock || c->task >= 0); };

    // Pass 1: sizes. Which chains are used, how large the range tables are, where each used
    // chain's tags and meta go.
    const size_t chainCount = pool ? pool->size() : 0;
    m->chains.assign(chainCount, {});
    for (size_t id = 0; id < std::min(chainCount, doc.chainUse.size()); ++id)
        if (doc.chainUse[id] > 0)
            m->chains[id].tags = 1;
    const size_t rangeBytes =
        doc.pieceCount * kRangeSize + doc.piecesWithMeta * (kRangeSizeWithMeta - kRangeSize);
    const size_t headingCount = doc.headingCount;

    Sink s;   // measuring
    s.u32(0); // root offset
    uint16_t rangeVt[2 + 4] = {4 + 2 * 4, kRangeSizeWithMeta, 0, 0, 0, 0};
    rangeVt[2 + slot(fbs::FbsStyledRange::VT_START)] = kRangeStart;
    rangeVt[2 + slot(fbs::FbsStyledRange::VT_END)] = kRangeEnd;
    rangeVt[2 + slot(fbs::FbsStyledRange::VT_TAGS)] = kRangeTags;
    rangeVt[2 + slot(fbs::FbsStyledRange::VT_META)] = kRangeMeta;
    uint16_t rangeVtNoMeta[2 + 3] = {4 + 2 * 3, kRangeSize, 0, 0, 0};
    for (size_t i = 0; i < 3; ++i)
        rangeVtNoMeta[2 + i] = rangeVt[2 + i];
    uint16_t headingVt[2 + 3] = {4 + 2 * 3, kHeadingSize, 0, 0, 0};
    headingVt[2 + slot(fbs::FbsHeadingItem::VT_LEVEL)] = kHeadingLevel;
    headingVt[2 + slot(fbs::FbsHeadingItem::VT_START)] = kHeadingStart;
    headingVt[2 + slot(fbs::FbsHeadingItem::VT_END)] = kHeadingEnd;
    uint16_t rootVt[2 + 6] = {4 + 2 * 6, kRootSize, 0, 0, 0, 0, 0, 0};
    rootVt[2 + slot(fbs::FbsMdHighlightResult::VT_RANGES)] = kRootRanges;
    rootVt[2 + slot(fbs::FbsMdHighlightResult::VT_HEADINGS)] = kRootHeadings;
    rootVt[2 + slot(fbs::FbsMdHighlightResult::VT_ANCESTORTAGS)] = kRootTags;
    rootVt[2 + slot(fbs::FbsMdHighlightResult::VT_SUCCESS)] = kRootSuccess;
    rootVt[2 + slot(fbs::FbsMdHighlightResult::VT_CONTENTSHASH)] = kRootHash;

    const size_t rangeVtPos = s.vtable(rangeVt);
    const size_t rangeVtNoMetaPos = s.vtable(rangeVtNoMeta);
    const size_t headingVtPos = s.vtable(headingVt);
    const size_t rootVtPos = s.vtable(rootVt);
    // The root's int64 field (at +4) must be 8-aligned.
    s.align(4);
    if (s.pos % 8 != 4)
        s.u32(0);
    const size_t root = s.pos;
    s.pos += kRootSize;
    const size_t rangesVector = s.pos;
    s.pos += 4 + 4 * doc.pieceCount;
    const size_t rangeTables = s.pos;
    s.pos += rangeBytes;
    for (size_t id = 0; id < m->chains.size(); ++id) {
        Impl::ChainPlace& place = m->chains[id];
        if (place.tags == 0)
            continue;
        const TagChainPool::Chain& chain = pool->chain(int32_t(id));
        place.tags = uint32_t(s.pos);
        s.pos += 4 + chain.types.size();
        s.align(4);
        if (hasMeta(&chain))
            place.meta = uint32_t(writeMeta(s, chain.codeBlock,
                                            chain.lang >= 0 ? &pool->lang(chain.lang) : nullptr,
                                            chain.task));
    }
    const size_t headingsVector = s.pos;
    s.pos += 4 + 4 * headingCount + size_t(kHeadingSize) * headingCount;
    const size_t tagsVector = s.pos;
    s.pos += 4 + 4 * ancestors.size();
    for (const AncestorTag& tag : ancestors) {
        s.pos += 12 + kTagSize;
        if (tag.meta && (tag.meta->codeBlock || tag.meta->task))
            writeMeta(s, tag.meta->codeBlock, tag.meta->hasLang ? &tag.meta->lang : nullptr,
                      tag.meta->task ? int(tag.meta->checked) : -1);
    }
    s.align(8);
    const size_t total = s.pos;
    if (!out)
        return total;
    if (total > capacity)
        return 0;

    // Pass 2: bytes.
    Sink w{out, 0};
    w.u32(uint32_t(root));
    w.vtable(rangeVt);
    w.vtable(rangeVtNoMeta);
    w.vtable(headingVt);
    w.vtable(rootVt);
    w.align(4);
    if (w.pos % 8 != 4)
        w.u32(0);
    // root table
    w.i32(int32_t(root - rootVtPos));
    w.i64(int64_t(doc.hash));
    w.u32(uint32_t(rangesVector - (root + kRootRanges)));
    w.u32(uint32_t(headingsVector - (root + kRootHeadings)));
    w.u32(uint32_t(tagsVector - (root + kRootTags)));
    w.u8(1); // success
    w.align(4);
    // ranges: the vector of offsets and the tables, written together in one walk over the pieces
    // (the hot loop: plain stores, no bookkeeping)
    w.u32(uint32_t(doc.pieceCount));
    {
        uint8_t* slot = out + w.pos;
        size_t slotAt = w.pos;
        size_t at = rangeTables;
        uint8_t* p = out + at;
        const Impl::ChainPlace* places = m->chains.data();
        for (size_t b = 0; b < doc.blocks.size(); ++b) {
            const int32_t base = doc.spanStarts[b];
            for (const StyledPiece& piece : doc.blocks[b]->pieces) {
                const uint32_t rel = uint32_t(at - slotAt);
                std::memcpy(slot, &rel, 4);
                slot += 4;
                slotAt += 4;
                const Impl::ChainPlace& place = places[piece.chain];
                const bool meta = place.meta != 0;
                int32_t fields[5];
                fields[0] = int32_t(at - (meta ? rangeVtPos : rangeVtNoMetaPos));
                fields[1] = base + piece.start;
                fields[2] = base + piece.end;
                fields[3] = int32_t(place.tags - (at + kRangeTags));
                fields[4] = int32_t(place.meta - (at + kRangeMeta));
                const size_t size = meta ? kRangeSizeWithMeta : kRangeSize;
                std::memcpy(p, fields, size);
                p += size;
                at += size;
            }
        }
        w.pos = at;
    }
    for (size_t id = 0; id < m->chains.size(); ++id) {
        const Impl::ChainPlace& place = m->chains[id];
        if (place.tags == 0)
            continue;
        const TagChainPool::Chain& chain = pool->chain(int32_t(id));
        w.u32(uint32_t(chain.types.size()));
        w.bytes(chain.types.data(), chain.types.size());
        w.align(4);
        if (place.meta != 0)
            writeMeta(w, chain.codeBlock, chain.lang >= 0 ? &pool->lang(chain.lang) : nullptr,
                      chain.task);
    }
    // headings
    w.u32(uint32_t(headingCount));
    const size_t headingTables = w.pos + 4 * headingCount;
    for (size_t i = 0; i < headingCount; ++i)
        w.u32(uint32_t(headingTables + i * kHeadingSize - w.pos));
    for (size_t b = 0; b < doc.blocks.size(); ++b) {
        const int32_t base = doc.spanStarts[b];
        for (const HeadingItem& h : doc.blocks[b]->headings) {
            w.i32(int32_t(w.pos - headingVtPos));
            w.i32(h.level);
            w.i32(base + h.start);
            w.i32(base + h.end);
        }
    }
    // ancestor tags: the vector, then each tag as its own vtable, table and meta
    w.u32(uint32_t(ancestors.size()));
    const size_t slots = w.pos;
    w.pos += 4 * ancestors.size();
    for (size_t i = 0; i < ancestors.size(); ++i) {
        const AncestorTag& tag = ancestors[i];
        const bool meta = tag.meta && (tag.meta->codeBlock || tag.meta->task);
        uint16_t vt[2 + 4] = {4 + 2 * 4, kTagSize, 0, 0, 0, 0};
        vt[2 + slot(fbs::FbsAstTag::VT_TAG)] = kTagType;
        vt[2 + slot(fbs::FbsAstTag::VT_META)] = meta ? kTagMeta : 0;
        vt[2 + slot(fbs::FbsAstTag::VT_START)] = kTagStart;
        vt[2 + slot(fbs::FbsAstTag::VT_END)] = kTagEnd;
        const size_t vtPos = w.vtable(vt);
        const size_t at = w.pos;
        w.patch32(slots + 4 * i, uint32_t(at - (slots + 4 * i)));
        w.i32(int32_t(at - vtPos));
        w.i32(tag.start);
        w.i32(tag.end);
        w.u32(0);
        w.u8(tag.type);
        w.align(4);
        if (meta)
            w.link(at + kTagMeta,
                   writeMeta(w, tag.meta->codeBlock, tag.meta->hasLang ? &tag.meta->lang : nullptr,
                             tag.meta->task ? int(tag.meta->checked) : -1));
    }
    w.align(8);
    return w.pos;
}

} // namespace corelib::md
