// The Markdown service as the application drives it: the shared buffer, results that do not
// fit, very long notes, re-analysis after edits, HTML and user commands.

#include "markdown_result_reader.h"
#include "markdown_sample_note.h"

#include "markdown/highlight_result_writer.h"
#include "markdown/markdown_analyzer.h"
#include "markdown/markdown_module.h"
#include "markdown/utf16_text.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

using markdown_sample::fromUtf8;
using markdown_test::analyse;
using markdown_test::decode;
using markdown_test::expectWellFormed;
using markdown_test::Result;

namespace {

constexpr size_t kMaxUnits = corelib::kSharedBufferSize / 2;

// Puts `text` into the shared buffer and runs the shared-buffer call, as the application does.
Result parseShared(corelib::MarkdownModule& service, const std::u16string& text,
                   uint32_t start = 0, uint32_t end = 0) {
    auto* buffer = reinterpret_cast<uint8_t*>(intptr_t(service.getSharedBufferPtr()));
    std::memcpy(buffer, text.data(), text.size() * 2);
    const int32_t size = service.parseMarkdownHighlightBySharedBuffer(text.size() * 2, start, end);
    std::vector<uint8_t> copy(buffer, buffer + std::max(size, 0));
    return decode(copy, size);
}

TEST(MarkdownSharedBuffer, IsAlignedAndCarriesTextInAndResultOut) {
    corelib::MarkdownModule service;
    const int64_t address = service.getSharedBufferPtr();
    ASSERT_NE(address, 0);
    EXPECT_EQ(address % 2, 0);
    EXPECT_EQ(address, corelib::MarkdownModule().getSharedBufferPtr()) << "one buffer per process";

    const std::u16string text = u"# Ten units"; // 11 units, 22 bytes
    const Result r = parseShared(service, text, 3, 3);
    ASSERT_GT(r.size, 0);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.chainAt(0, 1), "H1/HeadingMarker");
    EXPECT_EQ(r.chainAt(2, 11), "H1/Text");
    EXPECT_EQ(r.ancestorChain(), "H1/Text");
    EXPECT_EQ(uint64_t(r.hash), corelib::md::contentHash(text.data(), text.size()));
}

TEST(MarkdownSharedBuffer, RefusesLengthsItCannotHold) {
    corelib::MarkdownModule service;
    EXPECT_EQ(service.parseMarkdownHighlightBySharedBuffer(corelib::kSharedBufferSize + 2, 0, 0),
              0);
    EXPECT_EQ(service.parseMarkdownHighlightBySharedBuffer(21, 0, 0), 0);
}

TEST(MarkdownOverflow, AResultThatDoesNotFitIsNoResultAndNothingIsWrittenPastTheEnd) {
    corelib::MarkdownModule service;
    const std::u16string text = markdown_sample::makeNote(4000);
    constexpr size_t kCapacity = 256;
    std::vector<uint8_t> bytes(kCapacity + 4096, 0xAB);
    const int32_t size =
        service.analyzeToBuffer(text.data(), text.size(), 0, 0, bytes.data(), kCapacity);
    EXPECT_EQ(size, 0);
    for (size_t i = kCapacity; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], 0xAB) << "written past the capacity at " << i;
}

TEST(MarkdownOverflow, ADenseFullBufferNoteIsNoResultThenTheServiceCarriesOn) {
    corelib::MarkdownModule service;
    // Three ranges for every three units: far more than 3 MiB of result.
    std::u16string dense;
    while (dense.size() + 4 <= kMaxUnits)
        dense += u"`a` ";
    EXPECT_EQ(parseShared(service, dense).size, 0);
    const Result next = parseShared(service, u"*fine*");
    ASSERT_GT(next.size, 0);
    EXPECT_EQ(next.chainAt(1, 5), "Paragraph/Italic/Text");
}

// Texts with more ranges than a result can hold stop being analysed once that is certain. The
// answer must be what writing the full analysis gives: a result whenever one fits.
TEST(MarkdownOverflow, StoppingEarlyNeverLosesAResultThatFits) {
    auto repeated = [](std::u16string_view unit, size_t times) {
        std::u16string out;
        for (size_t i = 0; i < times; ++i)
            out += unit;
        return out;
    };
    const std::vector<std::pair<const char*, std::u16string>> texts = {
        {"code spans", repeated(u"`a` ", 400)},
        {"short paragraphs", repeated(u"a\n\n", 400)},
        {"lines of one paragraph", repeated(u"a\n", 400)},
        // One range after its lines are joined, however many lines it has.
        {"one long code block", u"```\n" + repeated(u"x\n", 4000) + u"```\n"},
        {"quoted lines", repeated(u"> a *b*\n", 200)},
        {"table cells", u"|a|b|\n|-|-|\n" + repeated(u"|c|*d*|\n", 200)},
    };
    for (const auto& [name, text] : texts) {
        corelib::md::MarkdownAnalyzer full;
        const auto doc =
            full.analyze(text, corelib::md::contentHash(text.data(), text.size()), nullptr);
        const auto ancestors = corelib::md::MarkdownAnalyzer::ancestors(*doc, 0, 0);
        // Capacities around the size each result needs.
        const size_t needed = corelib::md::HighlightResultWriter().measure(*doc, ancestors);
        for (size_t capacity :
             {needed / 8, needed / 2, needed - 8, needed, needed + 64, needed * 2}) {
            std::vector<uint8_t> expected(capacity);
            const size_t expectedSize = corelib::md::HighlightResultWriter().write(
                *doc, ancestors, expected.data(), capacity);
            corelib::MarkdownModule service;
            std::vector<uint8_t> got(capacity);
            const int32_t size =
                service.analyzeToBuffer(text.data(), text.size(), 0, 0, got.data(), capacity);
            ASSERT_EQ(size_t(size), expectedSize) << name << " in " << capacity << " bytes";
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + size, expected.begin()))
                << name << " in " << capacity << " bytes";
        }
    }
}

TEST(MarkdownOverflow, ATextWithNoResultIsStillKnownAndPreviewed) {
    corelib::MarkdownModule service;
    std::u16string dense;
    for (int i = 0; i < 2000; ++i)
        dense += u"`a` ";
    std::vector<uint8_t> small(4096);
    ASSERT_EQ(service.analyzeToBuffer(dense.data(), dense.size(), 1, 1, small.data(), small.size()),
              0);
    const uint64_t hash = corelib::md::contentHash(dense.data(), dense.size());
    // The cursor calls know the text and find nothing around the selection.
    EXPECT_TRUE(service.getCursorContext(hash, 1, 1).ancestorTags.empty());
    EXPECT_EQ(service.expandToParentRangeU16(hash, 1, 2),
              (std::pair<int32_t, int32_t>(0, int32_t(dense.size()))));
    // The preview shows it.
    const auto fragment = service.tryBuildMarkdownPreviewFragment();
    ASSERT_TRUE(fragment.ok);
    EXPECT_EQ(fragment.stamp, hash);
    EXPECT_NE(fragment.html.find("<code>a</code>"), std::string::npos);
    // Asked again with room for it, the same text is analysed in full.
    const Result r = analyse(service, dense, 1, 1);
    ASSERT_GT(r.size, 0);
    EXPECT_EQ(r.chainAt(1, 2), "Paragraph/Code");
    EXPECT_EQ(r.ancestorChain(), "Paragraph/Code");
    // And an edit after a text with no result is analysed as a fresh one.
    std::u16string edited = dense;
    edited.insert(1, u"b");
    const Result next = analyse(service, edited, 1, 1);
    corelib::MarkdownModule fresh;
    EXPECT_EQ(next.dump(), analyse(fresh, edited, 1, 1).dump());
}

TEST(MarkdownLongNote, AFullBufferNoteKeepsExactOffsetsToItsEnd) {
    corelib::MarkdownModule service;
    // CRLF lines, tabs and surrogate pairs all the way, then a heading and bold text at the end.
    const std::u16string paragraph =
        u"Plain words with an emoji 😀 and\ta tab, over two lines\r\nof text 中文.\r\n\r\n";
    const std::u16string tail = u"\r\n\r\n# Last\r\n\r\nthe **end**";
    std::u16string text;
    while (text.size() + paragraph.size() + tail.size() <= kMaxUnits)
        text += paragraph;
    text.append(kMaxUnits - text.size() - tail.size(), u'x');
    text += tail;
    ASSERT_EQ(text.size(), kMaxUnits);

    const auto end = int32_t(text.size());
    const Result r = parseShared(service, text, uint32_t(end - 3), uint32_t(end - 3));
    ASSERT_GT(r.size, 0);
    expectWellFormed(r, text.size());
    EXPECT_EQ(r.chainAt(end - 7, end - 5), "Paragraph/Strong/StrongMarker");
    EXPECT_EQ(r.chainAt(end - 5, end - 2), "Paragraph/Strong/Text");
    EXPECT_EQ(r.chainAt(end - 2, end), "Paragraph/Strong/StrongMarker");
    EXPECT_EQ(r.ancestorChain(), "Paragraph/Strong/Text");
    ASSERT_FALSE(r.headings.empty());
    const auto& last = r.headings.back();
    EXPECT_EQ(text.substr(size_t(last.start), size_t(last.end - last.start)), u"Last");
    // Every soft break is the whole "\r\n".
    size_t softBreaks = 0;
    for (const auto& range : r.ranges) {
        if (range.chain() == "Paragraph/SoftBreak") {
            ++softBreaks;
            ASSERT_EQ(range.end - range.start, 2);
            ASSERT_EQ(text.substr(size_t(range.start), 2), u"\r\n");
        }
    }
    EXPECT_GT(softBreaks, 10000u);
}

// ---------------------------------------------------------------- re-analysis after edits

// Everything the application and the cursor calls can see of an analysis, offsets absolute.
std::string canonical(const corelib::md::AnalyzedDocument& doc) {
    std::ostringstream out;
    for (size_t b = 0; b < doc.blocks.size(); ++b) {
        const auto& block = *doc.blocks[b];
        const int32_t base = doc.spanStarts[b];
        for (const auto& n : block.nodes)
            out << "N" << int(n.type) << ":" << base + n.start << "-" << base + n.end << "^"
                << (n.parent < 0 ? -1 : int(block.nodes[size_t(n.parent)].type)) << "\n";
        for (const auto& p : block.pieces) {
            const auto& chain = doc.chains->chain(p.chain);
            out << "R" << base + p.start << "-" << base + p.end << ":";
            for (uint8_t t : chain.types)
                out << int(t) << ",";
            if (chain.lang >= 0)
                out << " lang=" << doc.chains->lang(chain.lang);
            out << " task=" << int(chain.task) << "\n";
        }
        for (const auto& h : block.headings)
            out << "H" << h.level << ":" << base + h.start << "-" << base + h.end << "\n";
    }
    return out.str();
}

Result written(const corelib::md::AnalyzedDocument& doc) {
    static corelib::md::HighlightResultWriter writer;
    std::vector<uint8_t> bytes(corelib::kSharedBufferSize);
    const size_t size = writer.write(doc, {}, bytes.data(), bytes.size());
    return decode(bytes, int32_t(size));
}

TEST(MarkdownReanalysis, RandomEditsGiveTheSameResultAsAFreshAnalysis) {
    std::u16string text = markdown_sample::makeNote(12000);
    const std::vector<std::u16string> inserts = {u"x",
                                                 u" ",
                                                 u"\n",
                                                 u"\n\n",
                                                 u"*",
                                                 u"**",
                                                 u"`",
                                                 u"```\n",
                                                 u"# ",
                                                 u"- ",
                                                 u"> ",
                                                 u"|",
                                                 u"[ref1]: /moved\n",
                                                 u"$",
                                                 u"---\n",
                                                 u"\r\n",
                                                 u"\t",
                                                 u"😀",
                                                 u"[^f1]",
                                                 u"<div>\n",
                                                 u"1. ",
                                                 u"===\n",
                                                 u"~~",
                                                 u"[x]",
                                                 u"{.c}"};
    std::mt19937 rng(20261214);
    corelib::md::MarkdownAnalyzer incremental;
    auto previous = incremental.analyze(text, 1, nullptr);
    size_t reusedSteps = 0;
    for (int step = 0; step < 400; ++step) {
        const size_t pos = text.empty() ? 0 : rng() % (text.size() + 1);
        if (rng() % 3 == 0 && !text.empty()) {
            const size_t length =
                std::min<size_t>(1 + rng() % 12, text.size() - std::min(pos, text.size()));
            text.erase(std::min(pos, text.size()), length);
        } else {
            text.insert(pos, inserts[rng() % inserts.size()]);
        }
        auto next = incremental.analyze(text, uint64_t(step + 2), previous.get());
        if (incremental.lastStats().blocksReused > 0)
            ++reusedSteps;
        corelib::md::MarkdownAnalyzer fresh;
        const auto full = fresh.analyze(text, 0, nullptr);
        ASSERT_EQ(canonical(*next), canonical(*full)) << "step " << step << " at " << pos;
        // The written results agree too (their totals are kept up to date separately).
        ASSERT_EQ(written(*next).dump(), written(*full).dump()) << "step " << step;
        previous = next;
    }
    // The point of it: most edits re-parse a few blocks only.
    EXPECT_GT(reusedSteps, 300u);
}

struct EditCase {
    const char* name;
    const char16_t* before;
    size_t at;
    const char16_t* inserted;
};

// Edits whose effect reaches blocks far from them, or that land next to blocks that cannot be
// parsed on their own.
const EditCase kFarEdits[] = {
    {"a closing line far below makes the top front matter",
     u"---\ntitle: x\n\npara one\n\n# head\n\npara two\n", 32, u"---\n"},
    {"removing the closing line undoes it", u"---\ntitle: x\n\npara\n\n---\n\n# head\n", 20, u"x"},
    {"an edit after a table split off a paragraph", u"intro\n* \n-|\n\n> quote\n", 15, u"z"},
    {"an edit in the paragraph a table was split from", u"intro\nmore\n| a |\n|---|\n| 1 |\n", 2,
     u"x"},
    {"a new definition makes links far above", u"[far]\n\ntext\n\n# h\n\nend\n", 22,
     u"\n[far]: /u\n"},
    {"an opening fence swallows everything below", u"# a\n\ntext\n\n- item\n", 0, u"```\n"},
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkdownFarEdit : public testing::TestWithParam<EditCase> {};

TEST_P(MarkdownFarEdit, GivesTheSameResultAsAFreshAnalysis) {
    const EditCase& c = GetParam();
    std::u16string text = c.before;
    ASSERT_LE(c.at, text.size());
    corelib::md::MarkdownAnalyzer analyzer;
    const auto before = analyzer.analyze(text, 1, nullptr);
    text.insert(c.at, c.inserted);
    const auto after = analyzer.analyze(text, 2, before.get());
    corelib::md::MarkdownAnalyzer fresh;
    EXPECT_EQ(canonical(*after), canonical(*fresh.analyze(text, 3, nullptr)));
}

INSTANTIATE_TEST_SUITE_P(Markdown, MarkdownFarEdit, testing::ValuesIn(kFarEdits),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(MarkdownReanalysis, EditsThatReachFarAreFollowedEverywhere) {
    corelib::MarkdownModule service;
    std::u16string text = u"[a]\n\nintro\n\n# Head\n\ntext *x*\n";
    Result r = analyse(service, text);
    EXPECT_EQ(r.chainAt(0, 3), "Paragraph/Text");
    // A definition at the end turns the first line into a link.
    text += u"\n[a]: /url\n";
    r = analyse(service, text);
    EXPECT_EQ(r.chainAt(0, 1), "Paragraph/Link/LinkMarker");
    // An opening fence at the top turns everything below into code.
    text = u"```\n" + text;
    r = analyse(service, text);
    EXPECT_EQ(r.chainAt(4, int32_t(text.size()) - 1), "CodeBlock/CodeBlockContent");
    EXPECT_TRUE(r.headings.empty());
    // Closing it again brings the heading back.
    text.insert(4, u"```\n");
    r = analyse(service, text);
    ASSERT_EQ(r.headings.size(), 1u);
    EXPECT_EQ(text.substr(size_t(r.headings[0].start), 4), u"Head");
}

// ---------------------------------------------------------------- HTML

TEST(MarkdownHtml, RendersGfmAndKeepsRawHtmlAsText) {
    corelib::MarkdownModule service;
    const std::string html = service.markdownToHtml(
        "---\ntitle: hidden\n---\n"
        "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
        "~~gone~~ and [^1]\n\n- [x] done\n\n"
        "<script>alert(1)</script>\n\n"
        "inline <img src=x onerror=alert(1)> and [click](javascript:alert(1))\n\n"
        "[^1]: note\n");
    EXPECT_NE(html.find("<table>"), std::string::npos);
    EXPECT_NE(html.find("<del>gone</del>"), std::string::npos);
    EXPECT_NE(html.find("<li class=\"task-list-item\"><input type=\"checkbox\""),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("footnote"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << html;
    EXPECT_EQ(html.find("<img"), std::string::npos) << html;
    EXPECT_EQ(html.find("javascript:"), std::string::npos) << html;
    EXPECT_EQ(html.find("hidden"), std::string::npos) << "front matter is not body text";
}

// Task items carry their class in tight and loose lists; plain items and a typed "<li>" do not.
TEST(MarkdownHtml, TaskItemsAreMarkedForTheirOwnStyle) {
    corelib::MarkdownModule service;
    struct Case {
        const char* markdown;
        int marked;
        int items;
    } cases[] = {
        {"- [ ] a\n- [x] b\n", 2, 2},
        {"- [ ] loose\n\n- [x] list\n", 2, 2},
        {"- plain\n- [ ] task\n", 1, 2},
        {"1. [x] numbered\n", 1, 1},
        {"<li><input type=\"checkbox\"> typed\n", 0, 0},
    };
    const auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        const std::string html = service.markdownToHtml(c.markdown);
        EXPECT_EQ(count(html, "<li class=\"task-list-item\">"), c.marked) << html;
        EXPECT_EQ(count(html, "<li"), c.items) << html;
    }
}

TEST(MarkdownHtml, FormulasReachThePageUnchangedWhileCodeAndPricesKeepTheirMeaning) {
    corelib::MarkdownModule service;
    struct Case {
        const char* markdown;
        const char* contains;
        const char* absent;
    };
    const Case cases[] = {
        {"$$\\int_0^1 x^2 \\, dx = \\frac{1}{3}$$\n", "$$\\int_0^1 x^2 \\, dx = \\frac{1}{3}$$", nullptr},
        {"$$\na \\; b\n\\\\ c\n$$\n", "a \\; b\n\\\\ c", nullptr},
        {"see $a*b*c$ here\n", "$a*b*c$", "<em>"},
        {"$a<b>c$\n", "$a&lt;b&gt;c$", "<b>"},
        {"costs $5 and *bold* $6\n", "<em>bold</em>", nullptr},
        {"\\$ *kept* \\$\n", "<em>kept</em>", nullptr},
        {"`$\\,$` code\n", "<code>$\\,$</code>", nullptr},
        {"```\n$\\,$\n```\n", "<code>$\\,$\n</code>", nullptr},
        {"text\n\n    $\\,$\n", "<code>$\\,$\n</code>", nullptr},
        {"$$ a *b*\n\nc* $$\n", "<em>", nullptr}, // a blank line ends the span
        {"$x $y* *z*\n", "<em>z</em>", nullptr}, // a failed opener leaves later text alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        const std::string html = service.markdownToHtml(c.markdown);
        EXPECT_NE(html.find(c.contains), std::string::npos) << html;
        if (c.absent)
            EXPECT_EQ(html.find(c.absent), std::string::npos) << html;
    }
}

// A line break inside a paragraph shows as a space in the page, which Chinese and Japanese text
// never has between its characters: there the lines join. Latin and Korean text keep the space.
TEST(MarkdownHtml, LinesOfCjkTextJoinWithoutASpace) {
    corelib::MarkdownModule service;
    struct Case {
        const char* markdown;
        const char* paragraph;
    } cases[] = {
        {"第一句话。\n第二句话。\n", "<p>第一句话。第二句话。</p>"},
        {"他说——\n“好的”……\n然后", "<p>他说——“好的”……然后</p>"},
        {"日本語の\nテキスト\n", "<p>日本語のテキスト</p>"},
        {"**加粗**\n*强调*\n", "<p><strong>加粗</strong><em>强调</em></p>"},
        {"中文\n`代码`\n", "<p>中文<code>代码</code></p>"},
        {"one\ntwo\n", "<p>one\ntwo</p>"},
        {"中文\nEnglish\n", "<p>中文\nEnglish</p>"},
        {"English\n中文\n", "<p>English\n中文</p>"},
        {"한국어\n문장\n", "<p>한국어\n문장</p>"},
        {"“quoted”\n“again”\n", "<p>“quoted”\n“again”</p>"},
        {"中文  \n换行\n", "<p>中文<br />\n换行</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_NE(service.markdownToHtml(c.markdown).find(c.paragraph), std::string::npos)
            << service.markdownToHtml(c.markdown);
    }
}

TEST(MarkdownHtml, PreviewFragmentIsTheLastAnalysedText) {
    corelib::MarkdownModule service;
    const auto before = service.tryBuildMarkdownPreviewFragment();
    EXPECT_FALSE(before.ok);
    EXPECT_TRUE(before.error.has_value());
    const Result r = analyse(service, u"# Title\n\nSome *text*\n");
    const auto fragment = service.tryBuildMarkdownPreviewFragment();
    ASSERT_TRUE(fragment.ok);
    EXPECT_EQ(fragment.stamp, uint64_t(r.hash));
    EXPECT_NE(fragment.html.find("<h1>Title</h1>"), std::string::npos);
    EXPECT_NE(fragment.html.find("<em>text</em>"), std::string::npos);
}

} // namespace
