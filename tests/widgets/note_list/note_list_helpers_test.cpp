#include "widgets/note_list/note_list_viewport_indices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QStringListModel>
#include <QListView>

#include <memory>

namespace {

TEST(NoteListRanges, AnchorIndexAndInclusiveRangesInListOrder) {
    const QStringList rows = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    EXPECT_EQ(NoteListRanges::resolveAnchorIndex(QStringLiteral("d"), rows), 3);
    EXPECT_EQ(NoteListRanges::resolveAnchorIndex(QString(), rows), std::nullopt);
    EXPECT_EQ(NoteListRanges::resolveAnchorIndex(QStringLiteral("gone"), rows), std::nullopt);

    struct Case {
        int anchor;
        int target;
        QStringList ids;
    } cases[] = {
        {7, 3, {"d", "e", "f", "g", "h"}},
        {3, 7, {"d", "e", "f", "g", "h"}},
        {4, 4, {"e"}},
        {8, 40, {"i", "j"}},  // a target past the end is the last row
        {-5, 1, {"a", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoteListRanges::noteIdsInInclusiveRange(c.anchor, rows, c.target), c.ids)
            << c.anchor << "→" << c.target;
    EXPECT_TRUE(NoteListRanges::noteIdsInInclusiveRange(0, {}, 3).isEmpty());
}

class ViewportIndicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QStringList rows;
        for (int i = 0; i < 100; ++i)
            rows << QStringLiteral("row %1").arg(i);
        model = std::make_unique<QStringListModel>(rows);
        list = std::make_unique<QListView>();
        list->setModel(model.get());
        list->setUniformItemSizes(true);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setFrameShape(QFrame::NoFrame);
        list->resize(300, 200);
        list->show();
        QApplication::processEvents();
        rowHeight = list->visualRect(model->index(0, 0)).height();
        ASSERT_GT(rowHeight, 0);
    }

    std::unique_ptr<QStringListModel> model;
    std::unique_ptr<QListView> list;
    int rowHeight = 0;
};

TEST_F(ViewportIndicesTest, PartlyVisibleRowsCountAndTheEdgesFollowTheScroll) {
    using Range = NoteListViewportIndices::Range;
    // Scrolled by half a row: the half row at the top and the one cut at the bottom count.
    const int scroll = 10 * rowHeight + rowHeight / 2;
    list->verticalScrollBar()->setValue(scroll);
    QApplication::processEvents();
    const int lastShown = (scroll + list->viewport()->height() - 1) / rowHeight;
    const Range range = NoteListViewportIndices::visibleNoteIndexRange(100, list.get());
    EXPECT_EQ(range.first, 10);
    EXPECT_EQ(range.second, lastShown);
    EXPECT_EQ(NoteListViewportIndices::visibleEdgeNoteIndex(100, false, list.get()), 10);
    EXPECT_EQ(NoteListViewportIndices::visibleEdgeNoteIndex(100, true, list.get()), lastShown);

    // Rows past the note count (a loading row) are not notes.
    EXPECT_EQ(NoteListViewportIndices::visibleNoteIndexRange(12, list.get()), (Range{10, 11}));
    // No note row inside the viewport: the whole list.
    EXPECT_EQ(NoteListViewportIndices::visibleNoteIndexRange(5, list.get()), (Range{0, 4}));
    EXPECT_EQ(NoteListViewportIndices::visibleNoteIndexRange(0, list.get()),
              (Range{std::nullopt, std::nullopt}));
    EXPECT_EQ(NoteListViewportIndices::visibleNoteIndexRange(3, nullptr), (Range{0, 0}));
}

} // namespace
