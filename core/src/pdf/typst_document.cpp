#include "pdf/typst_document.h"

#include "pdf/code_highlight.h"

#include "markdown/cjk_text.h"
#include "markdown/markdown_html_renderer.h"
#include "markdown/parse_arena.h"
#include "notes/utf8.h"
#include "pdf/latex_to_typst.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string_view>

namespace corelib::pdf {

namespace {

std::string literal(cmark_node* node) {
    const char* text = cmark_node_get_literal(node);
    return text ? std::string(text) : std::string();
}

std::string_view typeName(cmark_node* node) {
    const char* name = cmark_node_get_type_string(node);
    return name ? std::string_view(name) : std::string_view();
}

// The label a footnote reference points to, or a definition's own. cmark-gfm keeps it out of
// reach of its calls (a reference's literal is its ordinal, a definition's is empty); its
// CommonMark output writes it as "[^label]" and as "[^label]:" on a definition's first line.
std::string footnoteLabel(cmark_node* node) {
    cmark_mem* mem = cmark_get_default_mem_allocator();
    char* rendered = cmark_render_commonmark_with_mem(node, CMARK_OPT_DEFAULT, 0, mem);
    std::string_view text = rendered ? std::string_view(rendered) : std::string_view();
    text = text.substr(0, text.find('\n'));
    const std::string_view end =
        cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_DEFINITION ? "]:" : "]";
    std::string label;
    if (text.size() >= 2 + end.size() && text.substr(0, 2) == "[^" &&
        text.substr(text.size() - end.size()) == end)
        label = text.substr(2, text.size() - 2 - end.size());
    mem->free(rendered);
    return label;
}

constexpr std::string_view kZeroWidthSpace = "\u200B";
// The sizes the preamble sets for text and code, in points.
constexpr double kTextPt = 10.5;
constexpr double kCodePt = 9.0;
// How often the conversion calls its checkpoint, in units of work (a character, a node).
constexpr size_t kCheckEvery = 16 * 1024;

enum class Face { text, code };

// Where a line may break whatever stands around: spaces, and beside CJK characters.
bool breaksHere(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x200B || c == 0x3000 ||
           md::isSpacelessCjk(c);
}

// Characters that stand on their own (Latin, Greek, Cyrillic, punctuation, symbols): a break
// between two of them parts no letter from its marks and no joined letters of a script.
bool standsAlone(char32_t c) {
    return (c >= 0x21 && c <= 0x7E) || (c >= 0xA0 && c <= 0x2FF) || (c >= 0x370 && c <= 0x482) ||
           (c >= 0x48A && c <= 0x52F) || (c >= 0x1E00 && c <= 0x1FFF) ||
           (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
           (c >= 0x2070 && c <= 0x20CF) || (c >= 0x2100 && c <= 0x2BFF) ||
           (c >= 0x2E00 && c <= 0x2E7F);
}

// At most how wide a character is set, in ems (a chosen font may be wider than the default).
double widthEm(char32_t c, Face face) {
    if (face == Face::code)
        return c < 0x80 ? 0.61 : 1.0;
    return c < 0x250 ? 1.0 : 1.2;
}

// Dashes and ellipses that CJK text sets in its own face, full width.
bool isCjkDash(char32_t c) {
    return c == 0x2014 || c == 0x2015 || c == 0x2026 || c == 0x2E3A || c == 0x2E3B;
}

bool isSafeLink(std::string_view url) {
    auto starts = [&](std::string_view prefix) {
        if (url.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i])
                return false;
        return true;
    };
    return starts("http://") || starts("https://") || starts("mailto:");
}

// A code language name as the typesetter's highlighter knows them; anything else none.
std::string codeLanguage(std::string_view info) {
    const size_t end = info.find_first_of(" \t{");
    std::string lang(info.substr(0, end));
    if (lang.empty() || lang.size() > 32)
        return {};
    for (const char c : lang)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("+#-_.", c))
            return {};
    return lang;
}

// One level deeper for as long as it lives.
class Deeper {
public:
    explicit Deeper(int& depth) : m_depth(++depth) {}
    ~Deeper() { --m_depth; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;

private:
    int& m_depth;
};

class Writer {
public:
    explicit Writer(const TypstDocumentOptions& options)
        : m_options(options),
          m_lineWidthPt((options.pageWidthMm - 2.0 * options.marginMm) * 72.0 / 25.4) {}

    // The writer recurses once per level of nesting. Block quotes and lists deeper than this are
    // written at this depth, their paragraphs one after another; emphasis, links and
    // strikethrough deeper than kMaxInlineDepth keep only their text. A note of any depth then
    // neither runs the stack out nor hands the typesetter more nesting than it lays out quickly.
    static constexpr int kMaxBlockDepth = 16;
    static constexpr int kMaxInlineDepth = 16;

    // Footnotes are numbered by their label in the order they are first referenced.
    void numberFootnotes(cmark_node* document) {
        cmark_iter* iter = cmark_iter_new(document);
        const std::unique_ptr<cmark_iter, void (*)(cmark_iter*)> owned(iter, &cmark_iter_free);
        for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            progress(1);
            cmark_node* n = cmark_iter_get_node(iter);
            if (event == CMARK_EVENT_ENTER && cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_REFERENCE)
                m_footnoteNumbers.emplace(footnoteLabel(n), int(m_footnoteNumbers.size()) + 1);
        }
    }

    std::string blocks(cmark_node* parent) {
        std::string out;
        for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
            progress(16);
            out += block(n);
        }
        return out;
    }

    std::string footnotes() {
        if (m_footnotes.empty())
            return {};
        std::string out = "#line(length: 30%, stroke: 0.5pt + luma(160))\n#set text(size: 0.85em)\n";
        for (const auto& [number, body] : m_footnotes)
            out += "#super[#\"" + std::to_string(number) + "\"] " + body + "\n\n";
        return out;
    }

    std::vector<std::string> warnings;

private:
    // A fenced code block, coloured by our own highlighter where it knows the language; never
    // through the typesetter's, whose start costs seconds.
    std::string codeBlock(const std::string& lang, const std::string& code) {
        // Inside the block's inset and its line numbers.
        const Within within(*this, m_lineWidthPt - 16 - (m_options.codeLineNumbers ? 2.6 * kCodePt : 0),
                            m_fontPt);
        auto lines = highlightCode(lang, code);
        if (!lines) {
            const std::vector<std::string> pieces = breakable(code, Face::code);
            if (pieces.size() == 1)
                return "#raw(" + typstString(pieces.front()) + ", block: true)\n\n";
            // A run too long for one paragraph, which a raw block cannot part: line by line as
            // highlighted code is written.
            lines.emplace();
            for (size_t at = 0; at <= code.size();) {
                const size_t end = std::min(code.find('\n', at), code.size());
                lines->push_back({CodeToken{CodeTokenKind::plain, code.substr(at, end - at)}});
                at = end + 1;
            }
        }
        std::string out = std::string("#tulmcode(") + (m_options.codeLineNumbers ? "true" : "false");
        for (const auto& line : *lines) {
            startLine();
            out += ", [";
            for (const CodeToken& token : line) {
                const char* fill = nullptr;
                switch (token.kind) {
                case CodeTokenKind::plain: break;
                case CodeTokenKind::keyword: fill = "tulmkeyword"; break;
                case CodeTokenKind::string: fill = "tulmstring"; break;
                case CodeTokenKind::comment: fill = "tulmcomment"; break;
                case CodeTokenKind::number: fill = "tulmnumber"; break;
                case CodeTokenKind::function: fill = "tulmfunction"; break;
                }
                out += fill ? items(token.text, Face::code, "#text(fill: " + std::string(fill) + ", raw(", "))")
                            : items(token.text, Face::code, "#raw(", ")");
            }
            out += "]";
        }
        return out + ")\n\n";
    }

    std::string block(cmark_node* node) {
        startLine();
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
            return inlines(node) + "\n\n";
        case CMARK_NODE_HEADING: {
            // The typesetter's heading sizes, and room for a number before the text.
            const int level = cmark_node_get_heading_level(node);
            const double size = kTextPt * (level == 1 ? 1.4 : level == 2 ? 1.2 : 1.0);
            const Within within(*this, m_lineWidthPt - (m_options.headingNumbering ? 5 * size : 0),
                                size);
            return "#heading(level: " + std::to_string(level) + ")[" + inlines(node) + "]\n\n";
        }
        case CMARK_NODE_CODE_BLOCK: {
            const std::string lang = codeLanguage(cmark_node_get_fence_info(node)
                                                      ? cmark_node_get_fence_info(node)
                                                      : "");
            std::string code = literal(node);
            if (!code.empty() && code.back() == '\n')
                code.pop_back();
            if (lang == "math" || lang == "latex" || lang == "tex")
                return mathItem(code, true) + "\n\n";
            return codeBlock(lang, code);
        }
        case CMARK_NODE_BLOCK_QUOTE: {
            if (m_blockDepth >= kMaxBlockDepth)
                return flatBlocks(node);
            const Deeper deeper(m_blockDepth);
            const Within within(*this, m_lineWidthPt - 2 * kTextPt, m_fontPt);
            return "#quote(block: true)[" + blocks(node) + "]\n\n";
        }
        case CMARK_NODE_LIST: {
            if (m_blockDepth >= kMaxBlockDepth)
                return flatBlocks(node);
            const Deeper deeper(m_blockDepth);
            return list(node) + "\n\n";
        }
        case CMARK_NODE_THEMATIC_BREAK:
            return "#line(length: 100%, stroke: 0.5pt + luma(160))\n\n";
        case CMARK_NODE_HTML_BLOCK: {
            // Shown as the text it is, as the preview does.
            std::string text = literal(node);
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            return codeBlock({}, text);
        }
        case CMARK_NODE_FOOTNOTE_DEFINITION: {
            // One that nothing refers to is left out.
            const auto numbered = m_footnoteNumbers.find(footnoteLabel(node));
            if (numbered == m_footnoteNumbers.end() || m_footnotes.count(numbered->second))
                return {};
            const int number = numbered->second;
            if (m_blockDepth >= kMaxBlockDepth) {
                m_footnotes[number] = flatBlocks(node);
                return {};
            }
            const Deeper deeper(m_blockDepth);
            m_footnotes[number] = blocks(node);
            return {};
        }
        default:
            break;
        }
        if (typeName(node) == "table")
            return table(node) + "\n\n";
        // Anything else keeps its text.
        return inlines(node) + "\n\n";
    }

    // The leaf blocks below `node` (paragraphs, headings, code, tables, rules) one after
    // another, found by walking the tree without recursion.
    std::string flatBlocks(cmark_node* node) {
        std::string out;
        cmark_iter* iter = cmark_iter_new(node);
        const std::unique_ptr<cmark_iter, void (*)(cmark_iter*)> owned(iter, &cmark_iter_free);
        for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            progress(1);
            cmark_node* n = cmark_iter_get_node(iter);
            if (event != CMARK_EVENT_ENTER || n == node)
                continue;
            switch (cmark_node_get_type(n)) {
            case CMARK_NODE_PARAGRAPH:
            case CMARK_NODE_HEADING:
            case CMARK_NODE_CODE_BLOCK:
            case CMARK_NODE_HTML_BLOCK:
            case CMARK_NODE_THEMATIC_BREAK:
                out += block(n);
                break;
            default:
                if (typeName(n) == "table")
                    out += block(n);
                break;
            }
        }
        return out;
    }

    // The text below an inline node, found without recursion.
    std::string flatText(cmark_node* node) {
        std::string run;
        cmark_iter* iter = cmark_iter_new(node);
        const std::unique_ptr<cmark_iter, void (*)(cmark_iter*)> owned(iter, &cmark_iter_free);
        for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            progress(1);
            cmark_node* n = cmark_iter_get_node(iter);
            if (event != CMARK_EVENT_ENTER)
                continue;
            switch (cmark_node_get_type(n)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE:
            case CMARK_NODE_HTML_INLINE:
                run += literal(n);
                break;
            case CMARK_NODE_SOFTBREAK:
                if (!md::MarkdownHtmlRenderer::softBreakJoins(n))
                    run += '\n';
                break;
            case CMARK_NODE_LINEBREAK:
                run += '\n';
                break;
            default:
                break;
            }
        }
        return textRun(run);
    }

    std::string list(cmark_node* node) {
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        const bool tight = cmark_node_get_list_tight(node);
        bool tasks = false;
        for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item))
            tasks = tasks || typeName(item) == "tasklist";
        // A bullet list with tasks: each task's box stands where its bullet would, drawn, so no
        // font has to have the glyph. A numbered task keeps its number, the box after it.
        const bool boxed = tasks && !ordered;
        std::string out =
            boxed     ? std::string("#tulmtasks(")
            : ordered ? "#enum(start: " + std::to_string(cmark_node_get_list_start(node)) + ", "
                      : std::string("#list(");
        out += tight ? "tight: true" : "tight: false";
        // Items stand past their markers: a bullet or a box, or a number as wide as the
        // largest with its dot, and a gap.
        double markerEm = 1.5;
        if (ordered) {
            int items = 0;
            for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item))
                ++items;
            const std::string last = std::to_string(int64_t(cmark_node_get_list_start(node)) + items);
            markerEm = 0.5 * double(last.size() + 1) + 0.5;
        }
        const Within within(*this, m_lineWidthPt - markerEm * kTextPt, m_fontPt);
        for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
            startLine();
            std::string marker = "[•]";
            std::string body;
            if (typeName(item) == "tasklist") {
                const std::string box =
                    std::string("tulmbox(") +
                    (cmark_gfm_extensions_get_tasklist_item_checked(item) ? "true" : "false") + ")";
                if (boxed)
                    marker = box;
                else
                    body = "#" + box + "#h(0.4em)";
            }
            for (cmark_node* child = cmark_node_first_child(item); child;
                 child = cmark_node_next(child)) {
                // A tight item's paragraphs run on; a loose one keeps its breaks.
                if (tight && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH)
                    body += inlines(child) + (cmark_node_next(child) ? "\n" : "");
                else
                    body += block(child);
            }
            out += boxed ? ", (" + marker + ", [" + body + "])" : ", [" + body + "]";
        }
        return out + ")";
    }

    std::string table(cmark_node* node) {
        const int columns = std::max<int>(1, cmark_gfm_extensions_get_table_columns(node));
        std::string out = "#table(columns: " + std::to_string(columns) +
                          ", stroke: 0.5pt + luma(180), inset: 6pt";
        // Each column as its delimiter row says (":--:" centre, "--:" right).
        if (const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node)) {
            out += ", align: (";
            for (int column = 0; column < columns; ++column) {
                const uint8_t a = alignments[column];
                out += a == 'r' ? "right" : a == 'c' ? "center" : "left";
                out += column + 1 < columns || columns == 1 ? ", " : "";
            }
            out += ")";
        }
        for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
            const bool header = typeName(row) == "table_header";
            int cells = 0;
            for (cmark_node* cell = cmark_node_first_child(row); cell && cells < columns;
                 cell = cmark_node_next(cell), ++cells) {
                // A column gets at least its share of the width, less its inset.
                const Within within(*this, m_lineWidthPt / columns - 13, m_fontPt);
                const std::string content = inlines(cell);
                out += header ? ", [#strong[" + content + "]]" : ", [" + content + "]";
            }
            for (; cells < columns; ++cells)
                out += ", []";
        }
        return out + ")";
    }

    std::string mathItem(const std::string& source, bool display) {
        if (m_options.renderMath) {
            if (const auto math = latexToTypstMath(source))
                return display ? "$ " + *math + " $" : "$" + *math + "$";
            warnings.push_back("Formula printed as its source: " + source);
        }
        startLine();
        if (display)
            return codeBlock({}, "$$" + source + "$$");
        return items("$" + source + "$", Face::code, "#raw(", ")");
    }

    // A run of plain text with its formulas.
    std::string textRun(const std::string& text) {
        std::string out;
        std::string plain;
        auto flush = [&] {
            if (plain.empty())
                return;
            std::replace(plain.begin(), plain.end(), '\n', ' ');
            out += prose(plain);
            plain.clear();
        };
        // Openers before these close nowhere: a long run of them is not searched again and again.
        size_t noInlineBefore = 0;
        size_t noDisplayBefore = 0;
        size_t i = 0;
        while (i < text.size()) {
            progress(1);
            if (text[i] == '$') {
                const bool display = i + 1 < text.size() && text[i + 1] == '$';
                size_t& noneBefore = display ? noDisplayBefore : noInlineBefore;
                size_t close = std::string::npos;
                if (i >= noneBefore) {
                    size_t scanned = 0;
                    close = md::MarkdownHtmlRenderer::mathSpanClose(text, i, display, &scanned);
                    if (close == std::string::npos)
                        noneBefore = scanned;
                }
                if (close != std::string::npos) {
                    flush();
                    const size_t width = display ? 2 : 1;
                    out += mathItem(text.substr(i + width, close - i - width), display);
                    i = close + width;
                    continue;
                }
                plain.append(text, i, display ? 2 : 1);
                i += display ? 2 : 1;
                continue;
            }
            plain.push_back(text[i]);
            ++i;
        }
        flush();
        return out;
    }

    std::string inlines(cmark_node* parent) {
        std::string out;
        std::string run;
        auto flush = [&] {
            out += textRun(run);
            run.clear();
        };
        for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
            progress(16);
            const cmark_node_type type = cmark_node_get_type(n);
            if (type == CMARK_NODE_TEXT) {
                run += literal(n);
                continue;
            }
            if (type == CMARK_NODE_SOFTBREAK) {
                // A "$$" formula may run over lines. Lines of CJK text join without a space.
                if (!md::MarkdownHtmlRenderer::softBreakJoins(n))
                    run += '\n';
                continue;
            }
            flush();
            out += inlineNode(n);
        }
        flush();
        return out;
    }

    std::string inlineNode(cmark_node* node) {
        // An image's own children (its description) are not written.
        if (cmark_node_get_type(node) != CMARK_NODE_IMAGE && cmark_node_first_child(node) &&
            m_inlineDepth >= kMaxInlineDepth)
            return flatText(node);
        const Deeper deeper(m_inlineDepth);
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_LINEBREAK:
            startLine();
            return "#linebreak()";
        case CMARK_NODE_CODE:
            return items(literal(node), Face::code, "#raw(", ")");
        case CMARK_NODE_HTML_INLINE:
            return prose(literal(node));
        case CMARK_NODE_EMPH:
            return "#emph[" + inlines(node) + "]";
        case CMARK_NODE_STRONG:
            return "#strong[" + inlines(node) + "]";
        case CMARK_NODE_LINK: {
            const char* url = cmark_node_get_url(node);
            const std::string content = inlines(node);
            if (url && isSafeLink(url))
                return "#link(" + typstString(url) + ")[" + content + "]";
            return content;
        }
        case CMARK_NODE_IMAGE:
            return image(node);
        case CMARK_NODE_FOOTNOTE_REFERENCE: {
            const auto numbered = m_footnoteNumbers.find(footnoteLabel(node));
            if (numbered == m_footnoteNumbers.end())
                return {};
            return "#super[#\"" + std::to_string(numbered->second) + "\"]";
        }
        default:
            break;
        }
        if (typeName(node) == "strikethrough")
            return "#strike[" + inlines(node) + "]";
        return inlines(node);
    }

    std::string image(cmark_node* node) {
        const char* urlText = cmark_node_get_url(node);
        const std::string url = urlText ? urlText : "";
        std::string warning;
        std::optional<TypstImage> found;
        if (m_options.image)
            found = m_options.image(url, warning);
        else
            warning = "Image left out: " + url;
        if (!found) {
            warnings.push_back(warning);
            return {};
        }
        startLine();
        // Never wider than the text; small images keep their size (at 96 pixels an inch).
        const double textWidthPt =
            (m_options.pageWidthMm - 2.0 * m_options.marginMm) * 72.0 / 25.4;
        const double naturalPt = found->widthPx * 0.75;
        const std::string width = found->widthPx > 0 && naturalPt < textWidthPt
                                      ? std::to_string(int(naturalPt)) + "pt"
                                      : std::string("100%");
        return "#box(image(" + typstString(found->path) + ", width: " + width + "))";
    }

    // Calls the checkpoint after every kCheckEvery units of work.
    void progress(size_t units) {
        m_work += units;
        if (m_work < kCheckEvery)
            return;
        m_work = 0;
        if (m_options.checkpoint)
            m_options.checkpoint();
    }

    // A line of text begins: no run is open.
    void startLine() {
        m_runPt = 0;
        m_runLength = 0;
        m_afterCjk = false;
    }

    // The room of a line and the text size inside a quote, list, code block, table cell or
    // heading, for as long as it lives.
    class Within {
    public:
        Within(Writer& writer, double lineWidthPt, double fontPt)
            : m_writer(writer), m_lineWidthPt(writer.m_lineWidthPt), m_fontPt(writer.m_fontPt) {
            // Never narrower than a few characters: the estimate is a cautious one.
            writer.m_lineWidthPt = std::max(lineWidthPt, 3 * kTextPt);
            writer.m_fontPt = fontPt;
            writer.startLine();
        }
        ~Within() {
            m_writer.m_lineWidthPt = m_lineWidthPt;
            m_writer.m_fontPt = m_fontPt;
            m_writer.startLine();
        }
        Within(const Within&) = delete;
        Within& operator=(const Within&) = delete;

    private:
        Writer& m_writer;
        double m_lineWidthPt;
        double m_fontPt;
    };

    // `text` cut where it goes on in a new paragraph, with a zero-width space between any two
    // characters that stand alone once the run they are in, with no place to break, would be
    // wider than the line: it then breaks at the line's end, wherever that falls.
    std::vector<std::string> breakable(std::string_view text, Face face) {
        std::vector<std::string> pieces(1);
        const double limit = 0.9 * m_lineWidthPt;
        const double size = face == Face::code ? kCodePt : m_fontPt;
        bool previousAlone = false;
        for (size_t at = 0; at < text.size();) {
            progress(1);
            int length = 1;
            const char32_t c = utf8::decode(text, at, length);
            const std::string_view bytes = text.substr(at, size_t(length));
            at += size_t(length);
            if (breaksHere(c)) {
                m_runPt = 0;
                m_runLength = 0;
                previousAlone = false;
                pieces.back() += bytes;
                continue;
            }
            const bool alone = standsAlone(c);
            const double width = widthEm(c, face) * size;
            if (alone && previousAlone) {
                if (m_runLength >= kParagraphRun) {
                    pieces.emplace_back();
                    m_runPt = 0;
                    m_runLength = 0;
                } else if (m_runPt + width > limit) {
                    pieces.back() += kZeroWidthSpace;
                }
            }
            pieces.back() += bytes;
            m_runPt += width;
            ++m_runLength;
            previousAlone = alone;
        }
        return pieces;
    }

    // `text` as items `open` + string literal + `close`, made breakable, one paragraph after
    // another where it had to be cut.
    std::string items(std::string_view text, Face face, std::string_view open,
                      std::string_view close) {
        if (text.empty())
            return {};
        std::string out;
        for (const std::string& piece : breakable(text, face)) {
            if (!out.empty())
                out += "#parbreak()";
            // Kerning and ligatures would tie the characters around each break together, and
            // the typesetter then shapes the line again for each place it tries.
            const bool breaks = piece.find(kZeroWidthSpace) != std::string::npos;
            if (breaks)
                out += "#tulmrun[";
            out += open;
            out += typstString(piece);
            out += close;
            if (breaks)
                out += "]";
            if (const std::optional<bool> cjk = md::cjkAtEdge(piece, true))
                m_afterCjk = *cjk;
        }
        return out;
    }

    // Plain text in markup. Dashes and ellipses beside CJK text are set in the CJK face, full
    // width as that text has them ("——", "……"), not in the Latin face's narrow forms.
    std::string prose(std::string_view text) {
        std::string out;
        size_t written = 0;
        for (size_t at = 0; at < text.size();) {
            int length = 1;
            if (!isCjkDash(utf8::decode(text, at, length))) {
                at += size_t(length);
                continue;
            }
            size_t end = at + size_t(length);
            while (end < text.size() && isCjkDash(utf8::decode(text, end, length)))
                end += size_t(length);
            const bool cjk = md::cjkAtEdge(text.substr(0, at), true).value_or(m_afterCjk) ||
                             md::cjkAtEdge(text.substr(end), false).value_or(false);
            if (cjk) {
                out += items(text.substr(written, at - written), Face::text, "#", "");
                out += items(text.substr(at, end - at), Face::text, "#tulmcjk(", ")");
                written = end;
            }
            at = end;
        }
        return out + items(text.substr(written), Face::text, "#", "");
    }

    const TypstDocumentOptions& m_options;
    // The room a line has where the writer is, in points, the text size there, and the width
    // and length of the run of text since its last place to break.
    double m_lineWidthPt;
    double m_fontPt = kTextPt;
    double m_runPt = 0;
    size_t m_runLength = 0;
    // Whether the text written last ends in CJK text.
    bool m_afterCjk = false;
    size_t m_work = 0;
    int m_blockDepth = 0;
    int m_inlineDepth = 0;
    std::map<std::string, int> m_footnoteNumbers;
    std::map<int, std::string> m_footnotes;
};

bool isLower(std::string_view s, size_t min, size_t max) {
    return s.size() >= min && s.size() <= max &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool isUpper(std::string_view s) {
    return s.size() == 2 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The CJK face that fits the locale's script.
std::string cjkFamily(std::string_view lang, std::string_view region) {
    if (lang == "ja")
        return "Noto Sans CJK JP";
    if (lang == "ko")
        return "Noto Sans CJK KR";
    if (lang == "zh" && (region == "TW" || region == "HK" || region == "MO"))
        return region == "HK" ? "Noto Sans CJK HK" : "Noto Sans CJK TC";
    return "Noto Sans CJK SC";
}

// The highest heading level (smallest number) the note uses, 1 when it has no heading.
int topHeadingLevel(cmark_node* document) {
    int top = 0;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* n = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER && cmark_node_get_type(n) == CMARK_NODE_HEADING) {
            const int level = cmark_node_get_heading_level(n);
            if (top == 0 || level < top)
                top = level;
        }
    }
    cmark_iter_free(iter);
    return top == 0 ? 1 : top;
}

std::string preamble(const TypstDocumentOptions& o, int topHeadingLevel,
                     std::vector<std::string>& cjkFamilies) {
    std::string lang, region;
    {
        std::string tag = o.locale;
        std::replace(tag.begin(), tag.end(), '_', '-');
        const size_t dash = tag.find('-');
        const std::string first = tag.substr(0, dash);
        std::string lower = first;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (isLower(lower, 2, 3))
            lang = lower;
        // The last two-letter subtag is the region ("zh-Hans-CN").
        size_t at = dash;
        while (at != std::string::npos) {
            const size_t next = tag.find('-', at + 1);
            std::string part = tag.substr(at + 1, next == std::string::npos ? next : next - at - 1);
            std::transform(part.begin(), part.end(), part.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
            if (isUpper(part))
                region = part;
            at = next;
        }
    }
    const std::string cjk = cjkFamily(lang, region);
    const std::string cjkMono = cjk.substr(0, 9) + " Mono" + cjk.substr(9);
    cjkFamilies = {cjk, cjkMono};
    std::string fonts = "(";
    if (!o.fontFamily.empty())
        fonts += typstString(o.fontFamily) + ", ";
    fonts += "\"Linux Libertine\", " + typstString(cjk) + ")";
    std::string out;
    out += "#set page(width: " + std::to_string(o.pageWidthMm) + "mm, height: " +
           std::to_string(o.pageHeightMm) + "mm, margin: " + std::to_string(o.marginMm) + "mm";
    if (o.pageFooter)
        out += ", footer: locate(loc => align(center, text(size: 9pt, fill: luma(90))["
               "#counter(page).at(loc).first() / #counter(page).final(loc).first()]))";
    out += ")\n";
    out += "#set text(font: " + fonts + ", size: 10.5pt";
    if (!lang.empty())
        out += ", lang: " + typstString(lang);
    if (!region.empty())
        out += ", region: " + typstString(region);
    out += ")\n";
    out += "#set par(justify: false, leading: 0.7em)\n";
    // Numbers count from the note's top heading level: a note of "##" sections reads 1, 2, not
    // 0.1, 0.2.
    if (o.headingNumbering && topHeadingLevel <= 1)
        out += "#set heading(numbering: \"1.1\")\n";
    else if (o.headingNumbering)
        out += "#set heading(numbering: (..nums) => numbering(\"1.1\", ..nums.pos().slice(" +
               std::to_string(topHeadingLevel - 1) + ")))\n";
    out += "#show raw: set text(font: (\"DejaVu Sans Mono\", " + typstString(cjkMono) +
           "), size: 9pt)\n";
    out += "#show raw.where(block: true): it => {";
    if (o.codeLineNumbers)
        out += " show raw.line: l => [#box(width: 1.8em)[#align(right)[#text(fill: luma(140))"
               "[#l.number]]]#h(0.8em)#l.body];";
    out += " block(fill: luma(246), inset: 8pt, radius: 4pt, width: 100%)[#it] }\n";
    out += "#show link: set text(fill: rgb(\"#1a5fb4\"))\n";
    // A long run let break anywhere: set loose, so a break needs no new shaping.
    out += "#let tulmrun(body) = text(kerning: false, ligatures: false, body)\n";
    // Text set in the CJK face whatever font comes first.
    out += "#let tulmcjk(body) = text(font: " + typstString(cjk) + ", body)\n";
    // Highlighted code: the raw block's look, built line by line.
    out += "#let tulmkeyword = rgb(\"#d73a49\")\n#let tulmstring = rgb(\"#298e0d\")\n"
           "#let tulmcomment = rgb(\"#8a8a8a\")\n#let tulmnumber = rgb(\"#b60157\")\n"
           "#let tulmfunction = rgb(\"#4b69c6\")\n";
    // Task boxes drawn as shapes, and a bullet list whose markers are boxes or bullets.
    out += "#let tulmbox(checked) = box(width: 0.75em, height: 0.75em, baseline: 0.08em, "
           "stroke: 0.6pt + luma(70), radius: 1.5pt, fill: if checked { luma(70) } else { none }, "
           "if checked { place(dx: 0.12em, dy: 0.12em, path(stroke: (paint: white, thickness: "
           "0.9pt, cap: \"round\", join: \"round\"), (0em, 0.26em), (0.17em, 0.44em), "
           "(0.5em, 0.04em))) })\n";
    out += "#let tulmtasks(tight: true, ..items) = block(grid(columns: (auto, 1fr), "
           "column-gutter: 0.5em, row-gutter: if tight { 0.7em } else { 1.2em }, "
           "..items.pos().flatten()))\n";
    out += "#let tulmcode(numbers, ..lines) = block(fill: luma(246), inset: 8pt, radius: 4pt, "
           "width: 100%, { set text(font: (\"DejaVu Sans Mono\", " + typstString(cjkMono) +
           "), size: 9pt); set par(justify: false); lines.pos().enumerate().map(((i, l)) => if "
           "numbers [#box(width: 1.8em)[#align(right)[#text(fill: luma(140))[#(i + 1)]]]#h(0.8em)"
           "#l] else { l }).join(linebreak()) })\n\n";
    return out;
}

} // namespace

TypstDocument buildTypstDocument(const std::string& markdown, const TypstDocumentOptions& options) {
    // The tree of a large note takes hundreds of megabytes: in an arena, it goes back to the
    // system at once, and a stop reaches the parser too.
    md::ParseArena arena(options.checkpoint);
    md::ParsedMarkdown parsed = md::MarkdownHtmlRenderer::parse(markdown, &arena);
    cmark_consolidate_text_nodes(parsed.document.get());
    Writer writer(options);
    writer.numberFootnotes(parsed.document.get());
    TypstDocument doc;
    doc.source = preamble(options, topHeadingLevel(parsed.document.get()), doc.cjkFamilies);
    doc.source += writer.blocks(parsed.document.get());
    doc.source += writer.footnotes();
    doc.warnings = std::move(writer.warnings);
    return doc;
}

} // namespace corelib::pdf
