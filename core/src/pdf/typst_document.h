#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corelib::pdf {

// An image the document may show: its file relative to the typesetter's root folder and its
// width in pixels (0 when unknown).
struct TypstImage {
    std::string path;
    int widthPx = 0;
};

struct TypstDocumentOptions {
    int pageWidthMm = 210;
    int pageHeightMm = 297;
    int marginMm = 21;
    bool headingNumbering = true;
    bool pageFooter = false;
    bool codeLineNumbers = true;
    bool renderMath = true;
    // A language tag ("zh-CN", "en"); empty for the typesetter's default.
    std::string locale;
    // The chosen font family, tried first; empty for the typesetter's own.
    std::string fontFamily;
    // An image reference of the note to a file under the root, or none (with `warning` set)
    // when it is left out. Without it every image is left out.
    std::function<std::optional<TypstImage>(const std::string& url, std::string& warning)> image;
    // Called now and then while the note is converted (at least once for every 64 KiB of it);
    // it throws to stop the conversion, which then ends with that exception.
    std::function<void()> checkpoint;
};

struct TypstDocument {
    std::string source;
    std::vector<std::string> warnings;
    // The CJK font families the document asks for (text, then code).
    std::vector<std::string> cjkFamilies;
};

// The note's Markdown, parsed as the preview parses it, as a Typst document. Every piece of
// note text is written as a string literal, so nothing in a note can become Typst markup or
// code; formulas go through latexToTypstMath and are printed as their source when they cannot.
// A run of text with nowhere to break that would not fit on a line may break anywhere once it
// has filled one (zero-width spaces after its first line's worth, kerning and ligatures off), so
// every character is on the page; past kParagraphRun characters it goes on in a new paragraph,
// as the typesetter takes time in a paragraph's length for each place a line of it may break.
constexpr size_t kParagraphRun = 4000;
TypstDocument buildTypstDocument(const std::string& markdown, const TypstDocumentOptions& options);

} // namespace corelib::pdf
