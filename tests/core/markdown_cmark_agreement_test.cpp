// The analysis agrees with cmark-gfm, the reference CommonMark parser, on generated texts: the
// block structure of nested quotes, lists, code and blank lines, and the code spans of texts
// made of backtick runs. These are the places where the analysis skips work it has done before
// (runs of blank lines, the open blocks, the backtick runs already seen), so a shortcut that
// changes a result shows up here.

#include "markdown_sample_note.h"

#include "markdown/block_builder.h"
#include "markdown/markdown_analyzer.h"

#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using markdown_sample::fromUtf8;
namespace md = corelib::md;

namespace {

std::unique_ptr<cmark_node, void (*)(cmark_node*)> cmarkParse(const std::string& utf8) {
    return {cmark_parse_document(utf8.data(), utf8.size(), CMARK_OPT_DEFAULT), cmark_node_free};
}

// "quote(list(item(para)))": containers with their children, leaf blocks by name.
std::string cmarkBlocks(const std::string& utf8) {
    const auto document = cmarkParse(utf8);
    std::string out;
    auto walk = [&](auto& self, cmark_node* node) -> void {
        for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c)) {
            switch (cmark_node_get_type(c)) {
            case CMARK_NODE_BLOCK_QUOTE:
                out += "quote(";
                break;
            case CMARK_NODE_LIST:
                out += "list(";
                break;
            case CMARK_NODE_ITEM:
                out += "item(";
                break;
            case CMARK_NODE_PARAGRAPH:
                out += "para ";
                continue;
            case CMARK_NODE_HEADING:
                out += "h" + std::to_string(cmark_node_get_heading_level(c)) + " ";
                continue;
            case CMARK_NODE_CODE_BLOCK:
                out += "code ";
                continue;
            case CMARK_NODE_HTML_BLOCK:
                out += "html ";
                continue;
            case CMARK_NODE_THEMATIC_BREAK:
                out += "hr ";
                continue;
            default:
                continue;
            }
            self(self, c);
            out += ") ";
        }
    };
    walk(walk, document.get());
    return out;
}

std::string ourBlocks(const md::AnalyzedDocument& doc) {
    std::string out;
    for (const auto& block : doc.blocks) {
        const auto& nodes = block->nodes;
        std::vector<std::vector<int32_t>> children(nodes.size());
        std::vector<int32_t> tops;
        for (size_t i = 0; i < nodes.size(); ++i)
            (nodes[i].parent < 0 ? tops : children[size_t(nodes[i].parent)]).push_back(int32_t(i));
        auto walk = [&](auto& self, const std::vector<int32_t>& list) -> void {
            for (int32_t i : list) {
                const uint8_t type = nodes[size_t(i)].type;
                switch (type) {
                case md::BlockQuote:
                    out += "quote(";
                    break;
                case md::List:
                    out += "list(";
                    break;
                case md::ListItem:
                    out += "item(";
                    break;
                case md::Paragraph:
                    out += "para ";
                    continue;
                case md::CodeBlock:
                    out += "code ";
                    continue;
                case md::HtmlBlock:
                    out += "html ";
                    continue;
                case md::Rule:
                    out += "hr ";
                    continue;
                default:
                    if (type >= md::H1 && type <= md::H6)
                        out += "h" + std::to_string(type - md::H1 + 1) + " ";
                    continue;
                }
                self(self, children[size_t(i)]);
                out += ") ";
            }
        };
        walk(walk, tops);
    }
    return out;
}

std::shared_ptr<const md::AnalyzedDocument> analyse(const std::string& utf8) {
    md::MarkdownAnalyzer analyzer;
    return analyzer.analyze(fromUtf8(utf8), 1, nullptr);
}

std::string pick(std::mt19937& rng, const std::vector<std::string>& from) {
    return from[rng() % from.size()];
}

TEST(MarkdownCmarkAgreement, BlockStructureOfNestedContainersAndBlankLines) {
    // Container prefixes, then a line's content; runs of blank and white lines in between.
    const std::vector<std::string> prefixes = {"> ",   "- ", "* ", "1. ", "  ",   "   ",
                                               "    ", "\t", ">",  " > ", "- > ", "> - "};
    const std::vector<std::string> contents = {"a",   "b c", "",      "```", "~~~",   "# h",
                                               "***", "---", "<div>", "===", "    x", "-",
                                               "  ",  "\t",  "1.",    "> "};
    std::mt19937 rng(1214);
    for (int round = 0; round < 5000; ++round) {
        std::string text = "\n"; // never front matter, which cmark-gfm does not know
        const int lines = 1 + int(rng() % 14);
        for (int l = 0; l < lines; ++l) {
            const int depth = int(rng() % 5);
            for (int d = 0; d < depth; ++d)
                text += pick(rng, prefixes);
            text += pick(rng, contents);
            // Sometimes a run of empty or white lines.
            const int blanks = rng() % 4 == 0 ? int(rng() % 4) : 0;
            for (int b = 0; b < blanks; ++b)
                text += rng() % 2 ? "\n" : "\n \t";
            text += "\n";
        }
        ASSERT_EQ(ourBlocks(*analyse(text)), cmarkBlocks(text)) << "text:\n" << text;
    }
}

TEST(MarkdownCmarkAgreement, BlockStructureOfDeepNesting) {
    // Deep but within the nesting the analysis keeps, with blank-line runs inside code and lists.
    const std::vector<std::string> texts = {
        [] {
            std::string s;
            for (int i = 0; i < 60; ++i)
                s += "> ";
            return s + "a\nlazy\n\n\n\nb\n";
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 40; ++i)
                s += std::string(size_t(2 * i), ' ') + "- item\n";
            return s + "\n\n\n" + std::string(78, ' ') + "back in\n\n\n\nout\n";
        }(),
        [] {
            std::string s = "- a\n  - b\n    - c\n\n      ```\n";
            for (int i = 0; i < 10; ++i)
                s += i % 2 ? "\n" : "  \n";
            return s + "      code\n      ```\n\n\n    d\n";
        }(),
        "- a\n\n\n\n      indented code\n\n\n\n      more\n",
        "-\n\n\n  a\n",
        "> ```\n>\n>\n\n\nb\n",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(ourBlocks(*analyse(text)), cmarkBlocks(text)) << "text:\n" << text;
}

// The code spans cmark-gfm finds: their contents as it reports them.
std::vector<std::string> cmarkCodeSpans(const std::string& utf8) {
    const auto document = cmarkParse(utf8);
    std::vector<std::string> out;
    cmark_iter* iter = cmark_iter_new(document.get());
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_CODE)
            out.push_back(cmark_node_get_literal(node));
    }
    cmark_iter_free(iter);
    return out;
}

// Ours, with the content rule of CommonMark applied to the text between the markers: one space
// stripped from both ends when both are spaces and the content is not all spaces.
std::vector<std::string> ourCodeSpans(const std::string& utf8) {
    const auto doc = analyse(utf8);
    std::vector<std::string> out;
    for (size_t b = 0; b < doc->blocks.size(); ++b) {
        const auto& nodes = doc->blocks[b]->nodes;
        const int32_t base = doc->spanStarts[b];
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].type != md::Code)
                continue;
            int32_t markers[2] = {-1, -1};
            int found = 0;
            for (size_t j = i + 1; j < nodes.size() && found < 2; ++j)
                if (nodes[j].parent == int32_t(i) && nodes[j].type == md::InlineCodeMarker)
                    markers[found++] = int32_t(j);
            const int32_t s = base + nodes[size_t(markers[0])].end;
            const int32_t e = base + nodes[size_t(markers[1])].start;
            std::string content(utf8.begin() + s, utf8.begin() + e); // ASCII only
            if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
                content.find_first_not_of(' ') != std::string::npos)
                content = content.substr(1, content.size() - 2);
            out.push_back(content);
        }
    }
    return out;
}

TEST(MarkdownCmarkAgreement, CodeSpansOfBacktickRuns) {
    const std::vector<std::string> pieces = {"`", "``", "```", "````", "a", " ", "\\", "b c"};
    std::mt19937 rng(20261214);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int length = 1 + int(rng() % 16);
        for (int k = 0; k < length; ++k)
            text += pick(rng, pieces);
        ASSERT_EQ(ourCodeSpans(text), cmarkCodeSpans(text)) << "text: " << text;
    }
}

} // namespace
