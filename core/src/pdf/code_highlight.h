#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corelib::pdf {

enum class CodeTokenKind { plain, keyword, string, comment, number, function };

struct CodeToken {
    CodeTokenKind kind = CodeTokenKind::plain;
    std::string text;
};

// The code of a fenced block cut into coloured tokens, line by line, for the common languages
// (by their fence names); none for a language it does not know. Typst's own highlighter loads
// every syntax it has on first use, which costs seconds on each run of the typesetter.
std::optional<std::vector<std::vector<CodeToken>>> highlightCode(std::string_view language,
                                                                 std::string_view code);

} // namespace corelib::pdf
