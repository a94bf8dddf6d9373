#pragma once

#include "core_api/markdown.h"
#include "markdown/markdown_document.h"

namespace corelib::md {

// Node types as bytes, in the order of the bridge's MdNodeType.
enum Nt : uint8_t {
    Text,
    Code,
    InlineMath,
    DisplayMath,
    Html,
    InlineHtml,
    FootnoteReference,
    SoftBreak,
    HardBreak,
    Rule,
    TaskListMarker,
    Paragraph,
    H1,
    H2,
    H3,
    H4,
    H5,
    H6,
    BlockQuote,
    CodeBlock,
    HtmlBlock,
    List,
    ListItem,
    FootnoteDefinition,
    DefinitionList,
    DefinitionListTitle,
    DefinitionListDefinition,
    Table,
    TableHead,
    TableRow,
    TableCell,
    Italic,
    Strong,
    Strikethrough,
    Superscript,
    Subscript,
    Link,
    Image,
    MetadataBlock,
    LinkDestination,
    CodeBlockContent,
    MetadataBlockContent,
    HeadingMarker,
    ListMarker,
    CodeFence,
    CodeLang,
    BlockquoteMarker,
    InlineCodeMarker,
    MetadataBlockMarker,
    StrongMarker,
    ItalicMarker,
    StrikethroughMarker,
    LinkMarker,
    ImageMarker,
    InlineMathMarker,
    DisplayMathMarker,
    SuperscriptMarker,
    SubscriptMarker,
    ExtSpan,
    ExtAttrDelim,
    ExtAttrKey,
    ExtAttrEq,
    ExtAttrValue,
    ExtSpanDelim,
    ExtAttrTag,
    ExtAttrClass,
    NtCount
};
static_assert(int(NtCount) == kMdNodeTypeCount);
static_assert(int(ExtAttrClass) == int(MdNodeType::extAttrClass));
static_assert(int(CodeBlockContent) == int(MdNodeType::codeBlockContent));

// Collects the nodes and pieces of one block, taking absolute offsets and storing them relative
// to the block's span.
class BlockBuilder {
public:
    BlockBuilder(AnalyzedBlock& block, int32_t base) : m_block(block), m_base(base) {}

    int32_t addNode(uint8_t type, int32_t start, int32_t end, int32_t parent, int32_t meta = -1) {
        m_block.nodes.push_back({start - m_base, end - m_base, parent, meta, type});
        return int32_t(m_block.nodes.size() - 1);
    }
    void addPiece(int32_t start, int32_t end, int32_t node) {
        if (end > start)
            m_block.pieces.push_back({start - m_base, end - m_base, node, 0});
    }
    // A node that is painted as a whole.
    int32_t addLeaf(uint8_t type, int32_t start, int32_t end, int32_t parent) {
        const int32_t node = addNode(type, start, end, parent);
        addPiece(start, end, node);
        return node;
    }
    int32_t addMeta(NodeMeta meta) {
        m_block.metas.push_back(std::move(meta));
        return int32_t(m_block.metas.size() - 1);
    }
    void addHeading(int32_t level, int32_t start, int32_t end) {
        m_block.headings.push_back({level, start - m_base, end - m_base});
    }
    void setNodeEnd(int32_t node, int32_t end) { m_block.nodes[size_t(node)].end = end - m_base; }
    void setNodeStart(int32_t node, int32_t start) {
        m_block.nodes[size_t(node)].start = start - m_base;
    }

    AnalyzedBlock& block() { return m_block; }
    int32_t base() const { return m_base; }

private:
    AnalyzedBlock& m_block;
    int32_t m_base;
};

} // namespace corelib::md
