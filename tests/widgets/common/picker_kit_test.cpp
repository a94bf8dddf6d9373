#include "widgets/common/picker/picker_list_focus_controller.h"
#include "widgets/common/picker/picker_search_query_history.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(PickerSearchQueryHistory, CommitTrimsMovesRepeatsToTheFrontAndKeepsCaseDistinct) {
    PickerSearchQueryHistory history;
    history.commit("  alpha ");
    history.commit("beta");
    history.commit("   ");
    history.commit("alpha");
    history.commit("Alpha");
    EXPECT_EQ(history.history(), (QStringList{"Alpha", "alpha", "beta"}));
}

TEST(PickerSearchQueryHistory, IsBoundedDroppingTheOldest) {
    PickerSearchQueryHistory history;
    for (int i = 0; i < PickerSearchQueryHistory::kMaxEntries + 5; ++i)
        history.commit(QString::number(i));
    const QStringList entries = history.history();
    ASSERT_EQ(entries.size(), PickerSearchQueryHistory::kMaxEntries);
    EXPECT_EQ(entries.front(), QString::number(PickerSearchQueryHistory::kMaxEntries + 4));
    EXPECT_EQ(entries.back(), "5");
}

// A filter field the handle reads and writes, as a picker's text field would be.
struct Field {
    QString text;
    PickerSearchQueryHistory history;
    PickerFilterSearchHistoryHandle handle{history, [this] { return text; },
                                           [this](const QString& t) { text = t; }};

    Field() {
        for (const char* q : {"a", "b", "c"})
            history.commit(q); // entries: c, b, a
    }
    // What the pickers bind to Alt+Up / Alt+Down; "-" stands for "returned false".
    QString press(bool older) { return handle.navigateHistory(older) ? text : "-"; }
};

TEST(PickerFilterSearchHistoryHandle, WalksOlderAndNewerAndLeavesNavigationPastEitherEnd) {
    struct Case {
        const char* name;
        std::vector<bool> presses; // true = Alt+Up (older)
        QStringList expected;
    } cases[] = {
        {"older to the end and round again",
         {true, true, true, true, true},
         {"c", "b", "a", "-", "c"}},
        {"newer without navigation", {false}, {"-"}},
        {"back and forth", {true, true, false, false}, {"c", "b", "c", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field;
        QStringList got;
        for (bool older : c.presses)
            got << field.press(older);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(PickerFilterSearchHistoryHandle, FailedNavigationKeepsTheFieldText) {
    Field field;
    for (int i = 0; i < 3; ++i)
        field.press(true);
    EXPECT_EQ(field.text, "a");
    EXPECT_EQ(field.press(true), "-");
    EXPECT_EQ(field.text, "a");
}

TEST(PickerFilterSearchHistoryHandle, TypingEndsNavigationButHistoryWritesDoNot) {
    Field field;
    field.press(true);
    field.press(true); // b
    field.handle.onTextEditedByUser();
    EXPECT_EQ(field.press(true), "c") << "an edit restarts at the most recent entry";

    // The field's own change listener runs while the handle writes: that is not an edit.
    Field echo;
    PickerFilterSearchHistoryHandle* handle = nullptr;
    PickerFilterSearchHistoryHandle h(
        echo.history, [&] { return echo.text; },
        [&](const QString& t) {
            echo.text = t;
            handle->onTextEditedByUser();
        });
    handle = &h;
    h.navigateHistory(true);
    h.navigateHistory(true);
    EXPECT_EQ(echo.text, "b");
}

TEST(PickerFilterSearchHistoryHandle, AFailingWriteStillClearsTheApplyingFlag) {
    PickerSearchQueryHistory history;
    history.commit("q");
    PickerFilterSearchHistoryHandle handle(
        history, [] { return QString(); },
        [](const QString&) { throw std::runtime_error("field gone"); });
    EXPECT_THROW(handle.navigateHistory(true), std::runtime_error);
    EXPECT_FALSE(handle.applyingFromHistory());
}

TEST(PickerSearchQueryHistory, FamilyKeepsOneHistoryPerScope) {
    ProviderContainer container;
    container.read(pickerSearchQueryHistoryProvider(PickerSearchHistoryScope::commandPalette))
        .commit("open");
    EXPECT_EQ(
        container.read(pickerSearchQueryHistoryProvider(PickerSearchHistoryScope::commandPalette))
            .history(),
        QStringList{"open"});
    EXPECT_TRUE(
        container.read(pickerSearchQueryHistoryProvider(PickerSearchHistoryScope::spaceSelector))
            .history()
            .isEmpty());
}

TEST(NextListIndexByDelta, ClampsWithoutWrapping) {
    struct Case {
        std::optional<int> current;
        int delta;
        int count;
        std::optional<int> expected;
    } cases[] = {
        {std::nullopt, -1, 5, 0},
        {4, 1, 5, 4},
        {0, -1, 5, 0},
        {2, 1, 5, 3},
        {1, 0, 0, std::nullopt},
        {std::nullopt, 1, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextListIndexByDelta(c.current, c.delta, c.count), c.expected)
            << c.current.value_or(-1) << " " << c.delta << " " << c.count;
}

TEST(PickerListFocusController, RestingMouseKeepsKeyboardFocusUntilItReallyMoves) {
    PickerListFocusController focus(PickerInteractionProfile::desktopOverlay);
    EXPECT_TRUE(focus.onKeyboardNavigateDelta(1, 10));
    EXPECT_EQ(focus.focusedIndex(), 1);

    // The pointer rests over row 5: the first event only remembers where it is.
    EXPECT_FALSE(focus.onPointerMove({10, 100}));
    EXPECT_FALSE(focus.onPointerEnterRow(5, 10));
    EXPECT_FALSE(focus.onPointerMove({11, 100})) << "a 1-pixel wobble";
    EXPECT_EQ(focus.focusedIndex(), 1);

    EXPECT_TRUE(focus.onPointerMove({13, 100}));
    EXPECT_EQ(focus.modality(), PickerInputModality::pointer);
    EXPECT_TRUE(focus.onPointerEnterRow(5, 10));
    EXPECT_EQ(focus.focusedIndex(), 5);
}

TEST(PickerListFocusController, HoverDuringAUserScrollWaitsForTheScrollToEnd) {
    PickerListFocusController focus(PickerInteractionProfile::desktopOverlay);
    focus.onPointerMove({0, 0});
    focus.onPointerMove({0, 10});
    focus.onPointerEnterRow(2, 10);
    focus.onListUserScrollActivity();
    EXPECT_FALSE(focus.onPointerEnterRow(3, 10));
    EXPECT_FALSE(focus.onPointerEnterRow(4, 10));
    EXPECT_EQ(focus.focusedIndex(), 2);
    EXPECT_TRUE(focus.onListUserScrollIdle(10));
    EXPECT_EQ(focus.focusedIndex(), 4);

    // Leaving the list during a scroll clears the focus when the scroll stops.
    focus.onListUserScrollActivity();
    EXPECT_FALSE(focus.onListPointerExit());
    EXPECT_EQ(focus.focusedIndex(), 4);
    EXPECT_TRUE(focus.onListUserScrollIdle(10));
    EXPECT_EQ(focus.focusedIndex(), std::nullopt);
}

TEST(PickerListFocusController, FilterChangesFollowTheProfile) {
    PickerListFocusController sheet(PickerInteractionProfile::touchSheet);
    EXPECT_EQ(sheet.focusedIndex(), std::nullopt);
    EXPECT_FALSE(sheet.onFilterChanged(4, false));
    EXPECT_EQ(sheet.focusedIndex(), std::nullopt);
    sheet.onKeyboardNavigateDelta(1, 4);
    sheet.onKeyboardNavigateDelta(1, 4);
    EXPECT_FALSE(sheet.onFilterChanged(3, false)) << "rows remain: the focus stays";
    EXPECT_EQ(sheet.focusedIndex(), 1);
    EXPECT_TRUE(sheet.onFilterChanged(0, false));
    EXPECT_EQ(sheet.focusedIndex(), std::nullopt);

    PickerListFocusController overlay(PickerInteractionProfile::desktopOverlay);
    overlay.onKeyboardNavigateToEnd(8);
    EXPECT_TRUE(overlay.onFilterChanged(3, true));
    EXPECT_EQ(overlay.focusedIndex(), 0);
    EXPECT_TRUE(overlay.onFilterChanged(0, true));
    EXPECT_EQ(overlay.focusedIndex(), std::nullopt);
}

TEST(PickerListFocusController, StartEndAndClamping) {
    PickerListFocusController focus(PickerInteractionProfile::desktopOverlay);
    EXPECT_FALSE(focus.onKeyboardNavigateToStart(5)) << "already on the first row";
    EXPECT_TRUE(focus.pointerSuppressedUntilMove());
    EXPECT_TRUE(focus.onKeyboardNavigateToEnd(5));
    EXPECT_EQ(focus.focusedIndex(), 4);
    EXPECT_FALSE(focus.onKeyboardNavigateToEnd(0));
    EXPECT_TRUE(focus.clampToLength(3));
    EXPECT_EQ(focus.focusedIndex(), 2);
    EXPECT_FALSE(focus.clampToLength(3));
    EXPECT_TRUE(focus.clampToLength(0));
    EXPECT_EQ(focus.focusedIndex(), std::nullopt);
    EXPECT_TRUE(focus.alignInitialFocus(9, 4));
    EXPECT_EQ(focus.focusedIndex(), 3);
    EXPECT_FALSE(focus.pointerSuppressedUntilMove());
}

TEST(ListKeyboardSelectionScrollGate, IsConsumedOnce) {
    ListKeyboardSelectionScrollGate gate;
    EXPECT_FALSE(gate.consume());
    gate.arm();
    EXPECT_TRUE(gate.consume());
    EXPECT_FALSE(gate.consume());
}

} // namespace

#include "widgets/common/picker/picker_widgets.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

namespace {

TEST(ScrollSelectedIntoView, ScrollsOnlyRowsThatAreCutOff) {
    struct Case {
        const char* name;
        int scroll, viewport, rowTop, rowHeight, expected;
    } cases[] = {
        {"fully visible", 100, 300, 150, 40, 100},
        {"cut off at the bottom", 100, 300, 380, 40, 120},
        {"cut off at the top", 100, 300, 90, 40, 90},
        {"taller than the viewport, below", 0, 100, 50, 200, 150},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollSelectedIntoView::targetScroll(c.scroll, c.viewport, c.rowTop, c.rowHeight),
                  c.expected)
            << c.name;
}

TEST(DesktopOverlayPickerRow, MouseHoverMovesTheFocusOnlyAfterARealMove) {
    PickerListFocusController focus(PickerInteractionProfile::desktopOverlay);
    int changes = 0;
    QWidget window;
    window.resize(300, 200);
    DesktopOverlayPickerRow::Options options;
    options.focusController = &focus;
    options.index = 2;
    options.itemCount = [] { return 3; };
    options.onFocusChanged = [&] { ++changes; };
    auto* row = new DesktopOverlayPickerRow(nullptr, new QLabel("Row"), nullptr, options, &window);
    row->setGeometry(0, 0, 300, 40);
    window.show();
    QApplication::processEvents();

    QTest::mouseMove(row, QPoint(10, 10));
    EXPECT_EQ(focus.focusedIndex(), 2) << "hovering a row focuses it";
    focus.onKeyboardNavigateDelta(-1, 3);
    ASSERT_EQ(focus.focusedIndex(), 1);

    QTest::mouseMove(row, QPoint(11, 10));
    QTest::mouseMove(row, QPoint(12, 10));
    EXPECT_EQ(focus.focusedIndex(), 1) << "a resting or wobbling mouse keeps the keyboard row";
    QTest::mouseMove(row, QPoint(20, 10));
    EXPECT_EQ(focus.focusedIndex(), 2);
    EXPECT_GE(changes, 2);
}

} // namespace
