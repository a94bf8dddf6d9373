#pragma once

#include "markdown/block_builder.h"
#include "markdown/markdown_document.h"
#include "markdown/markdown_inline_parser.h"

#include <functional>
#include <memory>
#include <vector>

namespace corelib::md {

// The block structure of CommonMark with GFM tables, task items and footnote definitions, front
// matter and heading attributes, parsed line by line into top-level blocks. Each top-level block
// is turned into an AnalyzedBlock (block nodes and markers) as soon as the next one begins; the
// inline content of its paragraphs, headings and cells is left as jobs for the inline parser,
// because links may refer to definitions further down the text.
//
// Parsing can start at any top-level block boundary (nothing is open there), which is what lets
// an edit re-parse only the blocks around it.
class MarkdownBlockParser {
public:
    struct InlineJob {
        uint32_t block;     // index into blocks()
        int32_t parent;     // node the inline content goes below
        uint32_t firstLine; // into jobLines()
        uint32_t lineCount;
    };

    MarkdownBlockParser(const char16_t* text, int32_t length, MarkdownInlineParser& inlines);
    ~MarkdownBlockParser();

    // Parses from `from` (a line start with no block open) to the end of the text. `stopAt` is
    // asked with the first-line offset of each new top-level block after the first; when it
    // answers true, parsing stops there and that block is not part of the output.
    void run(int32_t from, const std::function<bool(int32_t)>& stopAt);

    // Whether the text opens like front matter ("---" or "+++" alone on the first line, then a
    // line that is not blank), whether or not a closing line follows.
    static bool opensFrontMatter(const char16_t* text, int32_t length);

    // Offset where run() stopped, -1 when it reached the end of the text.
    int32_t stoppedAt() const { return m_stoppedAt; }
    // run() also stops once more than `limit` blocks that paint something are finished (each
    // keeps at least one piece); overLimit() then tells.
    void setPieceLimit(size_t limit) { m_pieceLimit = limit; }
    bool overLimit() const { return m_overLimit; }
    std::vector<std::shared_ptr<AnalyzedBlock>>& blocks() { return m_blocks; }
    std::vector<int32_t>& spanStarts() { return m_spanStarts; }
    const std::vector<InlineJob>& jobs() const { return m_jobs; }
    const std::vector<InlineLine>& jobLines() const { return m_jobLines; }

private:
    struct Node;

    void processLine(int32_t lineStart, int32_t lineEnd, int32_t next);
    bool tryFrontMatter();

    // line scanning
    void findFirstNonspace();
    void advanceOffset(int32_t count, bool columns);
    char16_t peek(int32_t pos) const { return pos < m_lineEnd ? m_text[pos] : u'\n'; }

    // block starts
    int32_t scanAtxHeading(int32_t pos, int32_t& level) const;
    bool scanThematicBreak(int32_t pos, int32_t& end) const;
    int32_t scanFenceOpen(int32_t pos, char16_t& ch) const;
    bool isClosingFence(const Node* code) const;
    int32_t scanHtmlBlockStart(int32_t pos, bool canBeType7) const;
    bool htmlBlockEnds(int htmlType, int32_t from, int32_t to) const;
    int scanSetextUnderline(int32_t pos, int32_t& end) const;
    int32_t scanFootnoteDefinition(int32_t pos) const;
    int32_t countTableCells(int32_t start, int32_t end) const;
    int32_t scanDelimiterRow(int32_t pos) const;
    bool startsOtherBlock();

    // tree
    Node* newNode(int kind, int32_t start);
    void releaseFinished();
    Node* addChild(Node* parent, int kind, int32_t start, int32_t spanStart = -1);
    void closeOpenChain(Node* node);
    Node* tip() const;
    void touch(Node* node, int32_t end);
    void propagateEnds(Node* top);
    void beginTopLevel(int32_t spanStart);
    void finishTopLevel(int32_t spanEnd);

    // output
    void emit(Node* node, int32_t parent, BlockBuilder& out);
    void emitParagraph(Node* node, int32_t parent, BlockBuilder& out);
    void emitHeading(Node* node, int32_t parent, BlockBuilder& out);
    void emitCode(Node* node, int32_t parent, BlockBuilder& out);
    void emitTable(Node* node, int32_t parent, BlockBuilder& out);
    void emitRowCells(const InlineLine& row, int32_t parent, BlockBuilder& out);
    void addJob(int32_t parent, const InlineLine* lines, size_t count);

    const char16_t* m_text;
    int32_t m_length;
    MarkdownInlineParser& m_inlines;

    std::vector<std::unique_ptr<Node>> m_pool;
    size_t m_poolUsed = 0;
    size_t m_releaseCount = 0; // pool entries of finished top-level blocks
    std::unique_ptr<Node> m_rootNode;
    Node* m_root = nullptr;
    mutable Node* m_tipHint = nullptr;
    std::vector<Node*> m_scratchNodes;

    // After a blank line: the block it ended in (null when a later blank line must walk the open
    // blocks again) and the indentation the items and footnotes around that block take.
    struct BlankRun {
        Node* container = nullptr;
        int32_t indent = 0;
    };
    BlankRun m_blankRun;

    // current line
    int32_t m_lineStart = 0;
    int32_t m_lineEnd = 0;
    int32_t m_lineNext = 0;
    int32_t m_offset = 0;
    int32_t m_column = 0;
    bool m_partialTab = false;
    bool m_firstNonspaceKnown = false; // m_firstNonspace and its column hold for this line
    int32_t m_firstNonspace = 0;
    int32_t m_firstNonspaceColumn = 0;
    int32_t m_indent = 0;
    bool m_blank = false;
    bool m_lineDone = false;

    // top-level spans
    int32_t m_runStart = 0;
    int32_t m_spanStart = 0;
    Node* m_top = nullptr;
    int32_t m_topFirstLine = 0;
    bool m_topFresh = true;
    uint32_t m_emitBlock = 0;
    std::function<bool(int32_t)> m_stopAt;
    bool m_stopped = false;
    int32_t m_stoppedAt = -1;
    size_t m_pieceLimit = SIZE_MAX;
    size_t m_paintedBlocks = 0;
    bool m_overLimit = false;

    std::vector<std::shared_ptr<AnalyzedBlock>> m_blocks;
    std::vector<int32_t> m_spanStarts;
    std::vector<InlineJob> m_jobs;
    std::vector<InlineLine> m_jobLines;
};

} // namespace corelib::md
