#pragma once

// Reads highlight results back for the Markdown tests: the bytes are checked with the FlatBuffers
// verifier before anything is decoded, as the application does.

#include "highlight_result_generated.h"
#include "markdown/block_builder.h"
#include "markdown/markdown_module.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace markdown_test {

using corelib::md::Nt;

inline const char* typeName(int type) {
    static const char* const kNames[] = {"Text",
                                         "Code",
                                         "InlineMath",
                                         "DisplayMath",
                                         "Html",
                                         "InlineHtml",
                                         "FootnoteReference",
                                         "SoftBreak",
                                         "HardBreak",
                                         "Rule",
                                         "TaskListMarker",
                                         "Paragraph",
                                         "H1",
                                         "H2",
                                         "H3",
                                         "H4",
                                         "H5",
                                         "H6",
                                         "BlockQuote",
                                         "CodeBlock",
                                         "HtmlBlock",
                                         "List",
                                         "ListItem",
                                         "FootnoteDefinition",
                                         "DefinitionList",
                                         "DefinitionListTitle",
                                         "DefinitionListDefinition",
                                         "Table",
                                         "TableHead",
                                         "TableRow",
                                         "TableCell",
                                         "Italic",
                                         "Strong",
                                         "Strikethrough",
                                         "Superscript",
                                         "Subscript",
                                         "Link",
                                         "Image",
                                         "MetadataBlock",
                                         "LinkDestination",
                                         "CodeBlockContent",
                                         "MetadataBlockContent",
                                         "HeadingMarker",
                                         "ListMarker",
                                         "CodeFence",
                                         "CodeLang",
                                         "BlockquoteMarker",
                                         "InlineCodeMarker",
                                         "MetadataBlockMarker",
                                         "StrongMarker",
                                         "ItalicMarker",
                                         "StrikethroughMarker",
                                         "LinkMarker",
                                         "ImageMarker",
                                         "InlineMathMarker",
                                         "DisplayMathMarker",
                                         "SuperscriptMarker",
                                         "SubscriptMarker",
                                         "ExtSpan",
                                         "ExtAttrDelim",
                                         "ExtAttrKey",
                                         "ExtAttrEq",
                                         "ExtAttrValue",
                                         "ExtSpanDelim",
                                         "ExtAttrTag",
                                         "ExtAttrClass"};
    return type >= 0 && type < int(std::size(kNames)) ? kNames[type] : "?";
}

struct Range {
    int32_t start = 0;
    int32_t end = 0;
    std::vector<int> tags;
    std::optional<std::string> lang;
    std::optional<bool> checked;

    // "Paragraph/Strong/StrongMarker"
    std::string chain() const {
        std::string out;
        for (int t : tags)
            out += (out.empty() ? "" : "/") + std::string(typeName(t));
        return out;
    }
};

struct Tag {
    int type = 0;
    int32_t start = 0;
    int32_t end = 0;
    std::optional<std::string> lang;
    std::optional<bool> checked;
};

struct Heading {
    int32_t level = 0;
    int32_t start = 0;
    int32_t end = 0;
};

struct Result {
    int32_t size = 0;
    bool success = false;
    int64_t hash = 0;
    std::vector<Range> ranges;
    std::vector<Heading> headings;
    std::vector<Tag> ancestors;

    std::string dump() const {
        std::ostringstream out;
        for (const Range& r : ranges)
            out << r.start << "-" << r.end << " " << r.chain() << "\n";
        for (const Heading& h : headings)
            out << "heading " << h.level << " " << h.start << "-" << h.end << "\n";
        return out.str();
    }

    // The chain of the range [start, end), or "" when there is no such range.
    std::string chainAt(int32_t start, int32_t end) const {
        for (const Range& r : ranges)
            if (r.start == start && r.end == end)
                return r.chain();
        return "";
    }

    std::string ancestorChain() const {
        std::string out;
        for (const Tag& t : ancestors)
            out += (out.empty() ? "" : "/") + std::string(typeName(t.type));
        return out;
    }
};

inline Result decode(const std::vector<uint8_t>& bytes, int32_t size) {
    Result out;
    out.size = size;
    if (size <= 0)
        return out;
    flatbuffers::Verifier verifier(bytes.data(), size_t(size));
    EXPECT_TRUE(tulm::fbs::VerifyFbsMdHighlightResultBuffer(verifier))
        << "result fails the verifier";
    const auto* root = tulm::fbs::GetFbsMdHighlightResult(bytes.data());
    out.success = root->success();
    out.hash = root->contentsHash();
    auto metaOf = [](const tulm::fbs::FbsTagMeta* meta, std::optional<std::string>& lang,
                     std::optional<bool>& checked) {
        if (!meta)
            return;
        if (meta->codeBlock() && meta->codeBlock()->lang())
            lang = meta->codeBlock()->lang()->str();
        if (meta->task())
            checked = meta->task()->checked();
    };
    if (root->ranges()) {
        for (const auto* r : *root->ranges()) {
            Range range;
            range.start = r->start();
            range.end = r->end();
            if (r->tags())
                for (auto t : *r->tags())
                    range.tags.push_back(int(t));
            metaOf(r->meta(), range.lang, range.checked);
            out.ranges.push_back(std::move(range));
        }
    }
    if (root->headings())
        for (const auto* h : *root->headings())
            out.headings.push_back({h->level(), h->start(), h->end()});
    if (root->ancestorTags()) {
        for (const auto* t : *root->ancestorTags()) {
            Tag tag{int(t->tag()), t->start(), t->end(), {}, {}};
            metaOf(t->meta(), tag.lang, tag.checked);
            out.ancestors.push_back(std::move(tag));
        }
    }
    return out;
}

// Analyses `text` with `service` into a buffer of `capacity` bytes and decodes the result.
inline Result analyse(corelib::MarkdownModule& service, const std::u16string& text,
                      uint32_t start = 0, uint32_t end = 0,
                      size_t capacity = corelib::kSharedBufferSize) {
    std::vector<uint8_t> bytes(capacity);
    const int32_t size =
        service.analyzeToBuffer(text.data(), text.size(), start, end, bytes.data(), bytes.size());
    return decode(bytes, size);
}

// The checks every result must pass: ranges sorted, not overlapping, inside the text, non-empty.
inline void expectWellFormed(const Result& r, size_t textLength) {
    int32_t last = 0;
    for (const Range& range : r.ranges) {
        EXPECT_LT(range.start, range.end) << range.start << "-" << range.end;
        EXPECT_GE(range.start, last) << "overlap or disorder at " << range.start;
        EXPECT_LE(range.end, int32_t(textLength));
        EXPECT_FALSE(range.tags.empty()) << "no tags at " << range.start;
        last = range.end;
    }
}

} // namespace markdown_test
