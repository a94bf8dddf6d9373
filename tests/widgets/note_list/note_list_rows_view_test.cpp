#include "widgets/note_list/note_list_rows_view.h"

#include "support/layout_settling.h"
#include "widgets/note_list/note_list_model.h"
#include "widgets/note_list/note_list_view.h"
#include "widgets/note_list/note_row_delegate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

namespace {

using testing_support::layoutSettles;

NoteItem rowNote(int i, const QString& summary, const QStringList& tags) {
    NoteItem note;
    note.id = QStringLiteral("n%1").arg(i);
    note.title = QStringLiteral("Note %1").arg(i);
    note.summary = summary;
    note.updatedAt = QStringLiteral("2026-03-02T11:30:00.000Z");
    note.createdAt = note.updatedAt;
    note.tags = tags;
    return note;
}

// The list's rows, its end line and the room under a floating button at heights around the one
// where the scroll bar is needed only for what lies below the last row. Laying out there once
// showed and hid the scroll bar forever, and the application stopped taking input.
TEST(NoteListRowsViewLayout, SettlesWithTheEndLineAndBottomSpaceAtEveryHeightAroundTheFlip) {
    struct Rows {
        const char* name;
        int count;
        QString summary;
        QStringList tags;
    };
    const Rows rowSets[] = {
        {"one title-only row", 1, QString(), {}},
        {"six rows as Ctrl+N makes them", 6, QStringLiteral("body"), {}},
        {"seven wrapping rows with tags",
         7,
         QStringLiteral("a summary long enough to wrap onto a second line and then go on past it "
                        "so the second line is cut"),
         {QStringLiteral("home"), QStringLiteral("work/projects")}},
        {"twelve Chinese rows",
         12,
         QStringLiteral("中文摘要，足够长以便换行到第二行并继续下去，直到被截断为止"),
         {QStringLiteral("标签")}},
    };
    struct Below {
        const char* name;
        NoteListRowsView::Footer footer;
        int bottomSpace;
    };
    const Below belows[] = {
        {"the end line", NoteListRowsView::Footer::end, 0},
        {"the spinner and a floating button's room", NoteListRowsView::Footer::loading,
         NoteListView::kFloatingButtonRoom},
        {"only a floating button's room", NoteListRowsView::Footer::none,
         NoteListView::kFloatingButtonRoom},
    };
    for (const Rows& rows : rowSets) {
        for (const Below& below : belows) {
            NoteListModel model;
            NoteListRowsView view;
            view.setModel(&model);
            view.setItemDelegate(new NoteRowDelegate(&view));
            view.setUniformItemSizes(true);
            view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
            view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view.setFrameShape(QFrame::NoFrame);
            QList<NoteItem> notes;
            for (int i = 0; i < rows.count; ++i)
                notes.append(rowNote(i, rows.summary, rows.tags));
            model.setRows(notes, false);
            view.setFooter(below.footer, QStringLiteral("Loaded %1 notes").arg(rows.count));
            view.setBottomSpace(below.bottomSpace);
            view.resize(360, 1000);
            view.show();
            QApplication::processEvents();
            const int rowsHeight = rows.count * view.sizeHintForRow(0);
            const int extra =
                (below.footer == NoteListRowsView::Footer::none ? 0
                                                                : NoteListRowsView::kFooterHeight) +
                below.bottomSpace;
            const int content = rowsHeight + extra;
            // Just short of the rows, the rows exactly, the rows with the content below them
            // one pixel short, and everything exactly.
            for (const int height : {rowsHeight - 1, rowsHeight, content - 1, content}) {
                SCOPED_TRACE(::testing::Message()
                             << rows.name << ", " << below.name << ", viewport " << height
                             << " for content " << content);
                view.resize(360, height);
                ASSERT_TRUE(layoutSettles(view));
                QScrollBar* bar = view.verticalScrollBar();
                EXPECT_EQ(bar->isVisible(), content > height);
                EXPECT_EQ(bar->maximum(), std::max(0, content - view.viewport()->height()));
                if (below.footer == NoteListRowsView::Footer::none)
                    continue;
                // Scrolled to the end, the line sits right under the last row with the room
                // below it in view.
                bar->setValue(bar->maximum());
                const QRect last = view.visualRect(model.index(rows.count - 1));
                const QRect line = view.footerRect();
                EXPECT_EQ(line.top(), last.bottom() + 1);
                EXPECT_EQ(line.bottom() + 1 + below.bottomSpace,
                          content > height ? height : content);
                bar->setValue(0);
            }
        }
    }
}

} // namespace
