#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corelib::note_text {

// The title given to a note whose text yields none.
inline constexpr const char* kUntitled = "无标题文档";

// The title the editor derives from a note's text; the core derives the same one, so a title
// it returns never surprises the editor. A text that is one heading line gives the heading;
// otherwise the first line that is not empty and not a heading, cleaned of Markdown marks and
// cut to 50 UTF-16 units plus "...".
std::string deriveTitle(std::string_view content);

// The line the title came from (0-based), or -1 when the whole text is the heading or no line
// qualifies.
int titleLineIndex(std::string_view content);

// The short text shown under a title, as plain text: the note's words as a reader sees them,
// without its title line, front matter and Markdown syntax (block and emphasis marks, link
// syntax, table pipes, code fences; code spans and code blocks as written, escapes and
// character references resolved), on one line, at most `maxChars` characters.
std::string deriveSummary(std::string_view content, int maxChars = 120);

std::string escapeHtml(std::string_view text);

// A search query: whitespace separates terms; each term is a phrase of index tokens.
struct QueryTerm {
    std::vector<std::string> tokens;
    // The last token matches the beginning of a token: a word matches the words it begins (the
    // user may still be typing it), one CJK character the pairs it begins and itself ending a
    // run. A last CJK pair matches itself only.
    bool prefixLast = false;
};

std::vector<QueryTerm> parseQuery(std::string_view query);
// The index's match expression for the terms: quoted phrases only, so nothing the user typed is
// read as query syntax.
std::string matchExpression(const std::vector<QueryTerm>& terms);

// A search result's snippet: `highlightedSnippet` over the note's plain text as the summary reads
// it (no title line, front matter or Markdown syntax).
std::string searchSnippet(std::string_view content, const std::vector<QueryTerm>& terms,
                          int maxChars = 160);

// A piece of `text` around its first match of the terms, on one line, HTML-escaped, with
// <b>…</b> around every match; empty when the text has no match.
std::string highlightedSnippet(std::string_view text, const std::vector<QueryTerm>& terms,
                               int maxChars = 160);

} // namespace corelib::note_text
