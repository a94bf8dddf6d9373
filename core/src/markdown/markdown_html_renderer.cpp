#include "markdown/markdown_html_renderer.h"

#include "wire.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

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

std::string MarkdownHtmlRenderer::render(const std::string& markdown) {
    ensureExtensions();
    // Without CMARK_OPT_UNSAFE, cmark drops links and images with unsafe schemes.
    const int options = CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES |
                        CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE | CMARK_OPT_VALIDATE_UTF8;
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(cmark_parser_new(options),
                                                                       &cmark_parser_free);
    if (!parser)
        throw CallError("cannot create the Markdown parser");
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), ext);
    }
    const size_t skip = frontMatterLength(markdown);
    cmark_parser_feed(parser.get(), markdown.data() + skip, markdown.size() - skip);
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(
        cmark_parser_finish(parser.get()), &cmark_node_free);
    if (!document)
        throw CallError("cannot parse the Markdown text");
    escapeRawHtml(document.get());
    char* html = cmark_render_html(document.get(), options,
                                   cmark_parser_get_syntax_extensions(parser.get()));
    if (!html)
        throw CallError("cannot render the Markdown text");
    std::string out(html);
    std::free(html);
    return out;
}

} // namespace corelib::md
