#include "widgets/properties/note_editor_outline.h"

#include "platform/state_container.h"
#include "providers/editor_state_notifier.h"
#include "support/test_support.h"
#include "theme/app_theme.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScopeGuard>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

using testing_support::waitUntil;

QList<MarkdownHeading> headingsAt(std::initializer_list<int> starts) {
    QList<MarkdownHeading> list;
    int n = 0;
    for (int start : starts)
        list.append({1, QStringLiteral("H%1").arg(n++), start});
    return list;
}

// Headings as {title start, line start} pairs.
QList<MarkdownHeading> onLines(std::initializer_list<std::pair<int, int>> starts) {
    QList<MarkdownHeading> list;
    int n = 0;
    for (const auto& [start, line] : starts)
        list.append({2, QStringLiteral("H%1").arg(n++), start, line});
    return list;
}

TEST(NoteEditorOutline, NearestHeadingIsTheOneAtOrAboveTheViewTop) {
    struct Case {
        QList<MarkdownHeading> headings;
        int top;
        std::optional<int> index;
    } cases[] = {
        {headingsAt({0, 100, 200}), 150, 1},
        {headingsAt({0, 100, 200}), 250, 2},
        {headingsAt({0, 100, 200}), 50, 0},
        {headingsAt({0, 100, 200}), 100, 1}, // a heading starting at the top is the one read
        {headingsAt({0, 100, 200}), 0, 0},   // "# Title" at offset 0
        {headingsAt({40}), 10, 0},           // above every heading: the first
        {headingsAt({40, 90}), 10, 0},
        {headingsAt({10, 10, 50}), 20, 0},   // equal starts: the first of them
        {headingsAt({}), 10, std::nullopt},
        // "## Title" lines: a view whose top is a heading's line is at that heading, though its
        // title starts after the marks (it marked the heading before the one jumped to).
        {onLines({{3, 0}, {103, 100}, {203, 200}}), 100, 1},
        {onLines({{3, 0}, {103, 100}, {203, 200}}), 200, 2},
        {onLines({{3, 0}, {103, 100}, {203, 200}}), 99, 0},
        {onLines({{3, 0}, {103, 100}, {203, 200}}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "headings " << c.headings.size() << " top " << c.top);
        EXPECT_EQ(NoteEditorOutline::indexOfNearestHeading(c.headings, c.top), c.index);
    }
}

class NoteEditorOutlineFixture : public testing::Test {
protected:
    // A note with nested headings, "# Title" at offset 0.
    static QList<MarkdownHeading> nested() {
        return {{1, QStringLiteral("Title"), 0},
                {2, QStringLiteral("Setup"), 40},
                {3, QStringLiteral("Linux"), 120},
                {3, QStringLiteral("Windows"), 300},
                {2, QStringLiteral("Usage"), 520}};
    }

    EditorStateNotifier& state() { return container.read(provider); }

    ProviderContainer container;
    const NotifierProvider<EditorStateNotifier> provider;
};

TEST_F(NoteEditorOutlineFixture, RowsAreIndentedByLevelAndFollowTheView) {
    NoteEditorOutline outline(container, provider);
    outline.resize(260, 120);
    outline.show();
    EXPECT_TRUE(outline.emptyLabel()->isVisible());
    EXPECT_EQ(outline.emptyLabel()->text(), QStringLiteral("No headings"));

    state().updateHeadingItems(nested());
    ASSERT_EQ(outline.rowCount(), 5);
    EXPECT_FALSE(outline.emptyLabel()->isVisible());
    const int indents[] = {0, 16, 32, 32, 16};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(outline.row(i)->indent(), indents[i]) << i;
        EXPECT_EQ(outline.row(i)->title(), nested()[i].title);
        EXPECT_FALSE(outline.row(i)->isActive()); // nothing marked before the view top is known
    }
    EXPECT_FALSE(outline.activeIndex());

    // The note opens at its top: the title is marked and brought in without waiting.
    state().updateViewportTopOffset(0);
    EXPECT_EQ(outline.activeIndex(), 0);
    EXPECT_TRUE(outline.row(0)->isActive());
    ASSERT_TRUE(waitUntil([&] { return outline.lastScrolledIndex() == 0; }));

    // Reading inside "Windows" (below its start, above "Usage") marks "Windows".
    QPointer<NoteOutlineListTile> firstRow(outline.row(0));
    state().updateViewportTopOffset(400);
    EXPECT_EQ(outline.activeIndex(), 3);
    EXPECT_TRUE(outline.row(3)->isActive());
    EXPECT_FALSE(outline.row(0)->isActive());
    EXPECT_EQ(outline.row(0), firstRow.data()); // rows are updated in place
    // The list follows only once the view has rested for 250 ms.
    EXPECT_TRUE(outline.isFollowPending());
    state().updateViewportTopOffset(130);
    EXPECT_EQ(outline.activeIndex(), 2);
    EXPECT_EQ(outline.lastScrolledIndex(), 0);
    ASSERT_TRUE(waitUntil([&] { return outline.lastScrolledIndex() == 2; }));
    EXPECT_FALSE(outline.isFollowPending());
    EXPECT_EQ(outline.list()->verticalScrollBar()->value(),
              std::min(outline.list()->verticalScrollBar()->maximum(),
                       outline.row(2)->y() - 12));
}

TEST_F(NoteEditorOutlineFixture, ClickMovesTheCursorToTheHeading) {
    QList<std::optional<int>> requests;
    container.listen(provider, nullptr, [&](const EditorStateData&, const EditorStateData& next) {
        if (next.dispatchScrollIntoView)
            requests.append(next.cursorOffset);
    });
    int selected = 0;
    NoteEditorOutline outline(container, provider, [&] { ++selected; });
    outline.resize(260, 400);
    outline.show();
    state().updateHeadingItems(nested());

    // Without a view top the chosen row is the marked one.
    QTest::mouseClick(outline.row(2), Qt::LeftButton);
    EXPECT_EQ(requests, (QList<std::optional<int>>{120}));
    EXPECT_EQ(outline.activeIndex(), 2);
    EXPECT_TRUE(outline.row(2)->isActive());
    ASSERT_TRUE(waitUntil([&] { return selected == 1; }));

    // Once the editor reports where its view is, that decides.
    state().updateViewportTopOffset(600);
    EXPECT_EQ(outline.activeIndex(), 4);

    // Fewer headings: surplus rows go, a stale choice is dropped.
    state().updateHeadingItems(nested().mid(0, 2));
    EXPECT_EQ(outline.rowCount(), 2);
    EXPECT_EQ(outline.activeIndex(), 1);
    state().updateHeadingItems({});
    EXPECT_EQ(outline.rowCount(), 0);
    EXPECT_FALSE(outline.activeIndex());
    EXPECT_TRUE(outline.emptyLabel()->isVisible());
}

} // namespace

// Switching to dark while the outline is open recolours its rows, the marked one included.
TEST_F(NoteEditorOutlineFixture, RowsTakeTheNewThemeColoursAtOnce) {
    const AppTheme before = AppTheme::current();
    const auto restore = qScopeGuard([&] { AppTheme::applyToApplication(before); });
    AppTheme::applyToApplication(AppTheme::build(AppBrightness::Light, before.fontFamily));
    NoteEditorOutline outline(container, provider);
    outline.resize(260, 200);
    outline.show();
    state().updateHeadingItems(nested());
    state().updateViewportTopOffset(130);
    ASSERT_EQ(outline.activeIndex(), std::optional<int>(2));

    for (AppBrightness brightness : {AppBrightness::Dark, AppBrightness::Light}) {
        AppTheme::applyToApplication(AppTheme::build(brightness, before.fontFamily));
        const AppTheme& theme = AppTheme::current();
        for (int i = 0; i < outline.rowCount(); ++i) {
            const QLabel* label = outline.row(i)->findChild<QLabel*>();
            ASSERT_NE(label, nullptr);
            const QColor expected = i == 2 ? theme.colors.primary : theme.colors.onSurface;
            EXPECT_EQ(label->palette().color(QPalette::WindowText), expected)
                << "row " << i << (brightness == AppBrightness::Dark ? " dark" : " light");
        }
    }
}
