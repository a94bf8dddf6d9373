#include "markdown/markdown_html_renderer.h"

#include "markdown/cjk_text.h"
#include "markdown/parse_arena.h"
#include "wire.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace corelib::md {

namespace {

void ensureExtensions() {
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Raw HTML becomes literal text: inline HTML a text node, an HTML block a paragraph with one
// line per source line.
void escapeRawHtml(cmark_node* document) {
    std::vector<cmark_node*> found;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        if (ev != CMARK_EVENT_ENTER)
            continue;
        cmark_node* node = cmark_iter_get_node(iter);
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_HTML_INLINE || type == CMARK_NODE_HTML_BLOCK)
            found.push_back(node);
    }
    cmark_iter_free(iter);
    for (cmark_node* node : found) {
        const char* literal = cmark_node_get_literal(node);
        const std::string_view text = literal ? literal : "";
        cmark_node* replacement = nullptr;
        if (cmark_node_get_type(node) == CMARK_NODE_HTML_INLINE) {
            replacement = cmark_node_new(CMARK_NODE_TEXT);
            cmark_node_set_literal(replacement, std::string(text).c_str());
        } else {
            replacement = cmark_node_new(CMARK_NODE_PARAGRAPH);
            std::string_view rest = text;
            while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
                rest.remove_suffix(1);
            bool first = true;
            while (true) {
                const size_t nl = rest.find('\n');
                const std::string_view line = trimRight(rest.substr(0, nl));
                if (!first)
                    cmark_node_append_child(replacement, cmark_node_new(CMARK_NODE_LINEBREAK));
                cmark_node* t = cmark_node_new(CMARK_NODE_TEXT);
                cmark_node_set_literal(t, std::string(line).c_str());
                cmark_node_append_child(replacement, t);
                first = false;
                if (nl == std::string_view::npos)
                    break;
                rest.remove_prefix(nl + 1);
            }
        }
        cmark_node_replace(node, replacement);
        cmark_node_free(node);
    }
}

} // namespace

size_t MarkdownHtmlRenderer::frontMatterLength(const std::string& markdown) {
    auto lineAt = [&](size_t pos, std::string_view& line) {
        const size_t nl = markdown.find('\n', pos);
        const size_t end = nl == std::string::npos ? markdown.size() : nl;
        line = trimRight(std::string_view(markdown).substr(pos, end - pos));
        return nl == std::string::npos ? markdown.size() : nl + 1;
    };
    std::string_view line;
    size_t pos = lineAt(0, line);
    if (line != "---" && line != "+++")
        return 0;
    const std::string fence(line);
    std::string_view second;
    lineAt(pos, second);
    if (pos >= markdown.size() || second.find_first_not_of(" \t") == std::string_view::npos)
        return 0;
    while (pos < markdown.size()) {
        const size_t next = lineAt(pos, line);
        if (line == fence || (fence == "---" && line == "..."))
            return next;
        pos = next;
    }
    return 0;
}

namespace {

bool isAsciiPunct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A fence line: up to three spaces, then three or more backticks or tildes.
size_t fenceRun(std::string_view line, char* fenceChar) {
    size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ')
        ++i;
    if (i >= line.size() || (line[i] != '`' && line[i] != '~'))
        return 0;
    const char c = line[i];
    size_t n = 0;
    while (i + n < line.size() && line[i + n] == c)
        ++n;
    if (n < 3)
        return 0;
    *fenceChar = c;
    return n;
}

// Where the span opened at `open` (a "$" or "$$") closes, or npos; the same rules as the
// editor's highlighting: "$$" may run over lines of one paragraph, "$x$" stays on its line,
// opens before a non-blank and closes after one, not before a digit (prices stay text).
// `scanned` receives where a failed search gave up: no opener before it can close either, so
// callers skip searching again (keeps long runs of openers linear).
size_t mathClose(std::string_view text, size_t open, bool display, size_t* scanned) {
    *scanned = text.size();
    if (display) {
        for (size_t j = open + 2; j + 1 < text.size(); ++j) {
            if (text[j] == '\n') {
                // A blank line ends the paragraph.
                const size_t next = text.find_first_not_of(" \t\r", j + 1);
                if (next == std::string_view::npos || text[next] == '\n') {
                    *scanned = j;
                    return std::string_view::npos;
                }
            }
            if (text[j] == '\\') {
                ++j;
                continue;
            }
            if (text[j] == '$' && text[j + 1] == '$')
                return j;
        }
        return std::string_view::npos;
    }
    if (open + 1 >= text.size() || isBlank(text[open + 1])) {
        *scanned = 0;
        return std::string_view::npos;
    }
    size_t j = open + 2;
    for (; j < text.size() && text[j] != '\n'; ++j) {
        if (text[j] == '\\') {
            ++j;
            continue;
        }
        if (text[j] != '$')
            continue;
        if (isBlank(text[j - 1]) || (j + 1 < text.size() && text[j + 1] >= '0' && text[j + 1] <= '9'))
            continue;
        return j;
    }
    *scanned = j;
    return std::string_view::npos;
}

} // namespace

size_t MarkdownHtmlRenderer::mathSpanClose(std::string_view text, size_t open, bool display,
                                           size_t* scanned) {
    size_t ignored = 0;
    return mathClose(text, open, display, scanned ? scanned : &ignored);
}

std::string MarkdownHtmlRenderer::protectMath(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    char fenceChar = 0;
    size_t fenceLength = 0; // inside a fenced block while not 0
    bool afterBlank = true;
    bool inIndentedCode = false;
    size_t noDisplayBefore = 0;
    size_t noInlineBefore = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(pos, end - pos);
        char c = 0;
        const size_t run = fenceRun(line, &c);
        if (fenceLength) {
            if (run >= fenceLength && c == fenceChar &&
                line.find_first_not_of(std::string(1, c) + " \t\r\n",
                                       line.find(c)) == std::string_view::npos)
                fenceLength = 0;
            out.append(line);
            pos = end;
            continue;
        }
        // Indented code: four columns in after a blank line (or more such lines).
        const size_t indent = line.find_first_not_of(' ');
        const bool blank = line.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (!blank && (indent >= 4 || line[0] == '\t') && (afterBlank || inIndentedCode)) {
            inIndentedCode = true;
            out.append(line);
            pos = end;
            continue;
        }
        inIndentedCode = inIndentedCode && blank;
        afterBlank = blank;
        if (run) {
            fenceChar = c;
            fenceLength = run;
            out.append(line);
            pos = end;
            continue;
        }
        // Inline content up to the end of this line; a "$$" span may take further lines.
        size_t i = pos;
        while (i < end) {
            const char ch = text[i];
            if (ch == '\\' && i + 1 < text.size()) {
                out.append(text.substr(i, 2));
                i += 2;
                continue;
            }
            if (ch == '`') {
                size_t n = 0;
                while (i + n < text.size() && text[i + n] == '`')
                    ++n;
                const std::string ticks(n, '`');
                size_t close = text.find(ticks, i + n);
                while (close != std::string_view::npos && close + n < text.size() &&
                       text[close + n] == '`')
                    close = text.find(ticks, close + n + 1);
                const size_t stop = close == std::string_view::npos ? i + n : close + n;
                out.append(text.substr(i, stop - i));
                i = stop;
                continue;
            }
            if (ch == '$') {
                const bool display = i + 1 < text.size() && text[i + 1] == '$';
                size_t close = std::string_view::npos;
                if (i >= (display ? noDisplayBefore : noInlineBefore)) {
                    size_t scanned = 0;
                    close = mathClose(text, i, display, &scanned);
                    if (close == std::string_view::npos) {
                        size_t& skip = display ? noDisplayBefore : noInlineBefore;
                        skip = std::max(skip, scanned);
                    }
                }
                if (close != std::string_view::npos) {
                    const size_t width = display ? 2 : 1;
                    out.append(text.substr(i, width));
                    for (size_t k = i + width; k < close; ++k) {
                        if (isAsciiPunct(text[k]))
                            out.push_back('\\');
                        out.push_back(text[k]);
                    }
                    out.append(text.substr(close, width));
                    i = close + width;
                    continue;
                }
                out.append(text.substr(i, display ? 2 : 1));
                i += display ? 2 : 1;
                continue;
            }
            out.push_back(ch);
            ++i;
        }
        // A display span may have closed on a later line.
        pos = std::max(i, end);
    }
    return out;
}

ParsedMarkdown MarkdownHtmlRenderer::parse(const std::string& markdown, ParseArena* arena) {
    ensureExtensions();
    // Without CMARK_OPT_UNSAFE, cmark drops links and images with unsafe schemes.
    const int options = CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES |
                        CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE | CMARK_OPT_VALIDATE_UTF8;
    // What lives in an arena goes with it, never node by node.
    ParsedMarkdown parsed =
        arena ? ParsedMarkdown{{cmark_parser_new_with_mem(options, ParseArena::allocator()),
                                [](cmark_parser*) {}},
                               {nullptr, [](cmark_node*) {}},
                               options}
              : ParsedMarkdown{{cmark_parser_new(options), &cmark_parser_free},
                               {nullptr, &cmark_node_free},
                               options};
    if (!parsed.parser)
        throw CallError("cannot create the Markdown parser");
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parsed.parser.get(), ext);
    }
    const size_t skip = frontMatterLength(markdown);
    // cmark would eat the backslashes and emphasis marks of formulas before the page's math
    // script sees them.
    const std::string body = protectMath(std::string_view(markdown).substr(skip));
    auto feedAndFinish = [&] {
        cmark_parser_feed(parsed.parser.get(), body.data(), body.size());
        parsed.document.reset(cmark_parser_finish(parsed.parser.get()));
    };
    if (arena)
        arena->run(feedAndFinish);
    else
        feedAndFinish();
    if (!parsed.document)
        throw CallError("cannot parse the Markdown text");
    return parsed;
}

namespace {

// Task items get a class of their own: the page's style takes their bullet away and keeps the
// box on the line of the text also in a loose list, where the text is a paragraph. Raw HTML in
// the note is escaped before this, so every "<li" here is a real list item.
void markTaskItems(std::string& html) {
    static constexpr std::string_view kBox = "<input type=\"checkbox\"";
    static constexpr std::string_view kClass = " class=\"task-list-item\"";
    for (size_t at = html.find("<li"); at != std::string::npos; at = html.find("<li", at + 3)) {
        const size_t close = html.find('>', at);
        if (close == std::string::npos)
            return;
        // "<li>" or "<li data-sourcepos=…>", not "<link" or the like.
        if (close != at + 3 && html[at + 3] != ' ')
            continue;
        size_t next = close + 1;
        while (next < html.size() && (html[next] == '\n' || html[next] == ' '))
            ++next;
        if (html.compare(next, kBox.size(), kBox) != 0)
            continue;
        html.insert(close, kClass);
    }
}

bool isBlock(cmark_node* node) {
    return (cmark_node_get_type(node) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK;
}

// The inline leaf next to `node` in its block (before or after it), going into and out of
// emphasis, links and the like; none at the block's edge.
cmark_node* neighbourLeaf(cmark_node* node, bool before) {
    cmark_node* at = node;
    for (;;) {
        if (cmark_node* sibling = before ? cmark_node_previous(at) : cmark_node_next(at)) {
            at = sibling;
            break;
        }
        at = cmark_node_parent(at);
        if (!at || isBlock(at))
            return nullptr;
    }
    while (cmark_node* child = before ? cmark_node_last_child(at) : cmark_node_first_child(at))
        at = child;
    return at;
}

// Whether the text on one side of a line break is CJK text, looking past shared punctuation
// into the next leaves (a few at most).
bool cjkBeside(cmark_node* lineBreak, bool before) {
    cmark_node* leaf = lineBreak;
    for (int step = 0; step < 8; ++step) {
        leaf = neighbourLeaf(leaf, before);
        if (!leaf)
            return false;
        const cmark_node_type type = cmark_node_get_type(leaf);
        if (type != CMARK_NODE_TEXT && type != CMARK_NODE_CODE && type != CMARK_NODE_HTML_INLINE)
            return false;
        const char* literal = cmark_node_get_literal(leaf);
        if (const std::optional<bool> cjk = cjkAtEdge(literal ? literal : "", before))
            return *cjk;
    }
    return false;
}

// Soft breaks between CJK text go: a browser shows them as spaces.
void joinCjkLines(cmark_node* document) {
    std::vector<cmark_node*> joined;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_SOFTBREAK &&
            MarkdownHtmlRenderer::softBreakJoins(node))
            joined.push_back(node);
    }
    cmark_iter_free(iter);
    for (cmark_node* node : joined)
        cmark_node_free(node);
}

} // namespace

bool MarkdownHtmlRenderer::softBreakJoins(cmark_node* softBreak) {
    return cjkBeside(softBreak, true) && cjkBeside(softBreak, false);
}

std::string MarkdownHtmlRenderer::render(const std::string& markdown) {
    ParsedMarkdown parsed = parse(markdown);
    escapeRawHtml(parsed.document.get());
    joinCjkLines(parsed.document.get());
    char* html = cmark_render_html(parsed.document.get(), parsed.options,
                                   cmark_parser_get_syntax_extensions(parsed.parser.get()));
    if (!html)
        throw CallError("cannot render the Markdown text");
    std::string out(html);
    std::free(html);
    markTaskItems(out);
    return out;
}

} // namespace corelib::md
