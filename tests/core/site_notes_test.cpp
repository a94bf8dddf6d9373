// What a published index says about each note.
#include "publishing/site_notes.h"

#include <gtest/gtest.h>

namespace {

using corelib::publishing::siteSummary;

TEST(SiteSummary, CutsAfterAWordWithAnEllipsisAndLeavesImagesOut) {
    const struct {
        const char* name;
        const char* content;
        int maxChars;
        const char* summary;
    } cases[] = {
        {"short text stays whole", "Title\n\nA short walk & a swim.", 120, "A short walk & a swim."},
        {"cut at the last whole word", "Title\n\nRoadmap for the trip to Lisbon", 20,
         "Roadmap for the trip…"},
        {"no trailing punctuation before the ellipsis", "Title\n\nOne, two, three, four", 9,
         "One, two…"},
        {"an image's alt text is no prose", "Title\n\n![Harbour at dawn](a.png) Boats left early.",
         120, "Boats left early."},
        {"a reference image and an img tag", "Title\n\nBefore ![x][ref] and <img src=\"b.png\" alt=\"y\"> after",
         120, "Before and after"},
        {"a text without spaces is cut where it must be", "Title\n\n我们在里斯本的旅行计划", 5,
         "我们在里斯…"},
        {"an unclosed image keeps its words", "Title\n\n![not an image", 120, "not an image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(siteSummary(c.content, c.maxChars), c.summary);
    }
}

} // namespace
