/*
 * Checks, through a table of sources and expected results, how headingPlainText reduces a
 * heading's Markdown to the text a reader sees.
 */
#include "markdown_highlight/heading_plain_text.h"

#include <gtest/gtest.h>

TEST(HeadingPlainText, InlineMarksGoAndTheirTextStays) {
    const struct {
        const char* source;
        const char* shown;
    } cases[] = {
        {"**zebra**", "zebra"},
        {"*Meet* the __team__ ~~today~~ ==now==", "Meet the team today now"},
        {"Use `**raw**` code", "Use **raw** code"},
        {"See [the *docs*](https://x.test/a_(b)) and ![logo](l.png)", "See the docs and logo"},
        {"A [ref][1] link", "A ref link"},
        {"snake_case_name stays", "snake_case_name stays"},
        {"5 * 3 = 15 ~ roughly", "5 * 3 = 15 ~ roughly"},
        {"\\*not emphasis\\*", "*not emphasis*"},
        {"[brackets] without a link", "[brackets] without a link"},
        {"  spaced   out  ", "spaced out"},
        {"中文 **标题**", "中文 标题"},
        {"unclosed `tick and [bracket", "unclosed `tick and [bracket"},
    };
    // Marks inside a code span stay, as do unpaired ones such as the star in "5 * 3". A link's
    // address goes as a whole, even with parentheses of its own, and runs of spaces shrink to one.
    for (const auto& c : cases)
        EXPECT_EQ(headingPlainText(QString::fromUtf8(c.source)), QString::fromUtf8(c.shown))
            << c.source;
}
