// Texts built to make a Markdown scanner slow (openers that never close, long runs, deep
// nesting) are analysed in time proportional to their length, before and after a keystroke, and
// answer a well-formed result or "no result" when theirs cannot fit the shared buffer. The real
// figures come from bench/markdown_pathological_bench; the bound here only tells linear from
// quadratic (at 1 MiB the quadratic scans took from seconds to minutes).

#include "markdown_pathological_corpus.h"
#include "markdown_result_reader.h"
#include "markdown_sample_note.h"

#include "markdown/markdown_analyzer.h"
#include "markdown/markdown_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using markdown_test::analyse;
using markdown_test::expectWellFormed;
using markdown_test::Result;

namespace {

constexpr size_t kUnits = size_t(1) << 20;

template <typename F> double millisecondsOf(F&& f) {
    const auto begin = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
        .count();
}

// The bound: 2 s, or 25 times the analysis of a realistic note of the same length on this
// machine and build (sanitizers, a busy machine), whichever is more.
double generousBoundMs() {
    static const double bound = [] {
        const std::u16string note = markdown_sample::makeNote(kUnits);
        double fastest = 1e9;
        for (int run = 0; run < 2; ++run) {
            corelib::MarkdownModule service;
            fastest = std::min(fastest, millisecondsOf([&] { analyse(service, note); }));
        }
        return std::max(2000.0, 25 * fastest);
    }();
    return bound;
}

class MarkdownPathological : public testing::TestWithParam<markdown_pathological::Case> {};

TEST_P(MarkdownPathological, IsAnalysedInLinearTimeColdAndAfterAKeystroke) {
    std::u16string text = GetParam().make(kUnits);
    ASSERT_EQ(text.size(), kUnits);
    generousBoundMs(); // measured before, not inside, the timed calls
    corelib::MarkdownModule service;

    Result cold;
    const double coldMs = millisecondsOf([&] { cold = analyse(service, text); });
    EXPECT_LT(coldMs, generousBoundMs()) << "cold analysis";
    if (cold.size > 0)
        expectWellFormed(cold, text.size());

    // One character typed in the middle, with the caret after it.
    const size_t middle = text.size() / 2;
    text.insert(middle, 1, u'x');
    Result edited;
    const double editMs = millisecondsOf(
        [&] { edited = analyse(service, text, uint32_t(middle + 1), uint32_t(middle + 1)); });
    EXPECT_LT(editMs, generousBoundMs()) << "re-analysis after a keystroke";

    // The re-analysis gives what a fresh analysis gives.
    corelib::MarkdownModule fresh;
    const Result expected = analyse(fresh, text, uint32_t(middle + 1), uint32_t(middle + 1));
    ASSERT_EQ(edited.size > 0, expected.size > 0);
    if (edited.size > 0) {
        expectWellFormed(edited, text.size());
        EXPECT_TRUE(edited.dump() == expected.dump()) << "the re-analysis differs";
        EXPECT_EQ(edited.ancestorChain(), expected.ancestorChain());
    }
}

INSTANTIATE_TEST_SUITE_P(Markdown, MarkdownPathological,
                         testing::ValuesIn(markdown_pathological::corpus()),
                         [](const testing::TestParamInfo<markdown_pathological::Case>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- nesting kept in the output

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The chain of `base` then `type` n times then `leaf`, as the reader prints chains.
std::string chainOf(const std::string& base, const std::string& type, int n,
                    const std::string& leaf) {
    std::string out = base;
    for (int i = 0; i < n; ++i)
        out += (out.empty() ? "" : "/") + type;
    return out + "/" + leaf;
}

TEST(MarkdownNesting, BlockQuotesDeeperThanAHundredAreText) {
    corelib::MarkdownModule service;
    const std::u16string text = markdown_sample::fromUtf8(repeated("> ", 150) + "a");
    const Result r = analyse(service, text);
    ASSERT_GT(r.size, 0);
    expectWellFormed(r, text.size());
    EXPECT_EQ(r.chainAt(0, 1), "BlockQuote/BlockquoteMarker");
    EXPECT_EQ(r.chainAt(198, 199), chainOf("", "BlockQuote", 100, "BlockquoteMarker"));
    // From the 101st marker on, the line is the innermost quote's paragraph.
    EXPECT_EQ(r.chainAt(200, int32_t(text.size())),
              chainOf("", "BlockQuote", 100, "Paragraph/Text"));
}

TEST(MarkdownNesting, ListsDeeperThanAHundredContainersAreText) {
    corelib::MarkdownModule service;
    const std::u16string text = markdown_sample::fromUtf8(repeated("- ", 80) + "a");
    const Result r = analyse(service, text);
    ASSERT_GT(r.size, 0);
    // Fifty lists of one item each: a hundred containers; the rest of the line is their text.
    EXPECT_EQ(r.chainAt(98, 99), repeated("List/ListItem/", 49) + "List/ListItem/ListMarker");
    EXPECT_EQ(r.chainAt(100, int32_t(text.size())),
              repeated("List/ListItem/", 50) + "Paragraph/Text");
}

TEST(MarkdownNesting, EmphasisDeeperThanAHundredIsPaintedAsTheInnermostKept) {
    corelib::MarkdownModule service;
    // 150 strong emphases nested around "x".
    const std::u16string text =
        markdown_sample::fromUtf8(repeated("**", 150) + "x" + repeated("**", 150));
    const Result r = analyse(service, text);
    ASSERT_GT(r.size, 0);
    expectWellFormed(r, text.size());
    EXPECT_EQ(r.chainAt(0, 2), "Paragraph/Strong/StrongMarker");
    EXPECT_EQ(r.chainAt(300, 301), chainOf("Paragraph", "Strong", 100, "Text"));
    EXPECT_EQ(r.chainAt(298, 300), chainOf("Paragraph", "Strong", 100, "StrongMarker"));
}

} // namespace
