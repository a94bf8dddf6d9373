#include "widgets/common/desktop_sidebar_list_item.h"

#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

QWidget* fixedBox(int width, int height) {
    auto* box = new QWidget;
    box->setFixedSize(width, height);
    return box;
}

TEST(DesktopSidebarItemRowTest, NarrowerThanTheLabelMinimumShowsOnlyTheIcon) {
    const struct {
        int width;
        bool label;
    } cases[] = {{20, false}, {35, false}, {36, true}, {200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto* label = new QWidget;
        label->setFixedHeight(16);
        DesktopSidebarItemRow row(fixedBox(20, 20), label, /*gap=*/12);
        row.resize(c.width, 24);
        row.show();
        EXPECT_EQ(row.label()->isVisible(), c.label);
        EXPECT_EQ(row.icon()->geometry(), QRect(0, 2, 20, 20));
        if (c.label) {
            // Past the icon and the gap, taking the rest of the width.
            EXPECT_EQ(row.label()->geometry().left(), 32);
            EXPECT_EQ(row.label()->geometry().right(), c.width - 1);
        }
    }
}

TEST(DesktopSidebarLabelRowTest, CountShowsOnlyFromFiftyTwoPixelsOn) {
    const struct {
        int width;
        bool withCount;
        bool shows;
    } cases[] = {{51, true, false}, {52, true, true}, {300, true, true}, {300, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        DesktopSidebarLabelRow row(QStringLiteral("A rather long space name"),
                                   c.withCount ? std::optional<QString>(QStringLiteral("128"))
                                               : std::nullopt);
        row.resize(c.width, 20);
        EXPECT_EQ(row.showsTrailing(), c.shows);
    }
}

TEST(DesktopSidebarLabelRowTest, LabelGivesWayToTheCount) {
    DesktopSidebarLabelRow row(QStringLiteral("A rather long space name"), QStringLiteral("128"));
    row.resize(row.sizeHint());
    EXPECT_EQ(row.displayedText(), QStringLiteral("A rather long space name"));
    row.resize(row.sizeHint().width() - 20, row.height());
    ASSERT_TRUE(row.showsTrailing());
    EXPECT_TRUE(row.displayedText().endsWith(QChar(0x2026)));
    // Without its count the narrow row below 52 has the whole width for the label.
    row.resize(51, row.height());
    const QString narrow = row.displayedText();
    DesktopSidebarLabelRow without(QStringLiteral("A rather long space name"));
    without.resize(51, row.height());
    EXPECT_EQ(narrow, without.displayedText());
}

TEST(DesktopSidebarListItemTest, TapInsideTheSurfaceOnlyAndSelectionColour) {
    auto* row = new DesktopSidebarItemRow(fixedBox(20, 20), fixedBox(80, 16), 12);
    DesktopSidebarListItem item(row, false, QMargins(10, 6, 10, 6), QMargins(6, 1, 6, 1));
    item.resize(200, 34);
    item.show();
    int taps = 0;
    item.setOnTap([&] { ++taps; });
    ui_events::mouseClick(&item, QPoint(100, 17));
    EXPECT_EQ(taps, 1);
    // The outer margin is not part of the entry.
    ui_events::mouseClick(&item, QPoint(2, 17));
    EXPECT_EQ(taps, 1);
    // A press on the row inside reaches the entry too.
    ui_events::mouseClick(row, QPoint(5, 5));
    EXPECT_EQ(taps, 2);

    EXPECT_EQ(item.targetSurfaceColor().alpha(), 0);
    item.setSelected(true);
    EXPECT_EQ(item.targetSurfaceColor(), AppTheme::current().colors.primaryContainer);
}

} // namespace
