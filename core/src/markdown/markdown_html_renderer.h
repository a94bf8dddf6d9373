#pragma once

#include <string>
#include <string_view>

namespace corelib::md {

// Markdown to an HTML body with cmark-gfm and its GFM extensions (tables, strikethrough,
// autolinks, task lists, footnotes). Raw HTML in the note is rendered as escaped text, never as
// markup, and links with unsafe schemes (javascript:, vbscript:, file:, most data:) lose their
// target, so nothing in a note can run script in the preview. A front-matter block at the start
// is left out: it is the note's properties, not its body.
class MarkdownHtmlRenderer {
public:
    static std::string render(const std::string& markdown);

    // Length in bytes of a front-matter block ("---" ... "---"/"...", or "+++" ... "+++") at the
    // start of `markdown`, including its closing line; 0 when there is none.
    static size_t frontMatterLength(const std::string& markdown);

    // `markdown` with every ASCII punctuation character inside $...$ and $$...$$ spans
    // backslash-escaped, so the renderer hands the formula to the page's math script unchanged
    // ("\," stays "\,", "*" is no emphasis). Fenced code and code spans are left alone.
    static std::string protectMath(std::string_view markdown);
};

} // namespace corelib::md
