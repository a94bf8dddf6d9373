// What the highlight analysis finds in Markdown text: node chains at exact UTF-16 ranges,
// headings, the chain around the selection and selection widening.

#include "markdown_result_reader.h"
#include "markdown_sample_note.h"

#include "markdown/markdown_module.h"
#include "wire.h"

#include <gtest/gtest.h>

using markdown_sample::fromUtf8;
using markdown_test::analyse;
using markdown_test::expectWellFormed;
using markdown_test::Result;

namespace {

struct Expected {
    int32_t start;
    int32_t end;
    const char* chain;
};

struct Snippet {
    const char* name;
    const char* markdown; // UTF-8; offsets below are UTF-16 units
    std::vector<Expected> ranges;
};

const Snippet kSnippets[] = {
    {"emphasis markers",
     "*a* **b** ***c***",
     {{0, 1, "Paragraph/Italic/ItalicMarker"},
      {1, 2, "Paragraph/Italic/Text"},
      {2, 3, "Paragraph/Italic/ItalicMarker"},
      {3, 4, "Paragraph/Text"},
      {4, 6, "Paragraph/Strong/StrongMarker"},
      {6, 7, "Paragraph/Strong/Text"},
      {7, 9, "Paragraph/Strong/StrongMarker"},
      {10, 11, "Paragraph/Italic/ItalicMarker"},
      {11, 13, "Paragraph/Italic/Strong/StrongMarker"},
      {13, 14, "Paragraph/Italic/Strong/Text"},
      {14, 16, "Paragraph/Italic/Strong/StrongMarker"},
      {16, 17, "Paragraph/Italic/ItalicMarker"}}},
    {"intraword underscores stay text",
     "snake_case_name and _em_",
     {{0, 20, "Paragraph/Text"}, {20, 21, "Paragraph/Italic/ItalicMarker"}}},
    {"strikethrough, subscript, superscript",
     "~~s~~ H~2~O x^2^",
     {{0, 2, "Paragraph/Strikethrough/StrikethroughMarker"},
      {2, 3, "Paragraph/Strikethrough/Text"},
      {3, 5, "Paragraph/Strikethrough/StrikethroughMarker"},
      {7, 8, "Paragraph/Subscript/SubscriptMarker"},
      {8, 9, "Paragraph/Subscript/Text"},
      {13, 14, "Paragraph/Superscript/SuperscriptMarker"},
      {14, 15, "Paragraph/Superscript/Text"}}},
    {"nested lists",
     "- a\n  - b\n    1. c\n",
     {{0, 1, "List/ListItem/ListMarker"},
      {2, 3, "List/ListItem/Paragraph/Text"},
      {6, 7, "List/ListItem/List/ListItem/ListMarker"},
      {8, 9, "List/ListItem/List/ListItem/Paragraph/Text"},
      {14, 16, "List/ListItem/List/ListItem/List/ListItem/ListMarker"},
      {17, 18, "List/ListItem/List/ListItem/List/ListItem/Paragraph/Text"}}},
    {"task items",
     "- [ ] a\n- [x] b\n",
     {{0, 1, "List/ListItem/ListMarker"},
      {2, 5, "List/ListItem/TaskListMarker"},
      {6, 7, "List/ListItem/Paragraph/Text"},
      {10, 13, "List/ListItem/TaskListMarker"},
      {14, 15, "List/ListItem/Paragraph/Text"}}},
    {"fenced code with language",
     "```js\nlet a = *1*;\n```\n",
     {{0, 3, "CodeBlock/CodeFence"},
      {3, 5, "CodeBlock/CodeLang"},
      {6, 18, "CodeBlock/CodeBlockContent"},
      {19, 22, "CodeBlock/CodeFence"}}},
    {"indented code after a tab",
     "x\n\n\tcode\n",
     {{0, 1, "Paragraph/Text"}, {4, 8, "CodeBlock/CodeBlockContent"}}},
    {"table",
     "| a | *b* |\n|---|:-:|\n| c | d |\n",
     {{2, 3, "Table/TableHead/TableCell/Text"},
      {6, 7, "Table/TableHead/TableCell/Italic/ItalicMarker"},
      {7, 8, "Table/TableHead/TableCell/Italic/Text"},
      {24, 25, "Table/TableRow/TableCell/Text"},
      {28, 29, "Table/TableRow/TableCell/Text"}}},
    {"footnote reference and definition",
     "Text[^1].\n\n[^1]: Note.\n",
     {{0, 4, "Paragraph/Text"},
      {4, 8, "Paragraph/FootnoteReference"},
      {11, 16, "FootnoteDefinition"},
      {17, 22, "FootnoteDefinition/Paragraph/Text"}}},
    {"front matter",
     "---\na: 1\n---\nBody\n",
     {{0, 3, "MetadataBlock/MetadataBlockMarker"},
      {4, 9, "MetadataBlock/MetadataBlockContent"},
      {9, 12, "MetadataBlock/MetadataBlockMarker"},
      {13, 17, "Paragraph/Text"}}},
    {"a rule is no front matter after a blank line",
     "---\n\nx\n",
     {{0, 3, "Rule"}, {5, 6, "Paragraph/Text"}}},
    {"CJK text",
     "中文*强调*",
     {{0, 2, "Paragraph/Text"},
      {2, 3, "Paragraph/Italic/ItalicMarker"},
      {3, 5, "Paragraph/Italic/Text"},
      {5, 6, "Paragraph/Italic/ItalicMarker"}}},
    {"emoji with surrogates",
     "😀 **b** 😀`c`",
     {{0, 3, "Paragraph/Text"},
      {3, 5, "Paragraph/Strong/StrongMarker"},
      {5, 6, "Paragraph/Strong/Text"},
      {6, 8, "Paragraph/Strong/StrongMarker"},
      {8, 11, "Paragraph/Text"},
      {11, 12, "Paragraph/Code/InlineCodeMarker"},
      {12, 13, "Paragraph/Code"},
      {13, 14, "Paragraph/Code/InlineCodeMarker"}}},
    {"CRLF line ends",
     "# T\r\n\r\n*a*\r\nb\r\n",
     {{0, 1, "H1/HeadingMarker"},
      {2, 3, "H1/Text"},
      {7, 8, "Paragraph/Italic/ItalicMarker"},
      {8, 9, "Paragraph/Italic/Text"},
      {9, 10, "Paragraph/Italic/ItalicMarker"},
      {10, 12, "Paragraph/SoftBreak"},
      {12, 13, "Paragraph/Text"}}},
    {"quote with a link",
     "> [a](u \"t\")\n> next",
     {{0, 1, "BlockQuote/BlockquoteMarker"},
      {2, 3, "BlockQuote/Paragraph/Link/LinkMarker"},
      {3, 4, "BlockQuote/Paragraph/Link/Text"},
      {4, 6, "BlockQuote/Paragraph/Link/LinkMarker"},
      {6, 7, "BlockQuote/Paragraph/Link/LinkDestination"},
      {7, 11, "BlockQuote/Paragraph/Link"},
      {11, 12, "BlockQuote/Paragraph/Link/LinkMarker"},
      {12, 13, "BlockQuote/Paragraph/SoftBreak"},
      {13, 14, "BlockQuote/BlockquoteMarker"},
      {15, 19, "BlockQuote/Paragraph/Text"}}},
    {"emphasis across a quote's lines keeps the marker its own",
     "> *a\n> b*",
     {{2, 3, "BlockQuote/Paragraph/Italic/ItalicMarker"},
      {4, 5, "BlockQuote/Paragraph/Italic/SoftBreak"},
      {5, 6, "BlockQuote/BlockquoteMarker"},
      {7, 8, "BlockQuote/Paragraph/Italic/Text"},
      {8, 9, "BlockQuote/Paragraph/Italic/ItalicMarker"}}},
    {"image with attributes",
     "![alt](a.png){width=10}",
     {{0, 2, "Paragraph/Image/ImageMarker"},
      {2, 5, "Paragraph/Image/Text"},
      {5, 7, "Paragraph/Image/ImageMarker"},
      {7, 12, "Paragraph/Image/LinkDestination"},
      {12, 13, "Paragraph/Image/ImageMarker"},
      {13, 14, "Paragraph/Image/ExtAttrDelim"},
      {14, 19, "Paragraph/Image/ExtAttrKey"},
      {19, 20, "Paragraph/Image/ExtAttrEq"},
      {20, 22, "Paragraph/Image/ExtAttrValue"},
      {22, 23, "Paragraph/Image/ExtAttrDelim"}}},
    {"bracketed span and heading attributes",
     "# H {#id .c}\n\n[s]{k=\"v\"}",
     {{0, 1, "H1/HeadingMarker"},
      {2, 3, "H1/Text"},
      {4, 5, "H1/ExtAttrDelim"},
      {5, 8, "H1/ExtAttrTag"},
      {9, 11, "H1/ExtAttrClass"},
      {11, 12, "H1/ExtAttrDelim"},
      {14, 15, "Paragraph/ExtSpan/ExtSpanDelim"},
      {15, 16, "Paragraph/ExtSpan/Text"},
      {16, 17, "Paragraph/ExtSpan/ExtSpanDelim"},
      {17, 18, "Paragraph/ExtSpan/ExtAttrDelim"},
      {18, 19, "Paragraph/ExtSpan/ExtAttrKey"},
      {19, 20, "Paragraph/ExtSpan/ExtAttrEq"},
      {20, 23, "Paragraph/ExtSpan/ExtAttrValue"},
      {23, 24, "Paragraph/ExtSpan/ExtAttrDelim"}}},
    {"inline and display math",
     "$a*b$ $$c_1$$ costs $5 and $6",
     {{0, 1, "Paragraph/InlineMath/InlineMathMarker"},
      {1, 4, "Paragraph/InlineMath"},
      {4, 5, "Paragraph/InlineMath/InlineMathMarker"},
      {6, 8, "Paragraph/DisplayMath/DisplayMathMarker"},
      {8, 11, "Paragraph/DisplayMath"},
      {11, 13, "Paragraph/DisplayMath/DisplayMathMarker"},
      {13, 29, "Paragraph/Text"}}},
    {"hard breaks",
     "a  \nb\\\nc",
     {{0, 1, "Paragraph/Text"},
      {1, 4, "Paragraph/HardBreak"},
      {4, 5, "Paragraph/Text"},
      {5, 7, "Paragraph/HardBreak"},
      {7, 8, "Paragraph/Text"}}},
    {"setext heading and rule",
     "T\n==\n\n***\n",
     {{0, 1, "H1/Text"}, {2, 4, "H1/HeadingMarker"}, {6, 9, "Rule"}}},
    {"HTML block and inline HTML",
     "<div>\nx\n</div>\n\na <b>c</b>\n",
     {{0, 14, "HtmlBlock/Html"},
      {16, 18, "Paragraph/Text"},
      {18, 21, "Paragraph/InlineHtml"},
      {21, 22, "Paragraph/Text"},
      {22, 26, "Paragraph/InlineHtml"}}},
    {"autolinks",
     "<http://x.y> www.a.com.",
     {{0, 1, "Paragraph/Link/LinkMarker"},
      {1, 11, "Paragraph/Link/LinkDestination"},
      {11, 12, "Paragraph/Link/LinkMarker"},
      {13, 22, "Paragraph/Link/LinkDestination"},
      {22, 23, "Paragraph/Text"}}},
    {"reference link and its definition",
     "[a][r] [b]\n\n[r]: /u\n",
     {{0, 1, "Paragraph/Link/LinkMarker"},
      {1, 2, "Paragraph/Link/Text"},
      {2, 4, "Paragraph/Link/LinkMarker"},
      {4, 5, "Paragraph/Link/LinkDestination"},
      {5, 6, "Paragraph/Link/LinkMarker"},
      {6, 10, "Paragraph/Text"},
      {12, 13, "Link/LinkMarker"},
      {13, 14, "Link/Text"},
      {14, 16, "Link/LinkMarker"},
      {17, 19, "Link/LinkDestination"}}},
    // Scans that remember an earlier failure must still find what comes later.
    {"an unclosed comment leaves later raw HTML intact",
     "a <!-- b <? c ?> d",
     {{0, 9, "Paragraph/Text"}, {9, 16, "Paragraph/InlineHtml"}, {16, 18, "Paragraph/Text"}}},
    {"an attribute quote that never closes leaves a later tag intact",
     "x <a b=\"1> <c d=2> e",
     {{0, 11, "Paragraph/Text"}, {11, 18, "Paragraph/InlineHtml"}}},
    {"a link turns the openers around it into text, not the ones after it",
     "[a [b](c) d](e) [f](g)",
     {{0, 3, "Paragraph/Text"},
      {3, 4, "Paragraph/Link/LinkMarker"},
      {7, 8, "Paragraph/Link/LinkDestination"},
      {9, 16, "Paragraph/Text"},
      {16, 17, "Paragraph/Link/LinkMarker"},
      {20, 21, "Paragraph/Link/LinkDestination"}}},
    {"a bare link leaves out an unbalanced closing parenthesis",
     "www.a.b/(x)) y",
     {{0, 11, "Paragraph/Link/LinkDestination"}, {11, 14, "Paragraph/Text"}}},
    {"code span outranks emphasis",
     "*a `*` b*",
     {{0, 1, "Paragraph/Italic/ItalicMarker"},
      {3, 4, "Paragraph/Italic/Code/InlineCodeMarker"},
      {4, 5, "Paragraph/Italic/Code"},
      {8, 9, "Paragraph/Italic/ItalicMarker"}}},
};

void PrintTo(const Snippet& s, std::ostream* os) {
    *os << s.name;
}

class MarkdownSnippet : public testing::TestWithParam<Snippet> {};

TEST_P(MarkdownSnippet, FindsNodesAtTheirRanges) {
    const Snippet& snippet = GetParam();
    corelib::MarkdownModule service;
    const std::u16string text = fromUtf8(snippet.markdown);
    const Result result = analyse(service, text);
    ASSERT_GT(result.size, 0);
    EXPECT_TRUE(result.success);
    EXPECT_NE(result.hash, 0);
    expectWellFormed(result, text.size());
    SCOPED_TRACE("ranges:\n" + result.dump());
    for (const Expected& e : snippet.ranges)
        EXPECT_EQ(result.chainAt(e.start, e.end), e.chain) << e.start << "-" << e.end;
}

INSTANTIATE_TEST_SUITE_P(Markdown, MarkdownSnippet, testing::ValuesIn(kSnippets),
                         [](const testing::TestParamInfo<Snippet>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(MarkdownMeta, CarriesCodeLanguageAndTaskState) {
    corelib::MarkdownModule service;
    const Result result = analyse(service, u"```python\nx = 1\n```\n\n- [x] done\n- [ ] open\n");
    bool sawContent = false;
    for (const auto& r : result.ranges) {
        if (r.chain() == "CodeBlock/CodeBlockContent") {
            sawContent = true;
            EXPECT_EQ(r.lang, "python");
        }
    }
    EXPECT_TRUE(sawContent);
    EXPECT_EQ(result.chainAt(23, 26), "List/ListItem/TaskListMarker");
    EXPECT_EQ(result.chainAt(34, 37), "List/ListItem/TaskListMarker");
    for (const auto& r : result.ranges) {
        if (r.start == 23)
            EXPECT_EQ(r.checked, std::optional<bool>(true));
        if (r.start == 34)
            EXPECT_EQ(r.checked, std::optional<bool>(false));
        // A nested or plain item's text does not inherit a task state.
        if (r.chain() == "List/ListItem/Paragraph/Text")
            EXPECT_FALSE(r.checked.has_value());
    }
}

TEST(MarkdownHeadings, ListsAtxAndSetextHeadingsWithoutMarkers) {
    corelib::MarkdownModule service;
    const std::u16string text = u"# A\n\ntext\n\n## B ##\n\nC\n---\n\n### {#only-attrs}\n";
    const Result result = analyse(service, text);
    ASSERT_EQ(result.headings.size(), 4u);
    EXPECT_EQ(result.headings[0].level, 1);
    EXPECT_EQ(text.substr(size_t(result.headings[0].start),
                          size_t(result.headings[0].end - result.headings[0].start)),
              u"A");
    EXPECT_EQ(result.headings[1].level, 2);
    EXPECT_EQ(text.substr(size_t(result.headings[1].start),
                          size_t(result.headings[1].end - result.headings[1].start)),
              u"B");
    EXPECT_EQ(result.headings[2].level, 2);
    EXPECT_EQ(text.substr(size_t(result.headings[2].start),
                          size_t(result.headings[2].end - result.headings[2].start)),
              u"C");
    // A heading of attributes only has an empty title (the outline leaves it out).
    EXPECT_EQ(result.headings[3].start, result.headings[3].end);
}

struct CursorCase {
    const char* name;
    const char16_t* text;
    uint32_t start;
    uint32_t end;
    const char* chain;
};

const CursorCase kCursorCases[] = {
    {"caret in bold inside a list item", u"- a **bold** b\n", 7, 7,
     "List/ListItem/Paragraph/Strong/Text"},
    {"caret in a task item's text brings its checkbox", u"- [ ] buy milk\n", 9, 9,
     "List/ListItem/TaskListMarker/Paragraph/Text"},
    {"caret on the checkbox", u"- [x] buy milk\n", 3, 3, "List/ListItem/TaskListMarker"},
    {"nested task item: the inner checkbox only", u"- [ ] a\n  - [x] b\n", 16, 16,
     "List/ListItem/List/ListItem/TaskListMarker/Paragraph/Text"},
    {"caret in a footnote reference", u"See[^n] here\n", 5, 5, "Paragraph/FootnoteReference"},
    {"caret in a footnote definition", u"[^n]: body\n", 7, 7, "FootnoteDefinition/Paragraph/Text"},
    {"selection over two siblings gives their parent", u"a *b* c\n", 0, 7, "Paragraph"},
    {"selection across blocks gives nothing", u"a\n\nb\n", 0, 4, ""},
    {"caret in a code block", u"```c\nx\n```\n", 5, 5, "CodeBlock/CodeBlockContent"},
};

void PrintTo(const CursorCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkdownCursor : public testing::TestWithParam<CursorCase> {};

TEST_P(MarkdownCursor, ReportsTheChainAroundTheSelection) {
    const CursorCase& c = GetParam();
    corelib::MarkdownModule service;
    const Result result = analyse(service, c.text, c.start, c.end);
    EXPECT_EQ(result.ancestorChain(), c.chain);
    // The cursor call on the same text answers the same chain.
    const auto context = service.getCursorContext(uint64_t(result.hash), c.start, c.end);
    ASSERT_EQ(context.ancestorTags.size(), result.ancestors.size());
    for (size_t i = 0; i < result.ancestors.size(); ++i) {
        EXPECT_EQ(int(context.ancestorTags[i].tag), result.ancestors[i].type);
        EXPECT_EQ(context.ancestorTags[i].start, result.ancestors[i].start);
        EXPECT_EQ(context.ancestorTags[i].end, result.ancestors[i].end);
    }
}

INSTANTIATE_TEST_SUITE_P(Markdown, MarkdownCursor, testing::ValuesIn(kCursorCases),
                         [](const testing::TestParamInfo<CursorCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(MarkdownCursorTags, CarryTheRangesTheEditorCommandsRewrite) {
    corelib::MarkdownModule service;
    const std::u16string text = u"Intro\n\n- [x] done\n\nRef[^note].\n\n```rust\nfn\n```\n";
    const Result r = analyse(service, text, 15, 15);
    const auto hash = uint64_t(r.hash);
    // The checkbox tag covers exactly "[x]" and says it is ticked.
    const auto task = service.getCursorContext(hash, 15, 15).ancestorTags;
    ASSERT_EQ(task.size(), 5u);
    EXPECT_EQ(task[2].tag, corelib::MdNodeType::taskListMarker);
    EXPECT_EQ(text.substr(size_t(task[2].start), size_t(task[2].end - task[2].start)), u"[x]");
    ASSERT_TRUE(task[2].meta && task[2].meta->task);
    EXPECT_TRUE(task[2].meta->task->checked);
    // The footnote reference tag covers exactly "[^note]".
    const auto ref = service.getCursorContext(hash, 25, 25).ancestorTags;
    ASSERT_EQ(ref.size(), 2u);
    EXPECT_EQ(text.substr(size_t(ref[1].start), size_t(ref[1].end - ref[1].start)), u"[^note]");
    // The code block tag carries its language.
    const auto code = service.getCursorContext(hash, 41, 41).ancestorTags;
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code[0].tag, corelib::MdNodeType::codeBlock);
    ASSERT_TRUE(code[0].meta && code[0].meta->codeBlock);
    EXPECT_EQ(code[0].meta->codeBlock->lang, "rust");
}

TEST(MarkdownSelection, WidensToEachEnclosingNodeThenTheWholeText) {
    corelib::MarkdownModule service;
    const std::u16string text = u"# T\n\n> a **bold** b\n";
    const Result r = analyse(service, text);
    const auto hash = uint64_t(r.hash);
    auto widen = [&](std::pair<int32_t, int32_t> sel) {
        return service.expandToParentRangeU16(hash, uint32_t(sel.first), uint32_t(sel.second));
    };
    auto sel = widen({12, 12});
    EXPECT_EQ(sel, std::make_pair(11, 15)); // "bold"
    sel = widen(sel);
    EXPECT_EQ(sel, std::make_pair(9, 17)); // "**bold**"
    sel = widen(sel);
    EXPECT_EQ(sel, std::make_pair(7, 19)); // the paragraph
    sel = widen(sel);
    EXPECT_EQ(sel, std::make_pair(5, 19)); // the quote
    sel = widen(sel);
    EXPECT_EQ(sel, std::make_pair(0, int32_t(text.size())));
    EXPECT_EQ(widen(sel), sel);
}

TEST(MarkdownHandles, AnUnknownOrZeroHashIsAnError) {
    corelib::MarkdownModule service;
    analyse(service, u"# a\n");
    EXPECT_THROW(service.getCursorContext(0, 0, 0), corelib::CallError);
    EXPECT_THROW(service.getCursorContext(12345, 0, 0), corelib::CallError);
    EXPECT_THROW(service.expandToParentRangeU16(0, 0, 0), corelib::CallError);
    EXPECT_THROW(service.expandToParentRangeU16(12345, 0, 1), corelib::CallError);
}

TEST(MarkdownHandles, KeepsOnlyTheLastFewParsedTexts) {
    corelib::MarkdownModule service;
    std::vector<int64_t> hashes;
    for (int i = 0; i < int(corelib::MarkdownModule::kKeptDocuments) + 1; ++i)
        hashes.push_back(analyse(service, u"note " + fromUtf8(std::to_string(i))).hash);
    EXPECT_THROW(service.getCursorContext(uint64_t(hashes.front()), 0, 0), corelib::CallError);
    for (size_t i = 1; i < hashes.size(); ++i)
        EXPECT_NO_THROW(service.getCursorContext(uint64_t(hashes[i]), 0, 0));
    // Parsing a kept text again makes it the most recent, not a duplicate.
    analyse(service, u"note 1");
    analyse(service, u"another");
    EXPECT_NO_THROW(service.getCursorContext(uint64_t(hashes[1]), 0, 0));
}

TEST(MarkdownText, EmptyTextGivesASuccessfulResultWithoutRanges) {
    corelib::MarkdownModule service;
    const Result r = analyse(service, u"");
    ASSERT_GT(r.size, 0);
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(r.ranges.empty());
    EXPECT_TRUE(r.headings.empty());
    EXPECT_NE(r.hash, 0);
    EXPECT_TRUE(service.getCursorContext(uint64_t(r.hash), 0, 0).ancestorTags.empty());
}

TEST(MarkdownText, SelectionBeyondTheTextIsClamped) {
    corelib::MarkdownModule service;
    const Result r = analyse(service, u"*a*", 100, 200);
    EXPECT_EQ(r.ancestorChain(), "Paragraph/Italic/ItalicMarker");
}

} // namespace
