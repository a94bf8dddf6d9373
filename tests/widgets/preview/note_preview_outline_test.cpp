#include "providers/preview_outline_notifier.h"
#include "support/test_support.h"
#include "widgets/common/note_outline_list_tile.h"
#include "widgets/preview/note_preview_outline.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <memory>

using testing_support::waitUntil;

namespace {

struct PreviewOutlineView : ::testing::Test {
    PreviewOutlineView() {
        QList<PreviewOutlineItem> items;
        for (int i = 0; i < 80; ++i)
            items.append({1 + i % 3, QStringLiteral("Heading %1").arg(i)});
        notifier().updateItems(items);
        outline = std::make_unique<NotePreviewOutline>(
            container, previewOutlineProvider, [this](int index) { tapped.append(index); },
            [this] { ++closed; });
        outline->resize(260, 300);
        outline->show();
        turns();
    }

    PreviewOutlineNotifier& notifier() { return container.read(previewOutlineProvider); }

    void turns() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // Where the list rests with row `index` in the middle of the view.
    int middleOf(int index) const {
        auto* scroll = outline->findChild<QScrollArea*>();
        const NoteOutlineListTile* tile = outline->row(index);
        return std::clamp(tile->y() + tile->height() / 2 - scroll->viewport()->height() / 2,
                          scroll->verticalScrollBar()->minimum(),
                          scroll->verticalScrollBar()->maximum());
    }

    ProviderContainer container;
    std::unique_ptr<NotePreviewOutline> outline;
    QList<int> tapped;
    int closed = 0;
};

TEST_F(PreviewOutlineView, TheActiveRowGlidesToTheMiddleOfTheView) {
    // Down the list, further down, then back up: each move passes through the values between.
    for (const int index : {60, 75, 10}) {
        SCOPED_TRACE(index);
        const int from = outline->scrollValue();
        notifier().updateActiveIndex(index);
        const int target = middleOf(index);
        ASSERT_NE(from, target);
        QList<int> seen{from};
        ASSERT_TRUE(waitUntil([&] {
            if (seen.last() != outline->scrollValue())
                seen.append(outline->scrollValue());
            return outline->scrollValue() == target;
        }));
        EXPECT_GE(seen.size(), 3) << "the list jumped instead of gliding";
        EXPECT_TRUE(outline->row(index)->isActive());
        const bool down = target > from;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(),
                                   [down](int a, int b) { return down ? a < b : a > b; }));
    }
}

TEST_F(PreviewOutlineView, TheSameActiveRowAgainDoesNotMoveTheListTheUserScrolled) {
    notifier().updateActiveIndex(40);
    ASSERT_TRUE(waitUntil([&] { return outline->scrollValue() == middleOf(40); }));
    auto* bar = outline->findChild<QScrollArea*>()->verticalScrollBar();
    bar->setValue(0);
    notifier().updateItems(notifier().state().items); // an equal list: nothing changes
    notifier().updateActiveIndex(40);
    turns();
    QTest::qWait(NotePreviewOutline::kScrollAnimationMs + 100);
    EXPECT_EQ(outline->scrollValue(), 0);
}

TEST_F(PreviewOutlineView, ATappedRowCallsBackAtOnceAndClosesOneTurnLater) {
    NoteOutlineListTile* tile = outline->row(2);
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, tile->height() / 2));
    EXPECT_EQ(tapped, QList<int>{2});
    EXPECT_EQ(closed, 0);
    turns();
    EXPECT_EQ(closed, 1);
}

} // namespace
