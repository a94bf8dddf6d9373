/*
 * Exercises the holder of a preview's heading outline, which keeps a list of levels and titles
 * together with the index of the active heading. Input arrives either as typed items or as loosely
 * typed argument lists, and the latter have to be filtered before they reach the state. The
 * fixture counts notifications, so a test can tell an ignored call from one that published an
 * equal state. The rule behind the index cases is that an active index points into the current
 * items or is absent.
 */
#include "platform/logger.h"
#include "providers/preview_outline_notifier.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

namespace {

// An invalid QVariant leaves its key out of the map, which gives a heading with a missing field
// rather than a null one.
QVariantMap heading(const QVariant& level, const QVariant& title) {
    QVariantMap m;
    if (level.isValid())
        m.insert(QStringLiteral("level"), level);
    if (title.isValid())
        m.insert(QStringLiteral("title"), title);
    return m;
}

// Levels cycle through 1 to 6, so no count produces a level outside the accepted range: items(8)
// ends with H6 at level 1 and H7 at level 2.
QList<PreviewOutlineItem> items(int count) {
    QList<PreviewOutlineItem> out;
    for (int i = 0; i < count; ++i)
        out.append({1 + i % 6, QStringLiteral("H%1").arg(i)});
    return out;
}

struct PreviewOutline : ::testing::Test {
    ProviderContainer container;
    // Must stay below `container`: members are initialised in order of declaration, and this one
    // reads from the container.
    PreviewOutlineNotifier& outline = container.read(previewOutlineProvider);
    int told = 0;
    PreviewOutline() {
        container.listen(previewOutlineProvider, nullptr, [this](const auto&, const auto&) {
            ++told;
        });
    }
};

// Three of the ten entries survive, in their original order. Titles are trimmed, and one that is
// blank after trimming drops its entry. The level must be a number from 1 to 6, so 2.0 passes
// while the text "2" does not, and the title 42 is refused rather than turned into text.
TEST_F(PreviewOutline, PageListKeepsOnlyWellFormedHeadings) {
    const QVariantList list{
        heading(1, QStringLiteral("  Intro  ")),
        heading(0, QStringLiteral("level zero")),
        heading(7, QStringLiteral("level seven")),
        heading(QVariant(), QStringLiteral("no level")),
        heading(2, 42),
        heading(2, QStringLiteral("   ")),
        heading(QStringLiteral("2"), QStringLiteral("level as text")),
        QStringLiteral("not an object"),
        heading(2.0, QStringLiteral("Details")),
        heading(6, QStringLiteral("Deep")),
    };
    outline.handleOutlineListCall({QVariant(list)});
    const QList<PreviewOutlineItem> expected{
        {1, QStringLiteral("Intro")}, {2, QStringLiteral("Details")}, {6, QStringLiteral("Deep")}};
    EXPECT_EQ(outline.state().items, expected);
}

TEST_F(PreviewOutline, SameListTwiceChangesTheStateOnce) {
    const QVariantList list{heading(1, QStringLiteral("A")), heading(2, QStringLiteral("B"))};
    outline.handleOutlineListCall({QVariant(list)});
    outline.handleOutlineListCall({QVariant(list)});
    EXPECT_EQ(told, 1);
    // An empty list and an empty call both clear it.
    outline.handleOutlineListCall({QVariant(QVariantList{})});
    EXPECT_TRUE(outline.state().items.isEmpty());
    // Puts items back so that the empty call below has something to clear.
    outline.updateItems(items(2));
    outline.handleOutlineListCall({});
    EXPECT_TRUE(outline.state().items.isEmpty());
    // Something that is not a list is only logged.
    outline.updateItems(items(2));
    outline.handleOutlineListCall({QStringLiteral("nope")});
    EXPECT_EQ(outline.state().items.size(), 2);
}

TEST_F(PreviewOutline, ActiveIndexStaysValidForTheItems) {
    struct Case {
        const char* name;
        int before;                  // items before
        std::optional<int> active;   // set while `before` items
        int after;                   // new item count (0 keeps the items)
        std::optional<int> expected; // active index at the end
    };
    const Case cases[] = {
        {"in range", 3, 2, 0, 2},
        {"out of range becomes none", 3, 5, 0, std::nullopt},
        {"negative becomes none", 3, -1, 0, std::nullopt},
        {"none clears", 3, std::nullopt, 0, std::nullopt},
        {"shorter list drops it", 5, 4, 3, std::nullopt},
        {"longer list keeps it", 3, 2, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the items and index of the previous case, so that the cases do not depend on their
        // order.
        outline.clear();
        outline.updateItems(items(c.before));
        outline.updateActiveIndex(c.active);
        // Shrinking from 5 items to 3 leaves 0 to 2 as valid indexes, so index 4 becomes none
        // instead of moving to 2.
        if (c.after)
            outline.updateItems(items(c.after));
        EXPECT_EQ(outline.state().activeIndex, c.expected);
    }
}

TEST_F(PreviewOutline, ActiveIndexWithoutItemsIsIgnored) {
    outline.updateActiveIndex(0);
    EXPECT_EQ(outline.state(), PreviewOutlineState{});
    EXPECT_EQ(told, 0);
}

// A missing argument and a null argument differ: the empty call leaves index 3 alone, while the
// null one clears the index. The text "2" is ignored, but a number held as a double, such as 1.0,
// is taken.
TEST_F(PreviewOutline, ActiveIndexCallTakesNumbersAndNull) {
    outline.updateItems(items(4));
    outline.handleOutlineActiveIndexCall({3});
    EXPECT_EQ(outline.state().activeIndex, 3);
    outline.handleOutlineActiveIndexCall({});
    EXPECT_EQ(outline.state().activeIndex, 3);
    outline.handleOutlineActiveIndexCall({QStringLiteral("2")});
    EXPECT_EQ(outline.state().activeIndex, 3);
    outline.handleOutlineActiveIndexCall({1.0});
    EXPECT_EQ(outline.state().activeIndex, 1);
    outline.handleOutlineActiveIndexCall({QVariant::fromValue(nullptr)});
    EXPECT_EQ(outline.state().activeIndex, std::nullopt);
}

} // namespace
