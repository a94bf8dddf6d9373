#pragma once

#include <memory>
#include <string>
#include <string_view>

struct cmark_node;
struct cmark_parser;

namespace corelib::md {

class ParseArena;

// A note parsed the way the preview renders it; the parser owns the syntax extensions the
// document's nodes refer to, so it lives as long as the document.
struct ParsedMarkdown {
    std::unique_ptr<cmark_parser, void (*)(cmark_parser*)> parser;
    std::unique_ptr<cmark_node, void (*)(cmark_node*)> document;
    int options = 0;
};

// Markdown to an HTML body with cmark-gfm and its GFM extensions (tables, strikethrough,
// autolinks, task lists, footnotes). Raw HTML in the note is rendered as escaped text, never as
// markup, and links with unsafe schemes (javascript:, vbscript:, file:, most data:) lose their
// target, so nothing in a note can run script in the preview. A front-matter block at the start
// is left out: it is the note's properties, not its body. A soft line break between CJK text
// is left out too (softBreakJoins), where a browser would show it as a space.
class MarkdownHtmlRenderer {
public:
    static std::string render(const std::string& markdown);
    // The tree render() writes out: front matter left out, formulas kept as they were typed.
    // With an arena the parser and the tree live in it (and must not outlive it), and the parse
    // stops with what the arena's checkpoint throws.
    static ParsedMarkdown parse(const std::string& markdown, ParseArena* arena = nullptr);

    // Length in bytes of a front-matter block ("---" ... "---"/"...", or "+++" ... "+++") at the
    // start of `markdown`, including its closing line; 0 when there is none.
    static size_t frontMatterLength(const std::string& markdown);

    // `markdown` with every ASCII punctuation character inside $...$ and $$...$$ spans
    // backslash-escaped, so the renderer hands the formula to the page's math script unchanged
    // ("\," stays "\,", "*" is no emphasis). Fenced code and code spans are left alone.
    static std::string protectMath(std::string_view markdown);

    // Where a "$" (or "$$" when `display`) span opened at `open` in `text` closes, by the rules
    // protectMath follows; npos when it does not close. Then `scanned`, when given, receives
    // where the search gave up: no opener of the same kind before it closes either, so a caller
    // going through a text skips searching from those (keeps long runs of openers linear).
    static size_t mathSpanClose(std::string_view text, size_t open, bool display,
                                size_t* scanned = nullptr);

    // Whether a soft line break joins its lines without a space: CJK text on both sides, as
    // Chinese and Japanese are set (a break inside Latin or Korean text stays a space).
    static bool softBreakJoins(cmark_node* softBreak);
};

} // namespace corelib::md
