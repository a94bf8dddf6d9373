/*
 * Builds a tree of Markdown blocks line by line and writes finished top-level blocks out as flat
 * node lists whose spans tile the parsed text. run feeds lines to processLine, which matches the
 * open blocks, opens new ones and files the remaining text; the scan functions share its cursor
 * (m_offset, m_column, m_indent). Adding a child to the document finishes the previous top-level
 * block, which is then emitted. Paragraph, heading and cell text is not parsed here but queued in
 * m_jobs. Since finishing a block can stop the run, addChild may return null, and the caller must
 * then leave the line at once.
 */
#include "markdown/markdown_block_parser.h"

#include "markdown/markdown_chars.h"
#include "markdown/utf16_text.h"

#include <algorithm>
#include <string_view>

namespace corelib::md {

namespace {

// Kinds of blocks while they are being built, separate from the node types that emit writes. A
// block's kind can change in place: a paragraph becomes KHeading when a setext underline follows,
// or KTable when a delimiter row follows its one line.
enum Kind {
    KDocument,
    KBlockQuote,
    KList,
    KListItem,
    KFootnote,
    KParagraph,
    KHeading,
    KRule,
    KCode,
    KHtml,
    KTable,
    KMetadata,
};

// A tab reaches to the next multiple of this column, so its width depends on where it stands: at
// column 0 it covers 4 columns, at column 2 it covers 2.
constexpr int32_t kTabStop = 4;

// Container blocks (quotes, lists, items, footnotes) nest at most this deep; markers beyond it
// are text. Far deeper than any note needs, and it keeps every line's walk over the open blocks
// and every node chain short.
constexpr int32_t kMaxNesting = 100;

// Lists hold nothing but items, and items live nowhere but in lists. addChild climbs towards the
// root until this says yes; the document accepts every kind except an item, so the climb ends
// there at the latest as long as items are added to a list.
bool canContain(int parent, int child) {
    switch (parent) {
    case KDocument:
    case KBlockQuote:
    case KListItem:
    case KFootnote:
        return child != KListItem;
    case KList:
        return child == KListItem;
    default:
        return false;
    }
}

// The comparison is exact, so the name must already be in lower case; scanHtmlBlockStart folds it
// before calling.
bool isBlockTag(std::u16string_view name) {
    static constexpr std::u16string_view kTags[] = {
        u"address", u"article",  u"aside",   u"base",     u"basefont", u"blockquote", u"body",
        u"caption", u"center",   u"col",     u"colgroup", u"dd",       u"details",    u"dialog",
        u"dir",     u"div",      u"dl",      u"dt",       u"fieldset", u"figcaption", u"figure",
        u"footer",  u"form",     u"frame",   u"frameset", u"h1",       u"h2",         u"h3",
        u"h4",      u"h5",       u"h6",      u"head",     u"header",   u"hr",         u"html",
        u"iframe",  u"legend",   u"li",      u"link",     u"main",     u"menu",       u"menuitem",
        u"nav",     u"noframes", u"ol",      u"optgroup", u"option",   u"p",          u"param",
        u"search",  u"section",  u"summary", u"table",    u"tbody",    u"td",         u"tfoot",
        u"th",      u"thead",    u"title",   u"tr",       u"track",    u"ul"};
    for (auto tag : kTags)
        if (tag == name)
            return true;
    return false;
}

} // namespace

// One block under construction. Nodes belong to m_pool (the root to m_rootNode), and the parent
// and child pointers own nothing. They are recycled from one top-level block to the next, so a new
// field also needs a line in reset, or it carries a value over from an earlier block. Offsets are
// absolute positions in the text.
struct MarkdownBlockParser::Node {
    // A piece of syntax such as '>' or a fence. The type is the output node type, so emit can
    // usually copy markers out without looking at them.
    struct Marker {
        int32_t start;
        int32_t end;
        uint8_t type;
    };

    int kind = KDocument;
    bool open = true;
    int32_t start = 0;
    // While the block is open this covers its own markers and text; propagateEnds later widens it
    // to cover the children.
    int32_t end = 0;
    Node* parent = nullptr;
    int32_t depth = 0; // blocks from the top level down to this one; the document is 0
    std::vector<Node*> children;
    std::vector<Marker> markers;
    // Per line: where the content starts after the container prefixes, where it ends without the
    // line terminator, and where the next line starts.
    std::vector<InlineLine> lines;
    // lists and items
    bool ordered = false;
    // The bullet character, or the '.' or ')' after an ordered number. A different one starts a
    // new list.
    char16_t listChar = 0;
    // markerOffset is the indentation in front of the marker and padding the width of the marker
    // plus the blanks after it. Their sum is the indentation that later lines need to stay in the
    // item: "  10. x" gives 2 + 4, so 6 columns.
    int32_t markerOffset = 0;
    int32_t padding = 0;
    // headings
    int level = 0;
    bool setext = false;
    int32_t definitionLines = 0; // leading link definitions of a setext heading's paragraph
    // code blocks
    bool fenced = false;
    char16_t fenceChar = 0;
    int32_t fenceLength = 0;
    // Number of characters between the container's content start and the opening fence; up to that
    // many blanks are removed from the front of the content lines.
    int32_t fenceOffset = 0;
    int32_t langStart = 0;
    int32_t langEnd = 0;
    // Index into lines of the last line with content, or -1. Indented code is cut after it, so
    // blank lines that trail the block do not become code.
    int32_t lastNonBlank = -1;
    // html blocks
    int htmlType = 0;

    // Clearing the vectors keeps their capacity, so a recycled node rarely needs to allocate
    // again.
    void reset(int k, int32_t s) {
        kind = k;
        open = true;
        start = end = s;
        parent = nullptr;
        depth = 0;
        children.clear();
        markers.clear();
        lines.clear();
        ordered = false;
        listChar = 0;
        markerOffset = padding = 0;
        level = 0;
        setext = false;
        definitionLines = 0;
        fenced = false;
        fenceChar = 0;
        fenceLength = fenceOffset = langStart = langEnd = 0;
        lastNonBlank = -1;
        htmlType = 0;
    }
};

// Holds the text by pointer without copying it, so the buffer must outlive the parser's use.
MarkdownBlockParser::MarkdownBlockParser(const char16_t* text, int32_t length,
                                         MarkdownInlineParser& inlines)
    : m_text(text), m_length(length), m_inlines(inlines), m_rootNode(std::make_unique<Node>()) {}

// Defined here because destroying the owned nodes needs the complete Node type, which exists only
// in this source file.
MarkdownBlockParser::~MarkdownBlockParser() = default;

// ---------------------------------------------------------------- driver

void MarkdownBlockParser::run(int32_t from, const std::function<bool(int32_t)>& stopAt) {
    // A parser can run more than once: results and state of the last run are dropped, while the
    // node pool is kept and handed out again from its start. Pointers into that pool (m_tipHint,
    // m_blankRun, m_top) must therefore be cleared too, or they would refer to nodes with a new
    // role.
    m_blocks.clear();
    m_spanStarts.clear();
    m_jobs.clear();
    m_jobLines.clear();
    m_stopAt = stopAt;
    m_stopped = false;
    m_stoppedAt = -1;
    m_paintedBlocks = 0;
    m_overLimit = false;
    m_runStart = from;
    m_spanStart = from;
    m_top = nullptr;
    m_poolUsed = 0;
    m_releaseCount = 0;
    m_rootNode->reset(KDocument, 0);
    m_root = m_rootNode.get();
    m_tipHint = nullptr;
    m_blankRun = {};

    int32_t pos = from;
    // Front matter is possible at the very start of the text and nowhere else. On success
    // m_lineNext is the line after the closing fence, and the metadata block stays in m_top until
    // the next block or the end of the text finishes it.
    if (from == 0 && tryFrontMatter())
        pos = m_lineNext;
    while (pos < m_length && !m_stopped) {
        releaseFinished();
        int32_t lineEnd = pos;
        while (lineEnd < m_length && !isLineEnd(m_text[lineEnd]))
            ++lineEnd;
        // The terminator is skipped here and "\r\n" counts as one. An empty line still moves pos
        // forward by at least one, so the loop ends.
        int32_t next = lineEnd;
        if (next < m_length)
            next +=
                (m_text[next] == u'\r' && next + 1 < m_length && m_text[next + 1] == u'\n') ? 2 : 1;
        processLine(pos, lineEnd, next);
        pos = next;
    }
    // After a stop the rest of the text has no span; with stopAt, the emitted blocks cover the
    // text from the start of the run up to m_stoppedAt.
    if (m_stopped)
        return;
    // m_top is null here when the run met no block at all, since each finished block is otherwise
    // followed by a new one or by a stop.
    if (m_top) {
        finishTopLevel(m_length);
    } else if (m_length > m_runStart) {
        // Blank lines only: they still need a span so that the spans tile the text.
        auto block = std::make_shared<AnalyzedBlock>();
        block->spanLength = m_length - m_runStart;
        block->firstLine = -1;
        m_blocks.push_back(block);
        m_spanStarts.push_back(m_runStart);
    }
}

// Runs between lines and not from finishTopLevel, because nodes of the new block may by then
// follow the finished ones in the pool. With 5 nodes in use of which 3 are finished, the rotation
// moves the 2 live ones to the front and m_poolUsed becomes 2. The nodes are held through
// pointers, so the live ones keep their addresses.
void MarkdownBlockParser::releaseFinished() {
    if (m_releaseCount == 0)
        return;
    // Nodes of finished top-level blocks go to the back of the pool for reuse.
    std::rotate(m_pool.begin(), m_pool.begin() + ptrdiff_t(m_releaseCount),
                m_pool.begin() + ptrdiff_t(m_poolUsed));
    m_poolUsed -= m_releaseCount;
    m_releaseCount = 0;
    // The last child is the top-level block in progress. The others point to nodes that newNode
    // may now hand out again.
    if (m_root->children.size() > 1)
        m_root->children.erase(m_root->children.begin(), m_root->children.end() - 1);
}

// Looks at the first two lines of the given text: a fence of "---" or "+++", trailing blanks
// allowed, then a line with content. True does not promise a metadata block, because
// tryFrontMatter also needs a closing fence.
bool MarkdownBlockParser::opensFrontMatter(const char16_t* text, int32_t length) {
    int32_t end = 0;
    while (end < length && !isLineEnd(text[end]))
        ++end;
    int32_t fenceEnd = end;
    while (fenceEnd > 0 && isSpaceOrTab(text[fenceEnd - 1]))
        --fenceEnd;
    const std::u16string_view first(text, size_t(fenceEnd));
    if (first != u"---" && first != u"+++")
        return false;
    int32_t next = end;
    if (next < length)
        next += (text[next] == u'\r' && next + 1 < length && text[next + 1] == u'\n') ? 2 : 1;
    for (int32_t i = next; i < length && !isLineEnd(text[i]); ++i)
        if (!isSpaceOrTab(text[i]))
            return true;
    return false;
}

// Finds the closing fence before it creates a node. Without one, nothing has changed and run reads
// the first line as ordinary Markdown, where "---" is a rule.
bool MarkdownBlockParser::tryFrontMatter() {
    auto lineAt = [&](int32_t pos, int32_t& end, int32_t& next) {
        end = pos;
        while (end < m_length && !isLineEnd(m_text[end]))
            ++end;
        next = end;
        if (next < m_length)
            next +=
                (m_text[next] == u'\r' && next + 1 < m_length && m_text[next + 1] == u'\n') ? 2 : 1;
    };
    auto isFence = [&](int32_t pos, int32_t end, std::u16string_view fence) {
        int32_t e = end;
        while (e > pos && isSpaceOrTab(m_text[e - 1]))
            --e;
        return e - pos == int32_t(fence.size()) &&
               std::u16string_view(m_text + pos, fence.size()) == fence;
    };
    int32_t end0 = 0;
    int32_t next0 = 0;
    lineAt(0, end0, next0);
    std::u16string_view fence;
    if (isFence(0, end0, u"---"))
        fence = u"---";
    else if (isFence(0, end0, u"+++"))
        fence = u"+++";
    else
        return false;
    if (next0 >= m_length)
        return false;
    int32_t end1 = 0;
    int32_t next1 = 0;
    lineAt(next0, end1, next1);
    bool blank = true;
    for (int32_t i = next0; i < end1; ++i)
        blank = blank && isSpaceOrTab(m_text[i]);
    // A fence followed by a blank line or by the end of the text opens no metadata.
    if (blank)
        return false;
    int32_t pos = next0;
    while (pos < m_length) {
        int32_t end = 0;
        int32_t next = 0;
        lineAt(pos, end, next);
        // "---" may also be closed by "...", while "+++" needs its own kind. The search begins on
        // the second line, so a fence directly below the opening one closes an empty block.
        if (isFence(pos, end, fence) || (fence == u"---" && isFence(pos, end, u"..."))) {
            // processLine has not run yet, so the line start must be set by hand: beginTopLevel
            // compares it with the span start to decide whether the block starts fresh.
            m_lineStart = 0;
            Node* meta = addChild(m_root, KMetadata, 0, 0);
            meta->open = false;
            meta->markers.push_back({0, 3, MetadataBlockMarker});
            meta->markers.push_back({pos, pos + 3, MetadataBlockMarker});
            // The whole content is one range up to the closing fence, not one entry per line. It
            // is empty when the fences are adjacent, and emit then writes no content node.
            meta->lines.push_back({next0, pos, pos});
            meta->end = pos + 3;
            m_lineNext = next;
            return true;
        }
        pos = next;
    }
    return false;
}

// ---------------------------------------------------------------- line scanning

void MarkdownBlockParser::findFirstNonspace() {
    // The first non-blank of the line does not move while the walk consumes the indentation in
    // front of it, and its column counts from the line start: scan the indentation once.
    if (m_firstNonspaceKnown && m_offset <= m_firstNonspace) {
        // The indentation shrinks as containers consume columns. If the first non-blank is at
        // column 6 and an item has taken 2, 4 columns remain, which is enough for indented code.
        // Once the cursor has passed that character, for example behind a list marker, the scan
        // below starts afresh.
        m_indent = m_firstNonspaceColumn - m_column;
        return;
    }
    m_firstNonspaceKnown = true;
    // Counts from the current column, which may lie inside a tab that a container has consumed in
    // part; the tab then adds just its remaining columns.
    int32_t charsToTab = kTabStop - (m_column % kTabStop);
    int32_t pos = m_offset;
    int32_t col = m_column;
    while (pos < m_lineEnd) {
        const char16_t c = m_text[pos];
        if (c == u' ') {
            ++pos;
            ++col;
            if (--charsToTab == 0)
                charsToTab = kTabStop;
        } else if (c == u'\t') {
            ++pos;
            col += charsToTab;
            charsToTab = kTabStop;
        } else {
            break;
        }
    }
    m_firstNonspace = pos;
    m_firstNonspaceColumn = col;
    m_indent = col - m_column;
    m_blank = pos >= m_lineEnd;
}

// Moves the cursor by characters, or by columns when columns is set. Taking 1 column of a tab at
// column 0 leaves m_offset on the tab with m_column at 1 and m_partialTab set, so 3 columns of
// indentation remain. Counting characters passes the whole tab. The cursor stops at the line end
// even if count is larger.
void MarkdownBlockParser::advanceOffset(int32_t count, bool columns) {
    while (count > 0 && m_offset < m_lineEnd) {
        if (m_text[m_offset] == u'\t') {
            const int32_t charsToTab = kTabStop - (m_column % kTabStop);
            if (columns) {
                m_partialTab = charsToTab > count;
                const int32_t advance = std::min(count, charsToTab);
                m_column += advance;
                m_offset += m_partialTab ? 0 : 1;
                count -= advance;
            } else {
                m_partialTab = false;
                m_column += charsToTab;
                ++m_offset;
                --count;
            }
        } else {
            m_partialTab = false;
            ++m_offset;
            ++m_column;
            --count;
        }
    }
}

// ---------------------------------------------------------------- block starts

int32_t MarkdownBlockParser::scanAtxHeading(int32_t pos, int32_t& level) const {
    int32_t j = pos;
    // Counts up to seven, enough to reject a run that is too long without walking through it. The
    // run must be followed by a blank or the line end: "## Hi" at 10 gives level 2 and returns 12,
    // while "#5" gives -1.
    while (j < m_lineEnd && m_text[j] == u'#' && j - pos < 7)
        ++j;
    level = j - pos;
    if (level < 1 || level > 6)
        return -1;
    if (j < m_lineEnd && !isSpaceOrTab(m_text[j]))
        return -1;
    return j;
}

// Needs three or more of one mark with nothing but blanks between them, as in "* * *". On success
// end lies just behind the last mark, so trailing blanks stay outside the rule; on failure it is
// left untouched.
bool MarkdownBlockParser::scanThematicBreak(int32_t pos, int32_t& end) const {
    const char16_t c = peek(pos);
    if (c != u'*' && c != u'-' && c != u'_')
        return false;
    int32_t count = 0;
    int32_t last = pos;
    for (int32_t j = pos; j < m_lineEnd; ++j) {
        if (m_text[j] == c) {
            ++count;
            last = j;
        } else if (!isSpaceOrTab(m_text[j])) {
            return false;
        }
    }
    if (count < 3)
        return false;
    end = last + 1;
    return true;
}

int32_t MarkdownBlockParser::scanFenceOpen(int32_t pos, char16_t& ch) const {
    ch = peek(pos);
    if (ch != u'`' && ch != u'~')
        return 0;
    int32_t j = pos;
    while (j < m_lineEnd && m_text[j] == ch)
        ++j;
    if (j - pos < 3)
        return 0;
    // A backtick later on the line means inline code, such as "```a```", and not a fence. Tildes
    // have no such limit.
    if (ch == u'`') {
        for (int32_t k = j; k < m_lineEnd; ++k)
            if (m_text[k] == u'`')
                return 0;
    }
    return j - pos;
}

// Reads from m_firstNonspace, so findFirstNonspace must have run for the current position. The run
// must be at least as long as the opening one and stand alone: a block opened with four backticks
// can show a line of three as content.
bool MarkdownBlockParser::isClosingFence(const Node* code) const {
    int32_t j = m_firstNonspace;
    while (j < m_lineEnd && m_text[j] == code->fenceChar)
        ++j;
    if (j - m_firstNonspace < code->fenceLength)
        return false;
    while (j < m_lineEnd && isSpaceOrTab(m_text[j]))
        ++j;
    return j >= m_lineEnd;
}

// Returns the heading level, 1 for '=' and 2 for '-', or 0. The marks must form one unbroken run.
// Whether there is a paragraph above to turn into a heading is for the caller to check; end may be
// written even when the result is 0.
int MarkdownBlockParser::scanSetextUnderline(int32_t pos, int32_t& end) const {
    const char16_t c = peek(pos);
    if (c != u'=' && c != u'-')
        return 0;
    int32_t j = pos;
    while (j < m_lineEnd && m_text[j] == c)
        ++j;
    end = j;
    while (j < m_lineEnd && isSpaceOrTab(m_text[j]))
        ++j;
    if (j < m_lineEnd)
        return 0;
    return c == u'=' ? 1 : 2;
}

// Returns the offset behind the colon, or -1. The label must not be empty or contain blanks: for
// "[^1]: x" at 0 the bracket is found at 3 and the result is 5.
int32_t MarkdownBlockParser::scanFootnoteDefinition(int32_t pos) const {
    if (peek(pos) != u'[' || peek(pos + 1) != u'^')
        return -1;
    int32_t j = pos + 2;
    while (j < m_lineEnd && m_text[j] != u']' && !isSpaceOrTab(m_text[j]))
        ++j;
    if (j == pos + 2 || j + 1 >= m_lineEnd || m_text[j] != u']' || m_text[j + 1] != u':')
        return -1;
    return j + 2;
}

// Returns 0 for no HTML block, or a type that decides how the block ends: 1 to 5 end on the line
// where htmlBlockEnds finds their closing text, 6 and 7 at a blank line. Type 7 accepts arbitrary
// tag names, so callers switch it off where the line could belong to a paragraph.
int32_t MarkdownBlockParser::scanHtmlBlockStart(int32_t pos, bool canBeType7) const {
    if (peek(pos) != u'<')
        return 0;
    const std::u16string_view line(m_text + pos, size_t(m_lineEnd - pos));
    if (line.substr(0, 4) == u"<!--")
        return 2;
    if (line.substr(0, 2) == u"<?")
        return 3;
    if (line.substr(0, 9) == u"<![CDATA[")
        return 5;
    if (line.size() > 2 && line[1] == u'!' && isAsciiAlpha(line[2]))
        return 4;
    size_t j = 1;
    const bool closing = j < line.size() && line[j] == u'/';
    if (closing)
        ++j;
    const size_t nameStart = j;
    if (j >= line.size() || !isAsciiAlpha(line[j]))
        return 0;
    while (j < line.size() && (isAsciiAlnum(line[j]) || line[j] == u'-'))
        ++j;
    std::u16string name;
    for (size_t k = nameStart; k < j; ++k)
        name.push_back(asciiLower(line[k]));
    // The end of the line stands in as a line break, so a bare "<div" with its attributes on the
    // next line still counts.
    const char16_t after = j < line.size() ? line[j] : u'\n';
    if (!closing &&
        (name == u"script" || name == u"pre" || name == u"style" || name == u"textarea")) {
        if (after == u'\n' || after == u'>' || isSpaceOrTab(after))
            return 1;
    }
    if (isBlockTag(name)) {
        if (after == u'\n' || after == u'>' || isSpaceOrTab(after) ||
            (after == u'/' && j + 1 < line.size() && line[j + 1] == u'>'))
            return 6;
    }
    if (!canBeType7)
        return 0;
    // A complete open or closing tag alone on its line.
    if (closing) {
        while (j < line.size() && isSpaceOrTab(line[j]))
            ++j;
        if (j >= line.size() || line[j] != u'>')
            return 0;
        ++j;
    } else {
        // One attribute per round. If no blank was skipped (j == w) and the tag does not close
        // here, the text is no tag: after the quoted value in <a b="1"c> the c has no blank before
        // it.
        for (;;) {
            const size_t w = j;
            while (j < line.size() && isSpaceOrTab(line[j]))
                ++j;
            if (j < line.size() && line[j] == u'>') {
                ++j;
                break;
            }
            if (j + 1 < line.size() && line[j] == u'/' && line[j + 1] == u'>') {
                j += 2;
                break;
            }
            if (j == w || j >= line.size())
                return 0;
            if (!(isAsciiAlpha(line[j]) || line[j] == u'_' || line[j] == u':'))
                return 0;
            while (j < line.size() && (isAsciiAlnum(line[j]) || line[j] == u'_' ||
                                       line[j] == u'.' || line[j] == u':' || line[j] == u'-'))
                ++j;
            // Looks ahead for '=' with a separate index. When there is none, j stays in front of
            // the blanks, and the next round can see that they separate two attributes, as in <a b
            // c>.
            size_t e = j;
            while (e < line.size() && isSpaceOrTab(line[e]))
                ++e;
            if (e < line.size() && line[e] == u'=') {
                ++e;
                while (e < line.size() && isSpaceOrTab(line[e]))
                    ++e;
                if (e >= line.size())
                    return 0;
                if (line[e] == u'"' || line[e] == u'\'') {
                    const size_t close = line.find(line[e], e + 1);
                    if (close == std::u16string_view::npos)
                        return 0;
                    j = close + 1;
                } else {
                    size_t v = e;
                    while (v < line.size() && line[v] > 0x20 && line[v] != u'"' &&
                           line[v] != u'\'' && line[v] != u'=' && line[v] != u'<' &&
                           line[v] != u'>' && line[v] != u'`')
                        ++v;
                    if (v == e)
                        return 0;
                    j = v;
                }
            }
        }
    }
    // Text behind the tag makes it inline HTML, so "<b>x" yields 0.
    while (j < line.size() && isSpaceOrTab(line[j]))
        ++j;
    return j >= line.size() ? 7 : 0;
}

// Also applied to the line that opens the block, so a comment that fits on one line opens and
// closes there. For type 1, one of the four closing tags is enough, whichever tag opened the
// block. Types 6 and 7 take the default, as a blank line ends them in processLine.
bool MarkdownBlockParser::htmlBlockEnds(int htmlType, int32_t from, int32_t to) const {
    const std::u16string_view line(m_text + from, size_t(std::max(0, to - from)));
    switch (htmlType) {
    case 1: {
        std::u16string lower(line);
        for (char16_t& c : lower)
            c = asciiLower(c);
        return lower.find(u"</script>") != std::u16string::npos ||
               lower.find(u"</pre>") != std::u16string::npos ||
               lower.find(u"</style>") != std::u16string::npos ||
               lower.find(u"</textarea>") != std::u16string::npos;
    }
    case 2:
        return line.find(u"-->") != std::u16string_view::npos;
    case 3:
        return line.find(u"?>") != std::u16string_view::npos;
    case 4:
        return line.find(u'>') != std::u16string_view::npos;
    case 5:
        return line.find(u"]]>") != std::u16string_view::npos;
    default:
        return false;
    }
}

// Counts the cells of a possible header row for comparison with the delimiter row. "| a | b |"
// gives 2: the leading pipe is skipped and nothing follows the trailing one. A backslash takes the
// next character with it, so "a\|b" is one cell. A row without content counts as 1.
int32_t MarkdownBlockParser::countTableCells(int32_t start, int32_t end) const {
    while (end > start && isSpaceOrTab(m_text[end - 1]))
        --end;
    while (start < end && isSpaceOrTab(m_text[start]))
        ++start;
    if (start < end && m_text[start] == u'|')
        ++start;
    int32_t cells = 0;
    int32_t s = start;
    while (s <= end) {
        int32_t j = s;
        while (j < end && m_text[j] != u'|')
            j += (m_text[j] == u'\\' && j + 1 < end) ? 2 : 1;
        if (j >= end) {
            // Text after the last pipe is a cell; nothing after a trailing pipe is not.
            int32_t k = s;
            while (k < end && isSpaceOrTab(m_text[k]))
                ++k;
            if (k < end || cells == 0)
                ++cells;
            break;
        }
        ++cells;
        s = j + 1;
    }
    return cells;
}

// Returns the number of columns in the current line, or 0 if it is no delimiter row. For "| --- |
// :-: |" two groups of dashes are counted and the closing pipe ends the loop. Each column needs at
// least one dash.
int32_t MarkdownBlockParser::scanDelimiterRow(int32_t pos) const {
    int32_t s = pos;
    int32_t e = m_lineEnd;
    while (e > s && isSpaceOrTab(m_text[e - 1]))
        --e;
    bool pipe = false;
    if (s < e && m_text[s] == u'|') {
        pipe = true;
        ++s;
    }
    int32_t count = 0;
    for (;;) {
        while (s < e && isSpaceOrTab(m_text[s]))
            ++s;
        if (s < e && m_text[s] == u':')
            ++s;
        int32_t dashes = 0;
        while (s < e && m_text[s] == u'-') {
            ++s;
            ++dashes;
        }
        if (dashes == 0)
            return 0;
        if (s < e && m_text[s] == u':')
            ++s;
        while (s < e && isSpaceOrTab(m_text[s]))
            ++s;
        ++count;
        if (s >= e)
            break;
        if (m_text[s] != u'|')
            return 0;
        pipe = true;
        ++s;
        while (s < e && isSpaceOrTab(m_text[s]))
            ++s;
        if (s >= e)
            break;
    }
    // One column without a pipe, such as ":--", is too likely to be plain text to make a table;
    // "|---" is accepted.
    if (count == 1 && !pipe)
        return 0;
    return count;
}

namespace {

struct ListMarkerScan {
    int32_t length = 0;
    bool ordered = false;
    char16_t ch = 0;
};

// With interrupts set, the marker would cut into a paragraph and must meet more conditions:
// content behind it and, for an ordered list, the number 1. So a wrapped line of prose that begins
// with "14. " stays text. out is written on success only.
bool parseListMarker(const char16_t* text, int32_t pos, int32_t lineEnd, bool interrupts,
                     ListMarkerScan& out) {
    auto restBlank = [&](int32_t from) {
        for (int32_t i = from; i < lineEnd; ++i)
            if (!isSpaceOrTab(text[i]))
                return false;
        return true;
    };
    if (pos >= lineEnd)
        return false;
    const char16_t c = text[pos];
    if (c == u'*' || c == u'-' || c == u'+') {
        if (pos + 1 < lineEnd && !isSpaceOrTab(text[pos + 1]))
            return false;
        if (interrupts && restBlank(pos + 1))
            return false;
        out = {1, false, c};
        return true;
    }
    if (!isAsciiDigit(c))
        return false;
    int32_t j = pos;
    int32_t start = 0;
    // Nine digits keep start within 32 bits. With a tenth digit the loop stops on a digit instead
    // of '.' or ')', and the marker is rejected.
    while (j < lineEnd && isAsciiDigit(text[j]) && j - pos < 9) {
        start = start * 10 + (text[j] - u'0');
        ++j;
    }
    if (j >= lineEnd || (text[j] != u'.' && text[j] != u')'))
        return false;
    if (j + 1 < lineEnd && !isSpaceOrTab(text[j + 1]))
        return false;
    if (interrupts && (start != 1 || restBlank(j + 1)))
        return false;
    out = {j + 1 - pos, true, text[j]};
    return true;
}

} // namespace

// Tells processLine that a line ends an open table instead of adding a row. It uses the
// indentation from the last findFirstNonspace call and the stricter rules for interrupting: no
// type 7 HTML, and list markers need content.
bool MarkdownBlockParser::startsOtherBlock() {
    if (m_indent >= 4 || m_blank)
        return false;
    const int32_t p = m_firstNonspace;
    if (m_text[p] == u'>')
        return true;
    int32_t level = 0;
    if (scanAtxHeading(p, level) >= 0)
        return true;
    char16_t ch = 0;
    if (scanFenceOpen(p, ch) > 0)
        return true;
    if (scanHtmlBlockStart(p, false) > 0)
        return true;
    int32_t end = 0;
    if (scanThematicBreak(p, end))
        return true;
    ListMarkerScan marker;
    return parseListMarker(m_text, p, m_lineEnd, true, marker);
}

// ---------------------------------------------------------------- tree

MarkdownBlockParser::Node* MarkdownBlockParser::newNode(int kind, int32_t start) {
    // The pool holds pointers to nodes, so growing it does not move the nodes that the tree refers
    // to.
    if (m_poolUsed == m_pool.size())
        m_pool.push_back(std::make_unique<Node>());
    Node* n = m_pool[m_poolUsed++].get();
    n->reset(kind, start);
    return n;
}

// Closes the open blocks below node but leaves node itself as it is. Open blocks form a single
// path, so following the last child is enough.
void MarkdownBlockParser::closeOpenChain(Node* node) {
    while (!node->children.empty() && node->children.back()->open) {
        node = node->children.back();
        node->open = false;
    }
}

MarkdownBlockParser::Node* MarkdownBlockParser::tip() const {
    // Open blocks form one path from the root, and a block is only ever closed together with
    // the open blocks below it: the walk can resume at the last tip while that is still open.
    Node* n = m_tipHint && m_tipHint->open ? m_tipHint : m_root;
    while (!n->children.empty() && n->children.back()->open)
        n = n->children.back();
    m_tipHint = n;
    return n;
}

// Ends only grow here, so the order of calls does not matter. Blank lines are not reported, which
// keeps trailing ones out of a block's range.
void MarkdownBlockParser::touch(Node* node, int32_t end) {
    // The enclosing blocks take their ends from their children when the top-level block is
    // finished (propagateEnds), not on every line.
    if (end > node->end)
        node->end = end;
}

void MarkdownBlockParser::propagateEnds(Node* top) {
    // Breadth first: parents before children; walked backwards, children before parents.
    std::vector<Node*>& order = m_scratchNodes;
    order.clear();
    order.push_back(top);
    for (size_t i = 0; i < order.size(); ++i)
        order.insert(order.end(), order[i]->children.begin(), order[i]->children.end());
    // Stops at index 1: entry 0 is the top-level block, whose parent is the document, and the
    // document's end is not used.
    for (size_t i = order.size(); i-- > 1;) {
        Node* n = order[i];
        n->parent->end = std::max(n->parent->end, n->end);
    }
}

// Climbs from parent to the nearest block that may hold the kind, closing blocks on the way, and
// then closes what was open below it. A quote that follows a paragraph in a list item thus lands
// in the item. A negative spanStart means that the span begins at the current line. Returns null
// when the run has stopped.
MarkdownBlockParser::Node* MarkdownBlockParser::addChild(Node* parent, int kind, int32_t start,
                                                         int32_t spanStart) {
    while (!canContain(parent->kind, kind)) {
        closeOpenChain(parent);
        parent->open = false;
        parent = parent->parent;
    }
    closeOpenChain(parent);
    if (parent == m_root) {
        beginTopLevel(spanStart < 0 ? m_lineStart : spanStart);
        // Finishing the previous block can stop the run through stopAt or the piece limit. No node
        // exists for the new block then.
        if (m_stopped)
            return nullptr;
    }
    Node* n = newNode(kind, start);
    n->parent = parent;
    n->depth = parent->depth + 1;
    parent->children.push_back(n);
    if (parent == m_root)
        m_top = n;
    return n;
}

// The previous span ends where this one begins, so blank lines between two blocks belong to the
// first. With no previous block m_spanStart stays at the start of the run and blank lines in front
// are included: for "\n\nabc" the span starts at 0 and firstLine is 2. stopAt is asked at the
// start of the current line only, not for a table split off at an earlier line.
void MarkdownBlockParser::beginTopLevel(int32_t spanStart) {
    if (m_top) {
        finishTopLevel(spanStart);
        if (spanStart == m_lineStart && m_stopAt && m_stopAt(spanStart)) {
            m_stopped = true;
            m_stoppedAt = spanStart;
            return;
        }
        m_spanStart = spanStart;
    }
    m_topFirstLine = spanStart;
    // False for a table cut from the end of a paragraph: its header line was first read as part of
    // that paragraph.
    m_topFresh = spanStart == m_lineStart;
}

// Writes out the block in m_top. Ends must be propagated before emit copies them into output
// nodes. The nodes stay untouched until releaseFinished, so the rest of the current line can still
// use them.
void MarkdownBlockParser::finishTopLevel(int32_t spanEnd) {
    auto block = std::make_shared<AnalyzedBlock>();
    block->spanLength = spanEnd - m_spanStart;
    block->firstLine = m_topFirstLine - m_spanStart;
    block->freshStart = m_topFresh;
    // The index the block will get in m_blocks, which addJob records before the block is stored
    // there.
    m_emitBlock = uint32_t(m_blocks.size());
    BlockBuilder out(*block, m_spanStart);
    closeOpenChain(m_top);
    m_top->open = false;
    propagateEnds(m_top);
    const size_t jobs = m_jobs.size();
    emit(m_top, -1, out);
    // Counts blocks that have something to style and skips the others. With a limit of 3 the
    // fourth such block stops the run; it is still stored, so the spans reach up to its end.
    if ((!block->pieces.empty() || m_jobs.size() > jobs) && ++m_paintedBlocks > m_pieceLimit) {
        m_stopped = true;
        m_overLimit = true;
    }
    m_blocks.push_back(std::move(block));
    m_spanStarts.push_back(m_spanStart);
    m_top = nullptr;
    m_releaseCount = m_poolUsed;
}

// ---------------------------------------------------------------- one line

void MarkdownBlockParser::processLine(int32_t lineStart, int32_t lineEnd, int32_t next) {
    // lineEnd excludes the terminator and next is the start of the following line. The cursor
    // starts at column 0 and is moved by the three steps below; the indentation cache must be
    // dropped, as it belongs to the previous line.
    m_lineStart = lineStart;
    m_lineEnd = lineEnd;
    m_lineNext = next;
    m_offset = lineStart;
    m_column = 0;
    m_partialTab = false;
    m_lineDone = false;
    m_firstNonspaceKnown = false;

    // A blank line after a blank line meets the same open blocks, as long as every list item on
    // the way had content (an empty item takes a blank line only when it is indented enough):
    // it changes nothing, or adds an empty line to the code or HTML block it ends in. Saves the
    // walk over deeply nested blocks for every line of a run of blank lines.
    int32_t width = 0;
    bool blank = true;
    for (int32_t p = lineStart; p < lineEnd && blank; ++p) {
        blank = isSpaceOrTab(m_text[p]);
        // Width in columns, with tabs running to the next stop: a space and a tab make 1 + 3 = 4.
        // It is used for blank lines alone.
        width += m_text[p] == u'\t' ? kTabStop - width % kTabStop : 1;
    }
    if (!blank) {
        m_blankRun = {};
    } else if (m_blankRun.container && m_blankRun.container->open) {
        Node* const code = m_blankRun.container;
        if (code->kind != KCode && code->kind != KHtml)
            return;
        // Too little indentation for the items around it: the line's content is empty.
        if (width == 0 || width < m_blankRun.indent) {
            // Blanks beyond the indentation of the items are content of the code line, so such a
            // line takes the full walk below; here the stored line is empty.
            code->lines.push_back({lineEnd, lineEnd, next});
            return;
        }
    }

    // 1. Which open blocks does this line continue?
    Node* container = m_root;
    bool allMatched = true;
    bool emptyItem = false;
    int32_t itemIndent = 0;
    // Follows the open path downwards, and each block consumes its own prefix from the line. A
    // block that fails ends the walk but is not closed yet, because the line may still continue a
    // paragraph inside it without the prefixes.
    while (!container->children.empty() && container->children.back()->open) {
        Node* c = container->children.back();
        findFirstNonspace();
        const bool indented = m_indent >= 4;
        bool ok = true;
        if (c->kind == KListItem) {
            // An item without content can be closed by the next blank line, so the shortcut for
            // blank runs must not be used below it.
            emptyItem = emptyItem || c->children.empty();
            itemIndent += c->markerOffset + c->padding;
        } else if (c->kind == KFootnote) {
            itemIndent += 4;
        }
        switch (c->kind) {
        case KBlockQuote:
            if (!indented && peek(m_firstNonspace) == u'>') {
                c->markers.push_back({m_firstNonspace, m_firstNonspace + 1, BlockquoteMarker});
                touch(c, m_firstNonspace + 1);
                advanceOffset(m_indent + 1, true);
                // One column after '>' belongs to the marker. In ">\tx" the tab spans columns 1 to
                // 4; one column is taken and 2 remain as indentation.
                if (isSpaceOrTab(peek(m_offset)))
                    advanceOffset(1, true);
            } else {
                ok = false;
            }
            break;
        case KListItem:
            // The line must be indented as far as the item's text. A blank line also continues an
            // item that has content, but not an empty one, so an item that starts with nothing
            // ends at the next blank line unless that line is indented enough.
            if (m_indent >= c->markerOffset + c->padding)
                advanceOffset(c->markerOffset + c->padding, true);
            else if (m_blank && !c->children.empty())
                advanceOffset(m_firstNonspace - m_offset, false);
            else
                ok = false;
            break;
        case KFootnote:
            if (m_indent >= 4)
                advanceOffset(4, true);
            else if (m_blank)
                advanceOffset(m_firstNonspace - m_offset, false);
            else
                ok = false;
            break;
        case KCode:
            if (c->fenced) {
                if (!indented && isClosingFence(c)) {
                    int32_t e = m_firstNonspace;
                    while (e < m_lineEnd && m_text[e] == c->fenceChar)
                        ++e;
                    c->markers.push_back({m_firstNonspace, e, CodeFence});
                    touch(c, e);
                    // Closed here and not in step 3. The return keeps the fence line from being
                    // stored as code or opening a block of its own.
                    c->open = false;
                    return;
                }
                // Removes at most the indentation of the opening fence: if that was 2, a line with
                // 3 spaces keeps one. Fewer blanks are accepted.
                for (int32_t i = c->fenceOffset; i > 0 && isSpaceOrTab(peek(m_offset)); --i)
                    advanceOffset(1, true);
            } else if (m_indent >= 4) {
                advanceOffset(4, true);
            } else if (m_blank) {
                advanceOffset(m_firstNonspace - m_offset, false);
            } else {
                ok = false;
            }
            break;
        case KHtml:
            ok = !(c->htmlType >= 6 && m_blank);
            break;
        case KParagraph:
            ok = !m_blank;
            break;
        case KTable:
            ok = !m_blank && !startsOtherBlock();
            break;
        case KList:
            // The list itself asks for nothing; its item decides. If the item fails, the list
            // remains the container and can take the next item.
            break;
        default: // headings, rules and front matter never continue
            ok = false;
        }
        if (!ok) {
            allMatched = false;
            break;
        }
        container = c;
    }
    Node* const lastMatched = container;
    // True while the line could still be a continuation of the open paragraph. Four columns of
    // indentation then do not start code, and a lone inline tag does not start an HTML block.
    bool maybeLazy = tip()->kind == KParagraph;

    // 2. Which new blocks does it open?
    while (container->kind != KCode && container->kind != KHtml) {
        // Each round opens at most one nested level, so "> - # a" takes three rounds. Leaf blocks
        // end the loop.
        findFirstNonspace();
        const bool indented = m_indent >= 4;
        const int32_t fns = m_firstNonspace;
        const char16_t c = peek(fns);
        int32_t level = 0;
        int32_t end = 0;
        char16_t fenceChar = 0;
        int32_t found = 0;
        ListMarkerScan marker;
        // A new container goes below the container holding this line (a paragraph's parent).
        const bool canNest = (container->kind == KParagraph || container->kind == KTable
                                  ? container->parent->depth
                                  : container->depth) < kMaxNesting;
        // The first match wins, so the order of the tests matters: "---" below a paragraph is a
        // heading underline before it can be a rule, and "* * *" is a rule before it can be a list
        // item.
        if (!indented && c == u'>' && canNest) {
            advanceOffset(fns + 1 - m_offset, false);
            if (isSpaceOrTab(peek(m_offset)))
                advanceOffset(1, true);
            container = addChild(container, KBlockQuote, fns);
            if (!container)
                return;
            container->markers.push_back({fns, fns + 1, BlockquoteMarker});
            touch(container, fns + 1);
        } else if (!indented && (found = scanAtxHeading(fns, level)) >= 0) {
            container = addChild(container, KHeading, fns);
            if (!container)
                return;
            container->level = level;
            const int32_t markerEnd = found;
            int32_t cs = markerEnd;
            while (cs < m_lineEnd && isSpaceOrTab(m_text[cs]))
                ++cs;
            int32_t e = m_lineEnd;
            while (e > cs && isSpaceOrTab(m_text[e - 1]))
                --e;
            int32_t ce = e;
            int32_t k = e;
            while (k > cs && m_text[k - 1] == u'#')
                --k;
            container->markers.push_back({fns, markerEnd, HeadingMarker});
            // A closing run of '#' counts if a blank stands before it or nothing else precedes it.
            // "# a ##" has the title "a", while "# a#" keeps its '#'.
            if (k < e && (k == cs || isSpaceOrTab(m_text[k - 1]))) {
                container->markers.push_back({k, e, HeadingMarker});
                ce = k;
                while (ce > cs && isSpaceOrTab(m_text[ce - 1]))
                    --ce;
            }
            container->lines.push_back({cs, ce, ce});
            touch(container, std::max(e, markerEnd));
            m_lineDone = true;
        } else if (!indented && (found = scanFenceOpen(fns, fenceChar)) > 0) {
            container = addChild(container, KCode, fns);
            if (!container)
                return;
            container->fenced = true;
            container->fenceChar = fenceChar;
            container->fenceLength = found;
            container->fenceOffset = fns - m_offset;
            container->markers.push_back({fns, fns + found, CodeFence});
            int32_t ls = fns + found;
            while (ls < m_lineEnd && isSpaceOrTab(m_text[ls]))
                ++ls;
            int32_t le = ls;
            // The language ends at a blank or '{', so "```cpp{1}" gives "cpp".
            while (le < m_lineEnd && !isSpaceOrTab(m_text[le]) && m_text[le] != u'{')
                ++le;
            container->langStart = ls;
            container->langEnd = le;
            if (le > ls)
                container->markers.push_back({ls, le, CodeLang});
            int32_t e = m_lineEnd;
            while (e > fns && isSpaceOrTab(m_text[e - 1]))
                --e;
            touch(container, e);
            m_lineDone = true;
        } else if (!indented && (found = scanHtmlBlockStart(fns, container->kind != KParagraph &&
                                                                     !maybeLazy)) > 0) {
            container = addChild(container, KHtml, fns);
            if (!container)
                return;
            // m_lineDone stays false: step 3 stores this first line and checks whether it already
            // ends the block.
            container->htmlType = found;
        } else if (!indented && container->kind == KParagraph &&
                   (level = scanSetextUnderline(fns, end)) > 0) {
            // Link definitions are not heading text: a paragraph of nothing else stays a
            // paragraph and takes the underline as text.
            const size_t definitions =
                m_text[container->lines.front().start] == u'['
                    ? m_inlines.parseReferenceDefinitions(
                          container->lines.data(), container->lines.size(), -1, nullptr, nullptr)
                    : 0;
            // Leaves the loop without a new block, and step 3 appends the underline to the
            // paragraph.
            if (definitions >= container->lines.size())
                break;
            // The definitions were only counted here, without a builder. emitHeading uses this
            // count to write them out ahead of the heading.
            container->definitionLines = int32_t(definitions);
            container->kind = KHeading;
            container->setext = true;
            container->level = level;
            container->markers.push_back({fns, end, HeadingMarker});
            touch(container, end);
            m_lineDone = true;
        } else if (!indented && !(container->kind == KParagraph && !allMatched) &&
                   scanThematicBreak(fns, end)) {
            container = addChild(container, KRule, fns);
            if (!container)
                return;
            touch(container, end);
            m_lineDone = true;
        } else if (!indented && canNest && (found = scanFootnoteDefinition(fns)) > 0) {
            int32_t after = found;
            while (after < m_lineEnd && isSpaceOrTab(m_text[after]))
                ++after;
            container = addChild(container, KFootnote, fns);
            if (!container)
                return;
            container->markers.push_back({fns, found, FootnoteDefinition});
            touch(container, found);
            advanceOffset(after - m_offset, false);
        } else if ((!indented || container->kind == KList) && m_indent < 4 && canNest &&
                   parseListMarker(m_text, fns, m_lineEnd, container->kind == KParagraph, marker)) {
            advanceOffset(fns + marker.length - m_offset, false);
            const bool savedPartial = m_partialTab;
            const int32_t savedOffset = m_offset;
            const int32_t savedColumn = m_column;
            while (m_column - savedColumn <= 5 && isSpaceOrTab(peek(m_offset)))
                advanceOffset(1, true);
            const int32_t spaces = m_column - savedColumn;
            int32_t padding = 0;
            // One to four columns after the marker belong to the padding: "-   x" has 3, giving 1
            // + 3 = 4. With more, the text is indented code: for a '-' and 6 spaces the cursor is
            // rewound, padding becomes 2, and 5 columns remain for the next round. An item with no
            // text also gets one column.
            if (spaces >= 5 || spaces < 1 || m_offset >= m_lineEnd) {
                padding = marker.length + 1;
                m_offset = savedOffset;
                m_column = savedColumn;
                m_partialTab = savedPartial;
                if (spaces > 0)
                    advanceOffset(1, true);
            } else {
                padding = marker.length + spaces;
            }
            if (container->kind != KList || container->ordered != marker.ordered ||
                container->listChar != marker.ch) {
                container = addChild(container, KList, fns);
                if (!container)
                    return;
                container->ordered = marker.ordered;
                container->listChar = marker.ch;
            }
            // Needs no null check: the parent is a list, not the document, so no top-level block
            // is finished here. m_indent still holds the indentation in front of the marker.
            container = addChild(container, KListItem, fns);
            container->markerOffset = m_indent;
            container->padding = padding;
            container->markers.push_back({fns, fns + marker.length, ListMarker});
            touch(container, fns + marker.length);
        } else if (indented && !maybeLazy && !m_blank) {
            advanceOffset(4, true);
            container = addChild(container, KCode, m_offset);
            if (!container)
                return;
        } else if (!indented && container->kind == KParagraph &&
                   (found = scanDelimiterRow(fns)) > 0 &&
                   countTableCells(container->lines.back().start, container->lines.back().end) ==
                       found) {
            // The last paragraph line has as many cells as the delimiter row has columns, so it
            // becomes the header.
            Node* paragraph = container;
            const InlineLine header = paragraph->lines.back();
            int32_t e = m_lineEnd;
            while (e > fns && isSpaceOrTab(m_text[e - 1]))
                --e;
            const InlineLine delimiter{fns, e, m_lineNext};
            if (paragraph->lines.size() == 1) {
                paragraph->kind = KTable;
                container = paragraph;
            } else {
                // The lines before the header stay a paragraph of their own.
                const int32_t headerLine = paragraph->lines[paragraph->lines.size() - 2].next;
                // The paragraph must lose the header line before addChild runs, since addChild may
                // finish and emit it at once. Its end is set back directly because touch can only
                // raise it. For a top-level block the paragraph's span ends at headerLine, where
                // the table's begins.
                paragraph->lines.pop_back();
                paragraph->end = paragraph->lines.back().end;
                paragraph->open = false;
                Node* parent = paragraph->parent;
                container =
                    addChild(parent, KTable, header.start, parent == m_root ? headerLine : -1);
                if (!container)
                    return;
            }
            container->lines = {header, delimiter};
            container->start = header.start;
            touch(container, std::max(header.end, e));
            m_lineDone = true;
        } else {
            break;
        }
        if (container->kind == KCode || container->kind == KHtml || container->kind == KHeading ||
            container->kind == KRule || container->kind == KTable)
            break;
        // Behind a new container the text starts afresh and cannot continue the old paragraph, so
        // in ">     x" the text becomes indented code.
        maybeLazy = false;
    }

    // 3. Where does the rest of the line go?
    if (!m_lineDone && !allMatched && !m_blank && tip()->kind == KParagraph &&
        container == lastMatched) {
        // Lazy continuation: the line missed a prefix but opened nothing, and a paragraph is still
        // open at the bottom. After "> a", a line "b" joins the quoted paragraph, and the quote
        // stays open.
        Node* paragraph = tip();
        paragraph->lines.push_back({m_firstNonspace, m_lineEnd, m_lineNext});
        touch(paragraph, m_lineEnd);
        return;
    }
    // The line does not continue the blocks below the container, so they end here.
    closeOpenChain(container);
    if (blank) // the whole line, not only what follows the markers of the blocks it continues
        m_blankRun = {emptyItem ? nullptr : container, itemIndent};
    if (m_lineDone)
        return;
    switch (container->kind) {
    case KCode:
        // Starts at the cursor and not at the first non-blank, which keeps indentation that is
        // part of the code. Blank lines are stored too, since code may follow them.
        container->lines.push_back({m_offset, m_lineEnd, m_lineNext});
        if (!m_blank) {
            container->lastNonBlank = int32_t(container->lines.size() - 1);
            touch(container, m_lineEnd);
        }
        break;
    case KHtml:
        container->lines.push_back({m_offset, m_lineEnd, m_lineNext});
        if (!m_blank)
            touch(container, m_lineEnd);
        if (container->htmlType <= 5 && htmlBlockEnds(container->htmlType, m_offset, m_lineEnd))
            container->open = false;
        break;
    case KParagraph:
    case KTable:
        if (!m_blank) {
            container->lines.push_back({m_firstNonspace, m_lineEnd, m_lineNext});
            touch(container, m_lineEnd);
        }
        break;
    case KHeading:
    case KRule:
    case KMetadata:
        break;
    default:
        if (!m_blank) {
            // If the container is a list whose item did not match, addChild climbs out of it, so
            // plain text after a blank line ends the list.
            Node* paragraph = addChild(container, KParagraph, m_firstNonspace);
            if (!paragraph)
                return;
            paragraph->lines.push_back({m_firstNonspace, m_lineEnd, m_lineNext});
            touch(paragraph, m_lineEnd);
        }
    }
}

// ---------------------------------------------------------------- output

void MarkdownBlockParser::addJob(int32_t parent, const InlineLine* lines, size_t count) {
    if (count == 0)
        return;
    // The lines are copied into m_jobLines because the node that holds them will be recycled. A
    // job names its slice by index, which stays valid while the vector grows.
    m_jobs.push_back({m_emitBlock, parent, uint32_t(m_jobLines.size()), uint32_t(count)});
    m_jobLines.insert(m_jobLines.end(), lines, lines + count);
}

// Writes a node and then its children, since a child needs the id of its parent; -1 marks the top
// level. Text that needs inline parsing is queued through addJob, other content is added as pieces
// or leaves.
void MarkdownBlockParser::emit(Node* n, int32_t parent, BlockBuilder& out) {
    switch (n->kind) {
    case KBlockQuote: {
        const int32_t id = out.addNode(BlockQuote, n->start, n->end, parent);
        for (const auto& m : n->markers)
            out.addLeaf(m.type, m.start, m.end, id);
        for (Node* c : n->children)
            emit(c, id, out);
        break;
    }
    case KList: {
        const int32_t id = out.addNode(List, n->start, n->end, parent);
        for (Node* c : n->children)
            emit(c, id, out);
        break;
    }
    case KListItem: {
        Node* first = n->children.empty() ? nullptr : n->children.front();
        bool task = false;
        bool checked = false;
        int32_t ts = 0;
        if (first && first->kind == KParagraph && !first->lines.empty()) {
            const InlineLine& l = first->lines.front();
            ts = l.start;
            // Accepts "[ ]", "[x]" or "[X]" at the start of the item's first paragraph, followed
            // by a blank or the line end; "[x]y" is ordinary text.
            if (l.end - ts >= 3 && m_text[ts] == u'[' && m_text[ts + 2] == u']' &&
                (m_text[ts + 1] == u' ' || m_text[ts + 1] == u'x' || m_text[ts + 1] == u'X') &&
                (ts + 3 == l.end || isSpaceOrTab(m_text[ts + 3]))) {
                task = true;
                checked = m_text[ts + 1] != u' ';
            }
        }
        int32_t meta = -1;
        if (task) {
            NodeMeta m;
            m.task = true;
            m.checked = checked;
            meta = out.addMeta(m);
        }
        const int32_t id = out.addNode(ListItem, n->start, n->end, parent, meta);
        for (const auto& m : n->markers)
            out.addLeaf(m.type, m.start, m.end, id);
        if (task) {
            NodeMeta m;
            m.task = true;
            m.checked = checked;
            const int32_t marker = out.addNode(TaskListMarker, ts, ts + 3, id, out.addMeta(m));
            out.addPiece(ts, ts + 3, marker);
            // The item's metadata was created before the marker node existed, so the link to the
            // checkbox is filled in afterwards.
            out.block().metas[size_t(meta)].taskMarker = marker;
            // Takes the checkbox out of the paragraph text so that it is not parsed again as
            // inline content. If nothing is left on the line it is removed, and a paragraph
            // without lines writes no node.
            InlineLine& l = first->lines.front();
            l.start = ts + 3;
            while (l.start < l.end && isSpaceOrTab(m_text[l.start]))
                ++l.start;
            if (l.start >= l.end)
                first->lines.erase(first->lines.begin());
        }
        for (Node* c : n->children)
            emit(c, id, out);
        break;
    }
    case KFootnote: {
        const int32_t id = out.addNode(FootnoteDefinition, n->start, n->end, parent);
        for (const auto& m : n->markers)
            out.addPiece(m.start, m.end, id);
        for (Node* c : n->children)
            emit(c, id, out);
        break;
    }
    case KParagraph:
        emitParagraph(n, parent, out);
        break;
    case KHeading:
        emitHeading(n, parent, out);
        break;
    case KRule:
        out.addLeaf(Rule, n->start, n->end, parent);
        break;
    case KCode:
        emitCode(n, parent, out);
        break;
    case KHtml: {
        // The first stored line can begin before the '<', as it includes the indentation in front
        // of it.
        const int32_t start = n->lines.empty() ? n->start : std::min(n->start, n->lines[0].start);
        const int32_t id = out.addNode(HtmlBlock, start, n->end, parent);
        size_t count = n->lines.size();
        while (count > 0 && n->lines[count - 1].start >= n->lines[count - 1].end)
            --count;
        if (count == 0)
            break;
        const int32_t html = out.addNode(Html, n->lines.front().start, n->lines[count - 1].end, id);
        for (size_t i = 0; i < count; ++i) {
            const InlineLine& l = n->lines[i];
            // Pieces run up to the next line's start, so they include the line breaks inside the
            // block but not the one after it. Prefixes of enclosing containers lie between the
            // pieces and are left out.
            out.addPiece(l.start, i + 1 < count ? l.next : l.end, html);
        }
        break;
    }
    case KTable:
        emitTable(n, parent, out);
        break;
    case KMetadata: {
        const int32_t id = out.addNode(MetadataBlock, n->start, n->end, parent);
        for (const auto& m : n->markers)
            out.addLeaf(m.type, m.start, m.end, id);
        const InlineLine& content = n->lines.front();
        if (content.end > content.start)
            out.addLeaf(MetadataBlockContent, content.start, content.end, id);
        break;
    }
    default:
        break;
    }
}

void MarkdownBlockParser::emitParagraph(Node* n, int32_t parent, BlockBuilder& out) {
    if (n->lines.empty())
        return;
    size_t skip = 0;
    if (m_text[n->lines.front().start] == u'[')
        skip = m_inlines.parseReferenceDefinitions(n->lines.data(), n->lines.size(), parent, &out,
                                                   &out.block().referenceLabels);
    // A paragraph of nothing but link definitions leaves no paragraph node; otherwise the node
    // starts at the first line after them.
    if (skip >= n->lines.size())
        return;
    const int32_t id = out.addNode(Paragraph, n->lines[skip].start, n->lines.back().end, parent);
    addJob(id, n->lines.data() + skip, n->lines.size() - skip);
}

void MarkdownBlockParser::emitHeading(Node* n, int32_t parent, BlockBuilder& out) {
    // Relies on the heading types being consecutive: level 3 gives H1 + 2.
    const auto type = uint8_t(H1 + n->level - 1);
    if (n->setext) {
        const auto skip = size_t(n->definitionLines);
        if (skip > 0)
            m_inlines.parseReferenceDefinitions(n->lines.data(), skip, parent, &out,
                                                &out.block().referenceLabels);
        if (n->lines.size() <= skip)
            return;
        const InlineLine* first = n->lines.data() + skip;
        const int32_t id = out.addNode(type, first->start, n->end, parent);
        for (const auto& m : n->markers)
            out.addLeaf(m.type, m.start, m.end, id);
        out.addHeading(n->level, first->start, n->lines.back().end);
        addJob(id, first, n->lines.size() - skip);
        return;
    }
    const int32_t id = out.addNode(type, n->start, n->end, parent);
    for (const auto& m : n->markers)
        out.addLeaf(m.type, m.start, m.end, id);
    InlineLine content = n->lines.front();
    // "# Title {#id .class}": the attribute block is not part of the title.
    if (content.end > content.start && m_text[content.end - 1] == u'}') {
        // Searches back to the last '{'. The attribute block counts if it opens the title or
        // follows a blank, and if parsing it ends exactly at the end of the line; otherwise the
        // braces remain title text.
        int32_t brace = content.end - 1;
        while (brace > content.start && m_text[brace] != u'{')
            --brace;
        if (m_text[brace] == u'{' && (brace == content.start || isSpaceOrTab(m_text[brace - 1])) &&
            m_inlines.parseAttributeBlock(brace, content.end, id, out) == content.end) {
            content.end = brace;
            while (content.end > content.start && isSpaceOrTab(m_text[content.end - 1]))
                --content.end;
            content.next = content.end;
        }
    }
    // An empty heading is still recorded, but it has no text to queue.
    out.addHeading(n->level, content.start, content.end);
    if (content.end > content.start)
        addJob(id, &content, 1);
}

void MarkdownBlockParser::emitCode(Node* n, int32_t parent, BlockBuilder& out) {
    int32_t meta = -1;
    if (n->fenced) {
        NodeMeta m;
        m.codeBlock = true;
        if (n->langEnd > n->langStart) {
            m.hasLang = true;
            m.lang = utf16ToUtf8(m_text + n->langStart, size_t(n->langEnd - n->langStart));
        }
        meta = out.addMeta(std::move(m));
    }
    size_t count = n->lines.size();
    // Drops trailing blank lines from indented code: with "x" and two blank lines, lastNonBlank is
    // 0 and count is 1. Fenced code keeps its blank lines, as the fence marks where it ends.
    if (!n->fenced)
        count = size_t(n->lastNonBlank + 1);
    const int32_t start = n->fenced || count == 0 ? n->start : n->lines.front().start;
    const int32_t id = out.addNode(CodeBlock, start, n->end, parent, meta);
    for (const auto& m : n->markers)
        out.addLeaf(m.type, m.start, m.end, id);
    if (count == 0)
        return;
    const int32_t content =
        out.addNode(CodeBlockContent, n->lines.front().start,
                    std::max(n->lines[count - 1].end, n->lines.front().start), id);
    for (size_t i = 0; i < count; ++i) {
        const InlineLine& l = n->lines[i];
        out.addPiece(l.start, i + 1 < count ? l.next : l.end, content);
    }
}

void MarkdownBlockParser::emitTable(Node* n, int32_t parent, BlockBuilder& out) {
    const int32_t id = out.addNode(Table, n->start, n->end, parent);
    const InlineLine& header = n->lines.front();
    const int32_t head = out.addNode(TableHead, header.start, header.end, id);
    emitRowCells(header, head, out);
    // Skips the header and the delimiter row; the latter gets no node of its own.
    for (size_t i = 2; i < n->lines.size(); ++i) {
        const InlineLine& row = n->lines[i];
        const int32_t r = out.addNode(TableRow, row.start, row.end, id);
        emitRowCells(row, r, out);
    }
}

// Splits a row by the same pipe and backslash rules as countTableCells, but blank cells get no
// node. Rows are not compared with the header, so they may have more or fewer cells.
void MarkdownBlockParser::emitRowCells(const InlineLine& row, int32_t parent, BlockBuilder& out) {
    int32_t s = row.start;
    int32_t e = row.end;
    while (e > s && isSpaceOrTab(m_text[e - 1]))
        --e;
    if (s < e && m_text[s] == u'|')
        ++s;
    while (s <= e) {
        int32_t j = s;
        while (j < e && m_text[j] != u'|')
            j += (m_text[j] == u'\\' && j + 1 < e) ? 2 : 1;
        int32_t cs = s;
        int32_t ce = std::min(j, e);
        while (cs < ce && isSpaceOrTab(m_text[cs]))
            ++cs;
        while (ce > cs && isSpaceOrTab(m_text[ce - 1]))
            --ce;
        if (ce > cs) {
            const int32_t cell = out.addNode(TableCell, cs, ce, parent);
            const InlineLine line{cs, ce, ce};
            addJob(cell, &line, 1);
        }
        if (j >= e)
            break;
        s = j + 1;
    }
}

} // namespace corelib::md
