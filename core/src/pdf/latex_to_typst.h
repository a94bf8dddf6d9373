#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corelib::pdf {

// `text` as a Typst string literal ("..." with backslash, quote and control characters
// escaped): whatever it holds, it stays text and never becomes markup or code.
std::string typstString(std::string_view text);

// A LaTeX formula (the inside of $...$ or $$...$$) as Typst math: fractions, roots, scripts,
// Greek letters, big operators, limits, matrices and cases, \text, \left/\right, the usual
// operators, relations, arrows, accents and font styles. None when the formula uses anything
// else or nests deeper than 64 levels; the caller then prints its source. The result holds only
// names from the tables here, single letters, digits, escaped symbols, string literals and
// symbols of one fixed character, and
// never ends in a backslash: no code can come out of it, and nothing the caller puts after it
// is escaped.
std::optional<std::string> latexToTypstMath(std::string_view latex);

// One formula for every command, environment, delimiter and character the conversion takes, so
// that a test can have the typesetter lay out all it may be handed.
std::vector<std::string> latexToTypstSamples();

} // namespace corelib::pdf
