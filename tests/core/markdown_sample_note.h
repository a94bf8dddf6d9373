#pragma once

// Realistic Markdown notes of a chosen size for the Markdown tests and benchmarks: headings,
// paragraphs with emphasis, links and code, nested and task lists, quotes, fenced code, tables,
// footnotes, math and Chinese text, repeated with variations until the size is reached.

#include <cstdint>
#include <string>

namespace markdown_sample {

inline std::u16string fromUtf8(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        int n = 1;
        if (c >= 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            n = 2;
        }
        for (int k = 1; k < n && i + size_t(k) < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        i += size_t(n);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// A note of at least `bytes` bytes of UTF-8.
inline std::string makeNoteUtf8(size_t bytes) {
    std::string out = "---\ntitle: Sample note\ntags: [bench, markdown]\n---\n\n";
    for (int section = 1; out.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        out += "# Section " + n + " {#sec-" + n + "}\n\n";
        out += "This paragraph has *emphasis*, **strong text**, `inline code` and a "
               "[link](https://example.com/page/" +
               n +
               " \"Title\"). It goes on for a while so "
               "that the line wraps in the editor, with ~~struck~~ words and a footnote[^f" +
               n +
               "].\nA second line continues the paragraph with more words and an autolink "
               "<https://example.org/" +
               n + ">.\n\n";
        out += "## Tasks and lists\n\n";
        out += "- [ ] Write the report for section " + n +
               "\n"
               "- [x] Review the **draft** with the team\n"
               "  - nested item with `code` and *italics*\n"
               "    1. deep ordered item\n"
               "    2. another one with a [ref link][ref" +
               n +
               "]\n"
               "- plain item\n\n";
        out += "> A quoted thought about section " + n +
               ", with *style*\n"
               "> and a second quoted line.\n\n";
        out += "### Code\n\n"
               "```cpp\n"
               "int main() {\n"
               "    // section " +
               n +
               "\n"
               "    return value * 2;  // not *emphasis*\n"
               "}\n"
               "```\n\n";
        out += "| Name | Value | Note |\n"
               "|------|:-----:|------|\n"
               "| alpha | " +
               n +
               " | *fine* |\n"
               "| beta | `x` | [site](https://example.net) |\n\n";
        out += "中文段落：这是第" + n +
               "节的说明文字，包含**加粗**和*斜体*，以及行内公式 "
               "$a^2 + b^2$ 与表情 😀🎉。\n\n";
        out += "[^f" + n + "]: The footnote of section " + n + ".\n";
        out += "[ref" + n + "]: https://example.com/ref/" + n + "\n\n";
    }
    return out;
}

inline std::u16string makeNote(size_t bytes) {
    return fromUtf8(makeNoteUtf8(bytes));
}

} // namespace markdown_sample
