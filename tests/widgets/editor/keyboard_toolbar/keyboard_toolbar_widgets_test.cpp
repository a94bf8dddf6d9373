// The keyboard toolbars as widgets: the primary strip's buttons, the secondary panel's keys,
// caret moves and tabs, user-command results, the host's heights, the user commands panel, and
// offscreen pictures of both toolbars.
#include "widgets/editor/keyboard_toolbar/note_editor_primary_toolbar.h"
#include "widgets/editor/keyboard_toolbar/note_editor_secondary_toolbar.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_host.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_notifier.h"
#include "widgets/editor/keyboard_toolbar/note_user_commands_panel.h"

#include "analytics/analytics_service.h"
#include "l10n/app_localizations.h"
#include "markdown_highlight/highlight_style.h"
#include "platform/state_container.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/elided_label.h"
#include "widgets/common/toast_host.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "widgets/editor/engine/template_session.h"
#include "widgets/editor/editor_user_commands.h"
#include "widgets/editor/note_editor_cursor_touchpad_adapter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointingDevice>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

namespace {

using testing_support::waitUntil;

// Builds the real toolbar widgets around a real editor and works them with clicks, touches and
// signals. A rig holds the editor, its commands, the touchpad and the notifier, and records what
// the toolbars dispatch and how often they ask for the keyboard. Widgets get pointers into the
// rig, so the rig has to outlive them. Checks read the editor's text and selection, the notifier's
// state or the widgets' geometry. User commands load and run as coroutines, so tests wait for
// their rows to appear before touching them.
MarkdownEditor::Services plainServices() {
    static AnalyticsService analytics;
    static HighlightThemes themes;
    return {nullptr, &analytics, &themes};
}

// Keeps the callback without running it, so a switch to the keyboard does not time out while a
// widget test is busy.
class StepTimer final : public KeyboardSettleTimer {
public:
    void start(int, std::function<void()> fire) override { pending = std::move(fire); }
    void cancel() override { pending = nullptr; }
    std::function<void()> pending;
};

// An editor with its commands, touchpad and a keyboard toolbar state whose keyboard the test
// counts.
struct EditorRig {
    // The window owns the editor. As the first member it is destroyed last, after the commands,
    // the touchpad and the other members that hold references to the editor.
    QWidget window;
    MarkdownEditor* editor = new MarkdownEditor(plainServices(), &window);
    TemplateSessionManager templates;
    EditorCommandManager commands{*editor, templates, [](const QString&) {},
                                  [](const QString&) {}};
    PlainTextFloatingCursor floating{editor};
    NoteEditorCursorTouchpadAdapter touchpad{*editor, floating};
    int shows = 0;
    int hides = 0;
    std::unique_ptr<NoteEditorToolbarNotifier> notifier;
    QStringList dispatched;

    EditorRig() {
        NoteEditorToolbarNotifier::Platform platform;
        platform.showSoftKeyboard = [this] { ++shows; };
        platform.hideSoftKeyboard = [this] { ++hides; };
        platform.watchdog = std::make_unique<StepTimer>();
        // Posted steps are dropped, so shows counts just the requests made directly and not those
        // put off to a later frame.
        platform.postFrame = [](std::function<void()>) {};
        notifier = std::make_unique<NoteEditorToolbarNotifier>(std::move(platform));
        // Without the editor's focus the notifier closes the panel, so each rig starts out
        // focused.
        notifier->setEditorFocused(true);
        window.resize(400, 600);
        editor->resize(400, 200);
    }
    void setText(const QString& text, LinearSelection selection) {
        // The text is set first because the selection's offsets refer to the new text.
        editor->setPlainText(text);
        editor->setSelection(selection);
    }
    // The inputs point to members of this rig and their lambdas capture it, so a toolbar built
    // from them must be gone before the rig is.
    NoteEditorSecondaryToolbar::Inputs secondaryInputs(int tab = 0) {
        NoteEditorSecondaryToolbar::Inputs inputs;
        inputs.commands = &commands;
        inputs.initialTab = tab;
        inputs.touchpad = &touchpad;
        inputs.notifier = notifier.get();
        inputs.dispatch = [this](const QString& id) { dispatched << id; };
        inputs.loadUserCommands = [](QString) -> QCoro::Task<QList<CommandOne>> {
            // "date" comes first, so a search for one row by name finds it. "upper" has no
            // description, which covers rows without that line.
            co_return QList<CommandOne>{
                {QStringLiteral("date"), QStringLiteral("Insert date"),
                 QStringLiteral("Inserts today's date at the caret"), QStringLiteral("date")},
                {QStringLiteral("upper"), QStringLiteral("Upper case"), std::nullopt,
                 QStringLiteral("upper")}};
        };
        return inputs;
    }
};

// Keeps what follows the last colon and drops the command prefix, so
// "dispatch:editor.cmd.find_replace" becomes "find_replace". An action without a colon is kept
// whole.
QStringList actionsOf(const QList<KeyboardToolButtonSpec>& entries) {
    QStringList out;
    for (const auto& s : entries)
        out << s.action.section(QLatin1Char(':'), -1).remove(QStringLiteral("editor.cmd."));
    return out;
}

TEST(PrimaryToolbarButtons, ContextRowsComeFirstAndUndoIsNeverOfferedTwice) {
    // Undo is missing here on purpose: by default it sits in the right button. It is added at the
    // end of the strip when copy or paste takes that place.
    const QStringList fixed = {"move_to_prev_line_bound", "move_to_next_line_bound",
                               "select_parent", "cursorPanel", "scroll_to_doc_end",
                               "scroll_to_doc_start", "select_current_line",
                               "delete_to_line_start", "duplicate_lines_below", "move_line_up",
                               "move_line_down", "insert_images_from_gallery", "find_replace",
                               "copy", "cut", "paste", "redo"};
    struct Case {
        const char* name;
        PrimaryToolbarContext context;
        QStringList before;
        QStringList after;
    } cases[] = {
        {"plain with undo on the right", {}, {}, {}},
        {"copy on the right brings undo into the strip",
         {.rightAction = PrimaryToolbarRightAction::copy}, {}, {"undo"}},
        {"paste on the right too", {.rightAction = PrimaryToolbarRightAction::paste}, {},
         {"undo"}},
        {"template placeholders", {.templateActive = true},
         {"template_remove", "template_prev", "template_next"}, {}},
        {"a task item", {.task = TaskState{true, true}}, {"toggle_task"}, {}},
        {"footnote kinds", {.footnote = FootnoteContextKind::GotoReference},
         {"footnote_goto_reference"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows for the caret's context come before the fixed ones and undo comes after them.
        // Comparing the whole list also catches a changed order or a doubled button.
        EXPECT_EQ(actionsOf(primaryToolbarButtons(c.context)), c.before + fixed + c.after);
    }
    EXPECT_EQ(primaryToolbarButtons({}).size(), 17);
    const auto checked = primaryToolbarButtons({.task = TaskState{true, true}});
    EXPECT_EQ(checked.first().tooltip, QStringLiteral("Uncheck task"));
    EXPECT_TRUE(checked.first().accent);
    // A task item without a known check state is offered as one to check, just like an unchecked
    // one.
    const auto unchecked = primaryToolbarButtons({.task = TaskState{true, std::nullopt}});
    EXPECT_EQ(unchecked.first().tooltip, QStringLiteral("Check task"));
    {
        // The language change is tied to this block, so the later checks are back in the former
        // language.
        testing_support::ScopedAppLanguage zh(QStringLiteral("zh_CN"));
        EXPECT_EQ(primaryToolbarButtons({}).first().tooltip, QStringLiteral("上一个行边界"));
    }
    // Only the step forward is possible here. The remove button stays enabled because leaving the
    // placeholders does not depend on having a neighbour.
    const auto disabled = primaryToolbarButtons({.templateActive = true, .canTemplateNext = true});
    EXPECT_TRUE(disabled[0].enabled);
    EXPECT_FALSE(disabled[1].enabled);
    EXPECT_TRUE(disabled[2].enabled);
}

TEST(PrimaryToolbar, PagesTheStripAndKeepsTheFocusInTheEditor) {
    EditorRig rig;
    ToolbarScrollPosition position;
    // The reader answers at once with no clipboard, so paste is never offered and the right button
    // shows undo.
    PrimaryToolbarRightActionController right([](auto ready) { ready(std::nullopt); });
    NoteEditorPrimaryToolbar::Inputs inputs{&rig.commands, rig.notifier.get(),
                                            [&rig](const QString& id) { rig.dispatched << id; },
                                            &position, &right};
    auto* toolbar = new NoteEditorPrimaryToolbar(inputs, &rig.window);
    // The square buttons at both ends take kHeight each, which leaves exactly 400 for the strip
    // and makes the page offsets below multiples of 400.
    toolbar->setGeometry(0, 400, 400 + 2 * NoteEditorPrimaryToolbar::kHeight, 48);
    rig.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    // A widget gets the keyboard focus only in an active window, so the window is activated before
    // the editor asks for it.
    QApplication::setActiveWindow(&rig.window);
    rig.editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return rig.editor->hasFocus(); }));
    PagedToolbarStrip* strip = toolbar->strip();
    EXPECT_EQ(strip->width(), 400);
    EXPECT_EQ(strip->buttonsPerPage(), 8);
    // The 17 buttons at 8 a page fill two pages and begin a third.
    EXPECT_EQ(strip->pageCount(), 3);
    EXPECT_EQ(toolbar->pageMetrics(), std::make_pair(0, 3));
    // A slow release past the threshold moves on one page.
    position.setOffset(400 * 0.45);
    // The offset of 180 is 0.45 of a page, just past the turning point, so a release without speed
    // settles on 400 and not back on 0.
    strip->settle(0);
    ASSERT_TRUE(waitUntil([&] { return !strip->isSettling(); }));
    EXPECT_DOUBLE_EQ(position.offset(), 400);
    EXPECT_EQ(toolbar->pageMetrics(), std::make_pair(1, 3));
    // A hard fling stops at the last page.
    strip->settle(10000);
    // This speed could carry the strip four pages on, but with three pages the last offset is 800.
    ASSERT_TRUE(waitUntil([&] { return !strip->isSettling(); }));
    EXPECT_DOUBLE_EQ(position.offset(), 800);

    QToolButton* find = strip->findChild<QToolButton*>(QStringLiteral("dispatch:editor.cmd.find_replace"));
    ASSERT_NE(find, nullptr);
    // A button that took the focus would pull it out of the editor, and the notifier closes the
    // panel when the editor loses focus.
    EXPECT_EQ(find->focusPolicy(), Qt::NoFocus);
    find->click();
    EXPECT_EQ(rig.dispatched, QStringList({"editor.cmd.find_replace"}));
    EXPECT_TRUE(rig.editor->hasFocus());
    toolbar->commandPanelButton()->click();
    EXPECT_TRUE(rig.notifier->isSecondaryOpen());
    // Undo on the right, disabled with nothing to undo.
    EXPECT_EQ(toolbar->rightAction(), PrimaryToolbarRightAction::undo);
    // The clicks so far have dispatched an action and opened the panel, but have not edited the
    // text, so there is nothing to undo.
    EXPECT_FALSE(toolbar->rightButton()->isEnabled());
}

TEST(PrimaryToolbar, OnlyTouchDragsTheStripAndATouchTapPressesAButton) {
    EditorRig rig;
    ToolbarScrollPosition position;
    NoteEditorPrimaryToolbar::Inputs inputs{&rig.commands, rig.notifier.get(),
                                            [&rig](const QString& id) { rig.dispatched << id; },
                                            &position, nullptr};
    auto* toolbar = new NoteEditorPrimaryToolbar(inputs, &rig.window);
    toolbar->setGeometry(0, 400, 400 + 2 * NoteEditorPrimaryToolbar::kHeight, 48);
    rig.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    PagedToolbarStrip* strip = toolbar->strip();
    // The touch events below are sent to the window, so their points have to be in its coordinates
    // and not the strip's.
    const QPoint middle = strip->mapTo(&rig.window, strip->rect().center());

    QTest::mousePress(strip, Qt::LeftButton, {}, strip->rect().center());
    // The drag of 300 is well over half a page, so an offset that stays 0 shows that the mouse is
    // ignored, not that the distance was too short.
    QTest::mouseMove(strip, strip->rect().center() - QPoint(300, 0));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, strip->rect().center() - QPoint(300, 0));
    EXPECT_EQ(position.offset(), 0) << "a mouse drag does not page";

    static QPointingDevice* touch = QTest::createTouchDevice();
    QTest::touchEvent(&rig.window, touch).press(0, middle, &rig.window);
    // The pauses before and after the move keep the speed low, so the release is judged by
    // distance. A fast release would be a fling and could go further.
    QTest::qWait(150);
    QTest::touchEvent(&rig.window, touch).move(0, middle - QPoint(250, 0), &rig.window);
    QTest::qWait(150);
    QTest::touchEvent(&rig.window, touch).release(0, middle - QPoint(250, 0), &rig.window);
    // The finger moved 250 of 400, or 0.625 of a page. Page 1 is nearest and only 0.375 away, so
    // the strip settles there.
    ASSERT_TRUE(waitUntil([&] { return !strip->isSettling(); }));
    EXPECT_DOUBLE_EQ(position.offset(), 400) << "a slow drag past the threshold goes on a page";

    // The strip now stands on its second page, so the button at index buttonsPerPage() is the
    // first one in view.
    QToolButton* button = strip->buttons().at(strip->buttonsPerPage());
    const QPoint onButton = button->mapTo(&rig.window, button->rect().center());
    const QString action = button->objectName();
    QTest::touchEvent(&rig.window, touch).press(0, onButton, &rig.window);
    QTest::touchEvent(&rig.window, touch).release(0, onButton, &rig.window);
    // Exactly one action: the earlier drags must not have pressed a button, and the tap must not
    // count twice.
    ASSERT_EQ(rig.dispatched.size(), 1);
    EXPECT_EQ(QStringLiteral("dispatch:") + rig.dispatched.first(), action);
}

TEST(SecondaryToolbar, AFingerOnTheTouchpadMovesTheCaret) {
    EditorRig rig;
    rig.setText(QStringLiteral("line one\nline two\nline three"), LinearSelection::caret(2));
    // The state is put on tab 1 before the toolbar is built with tab 1, so that the two agree from
    // the start.
    rig.notifier->syncSecondaryTabIndexFromUi(1);
    NoteEditorSecondaryToolbar* toolbar =
        new NoteEditorSecondaryToolbar(rig.secondaryInputs(1), &rig.window);
    toolbar->setGeometry(0, 250, 400, 300);
    rig.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    QWidget* pad = toolbar->cursorTab()->findChild<QWidget*>(QStringLiteral("cursorTouchpad"));
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->size(), QSize(80, 80));
    static QPointingDevice* touch = QTest::createTouchDevice();
    const QPoint start = pad->mapTo(&rig.window, pad->rect().center());
    QTest::touchEvent(&rig.window, touch).press(0, start, &rig.window);
    QTest::touchEvent(&rig.window, touch).move(0, start + QPoint(0, 20), &rig.window);
    QTest::touchEvent(&rig.window, touch).release(0, start + QPoint(0, 20), &rig.window);
    // Lets queued work run, so that the caret has moved by the time it is read.
    QApplication::processEvents();
    // The first line fills offsets 0 to 7 and its end is 8, so anything greater lies on a later
    // line.
    EXPECT_GT(rig.editor->selection().extent, 8) << "the caret went down a line or more";
    // A mouse on the pad does nothing.
    const LinearSelection before = rig.editor->selection();
    QTest::mousePress(pad, Qt::LeftButton, {}, pad->rect().center());
    // The same kind of downward drag that moved the caret by touch must leave the selection
    // exactly as it was.
    QTest::mouseMove(pad, pad->rect().center() + QPoint(0, 30));
    QTest::mouseRelease(pad, Qt::LeftButton, {}, pad->rect().center() + QPoint(0, 30));
    EXPECT_EQ(rig.editor->selection(), before);
}

TEST(SecondaryToolbar, AFingerSwipesTabsAndTapsKeysAndRows) {
    EditorRig rig;
    rig.setText(QString(), LinearSelection::caret(0));
    QStringList ran;
    auto inputs = rig.secondaryInputs(0);
    inputs.runUserCommand = [&ran](const QString& key) { ran << key; };
    auto* toolbar = new NoteEditorSecondaryToolbar(inputs, &rig.window);
    toolbar->setGeometry(0, 250, 400, 300);
    rig.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    static QPointingDevice* touch = QTest::createTouchDevice();
    auto at = [&](QWidget* w) { return w->mapTo(&rig.window, w->rect().center()); };
    auto swipe = [&](QPoint from, QPoint by) {
        // Each touch sequence is sent when its statement ends, so press, moves and release arrive
        // as separate events. The halfway move lets the drag be recognised before the finger
        // reaches its goal.
        QTest::touchEvent(&rig.window, touch).press(0, from, &rig.window);
        QTest::touchEvent(&rig.window, touch).move(0, from + by / 2, &rig.window);
        QTest::touchEvent(&rig.window, touch).move(0, from + by, &rig.window);
        QTest::touchEvent(&rig.window, touch).release(0, from + by, &rig.window);
    };
    auto tap = [&](QPoint point) {
        QTest::touchEvent(&rig.window, touch).press(0, point, &rig.window);
        QTest::touchEvent(&rig.window, touch).release(0, point, &rig.window);
    };
    tap(at(toolbar->regularTab()->findChild<QToolButton*>(QStringLiteral("editor.cmd.bold"))));
    // The tap pressed the bold key once. The document was empty, so its whole text is what the key
    // inserted.
    EXPECT_EQ(rig.editor->text(), QStringLiteral("**‹1›**‹2›"));

    // The point is kept in window coordinates, so it stays usable after the regular tab has been
    // swiped away.
    const QPoint middle = at(toolbar->regularTab());
    swipe(middle, QPoint(-150, 0));
    EXPECT_EQ(toolbar->currentTab(), 1);
    // A drag on the touchpad moves the caret, not the tab.
    QWidget* pad = toolbar->cursorTab()->findChild<QWidget*>(QStringLiteral("cursorTouchpad"));
    // The same distance that changed the tab above must leave it alone when the finger starts on
    // the pad.
    swipe(at(pad), QPoint(-150, 0));
    EXPECT_EQ(toolbar->currentTab(), 1);
    // Beside the touchpad the page swipes.
    swipe(middle + QPoint(110, 0), QPoint(-150, 0));
    EXPECT_EQ(toolbar->currentTab(), 2);
    auto rowOf = [&toolbar] {
        return toolbar->userCommandsPanel()->findChild<QWidget*>(QStringLiteral("userCommandRow"));
    };
    // The rows are loaded by a coroutine and are not there yet when the tab comes into view.
    ASSERT_TRUE(waitUntil([&] { return rowOf() != nullptr; }));
    // Gives the new rows time to be laid out. Their position is read next, and a row without its
    // final place would make the tap miss.
    QTest::qWait(20);
    tap(at(rowOf()));
    EXPECT_EQ(ran, QStringList({"date"}));
    // The swipe drifts 10 down while it moves 150 sideways and still has to count as a change of
    // tab.
    swipe(middle, QPoint(150, 10));
    EXPECT_EQ(toolbar->currentTab(), 1);
}

TEST(SecondaryToolbar, RegularGridStartsEveryGroupOnANewRow) {
    EXPECT_EQ(regularGridColumns(330), 5);
    // Even a width too small for a grid gives one column, which keeps the placement from dividing
    // by zero.
    EXPECT_EQ(regularGridColumns(50), 1);
    // With five columns the group of 5 fills row 0. The group of 8 takes rows 1 and 2 and ends in
    // column 2, at index 12. The next group skips the two free cells and starts at row 3.
    const auto placement = regularGridPlacement({5, 8, 4, 4}, 5);
    EXPECT_EQ(placement[4], std::make_pair(0, 4));
    EXPECT_EQ(placement[5], std::make_pair(1, 0));
    EXPECT_EQ(placement[12], std::make_pair(2, 2)); // the last block cell, 2 empty after it
    EXPECT_EQ(placement[13], std::make_pair(3, 0)); // headings start row 4
    // Lines are trimmed and blank ones skipped, and "abc" yields no key. A bracket pair becomes a
    // template with one stop inside and one after it, while a single sign is inserted as it is.
    const auto keys = punctuationKeys(QStringLiteral("#\n （） \n\nabc\n\\\n"));
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys[0], std::make_pair(QStringLiteral("#"), QStringLiteral("#")));
    EXPECT_EQ(keys[1], std::make_pair(QStringLiteral("（）"), QStringLiteral("（${1}）${2}")));
    EXPECT_EQ(keys[2], std::make_pair(QStringLiteral("\\"), QStringLiteral("\\")));
}

// The keyboard is asked for when the inserted text leaves a place to write: inside a pair, between
// bold marks or on the line after a rule. A lone sign does not ask for it, so several can be
// tapped in a row.
TEST(SecondaryToolbar, KeysInsertAndAskForTheKeyboardOnlyWhenThereIsSomethingToType) {
    struct Case {
        const char* key;
        QString text;
        bool keyboard;
    } cases[] = {
        {"key:#", QStringLiteral("#"), false},
        {"key:（）", QStringLiteral("（‹1›）‹2›"), true},
        {"editor.cmd.bold", QStringLiteral("**‹1›**‹2›"), true},
        {"editor.cmd.horizontal_rule", QStringLiteral("\n---\n\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EditorRig rig;
        // The document is empty, so the text compared afterwards is exactly what the key inserted.
        rig.setText(QString(), LinearSelection::caret(0));
        NoteEditorSecondaryToolbar toolbar(rig.secondaryInputs());
        toolbar.resize(330, 300);
        auto* key = toolbar.regularTab()->findChild<QToolButton*>(QString::fromUtf8(c.key));
        ASSERT_NE(key, nullptr);
        key->click();
        EXPECT_EQ(rig.editor->text(), c.text);
        EXPECT_EQ(rig.shows, c.keyboard ? 1 : 0);
    }
    EditorRig rig;
    NoteEditorSecondaryToolbar toolbar(rig.secondaryInputs());
    // This key does not edit the text itself. It hands its command to the dispatch callback, which
    // the rig records.
    toolbar.regularTab()->findChild<QToolButton*>(QStringLiteral("editor.cmd.insert_image"))->click();
    EXPECT_EQ(rig.dispatched, QStringList({"editor.cmd.insert_image"}));
}

TEST(SecondaryToolbar, CursorButtonsMoveTheCaretOrExtendTheSelection) {
    struct Case {
        const char* name;
        LinearSelection start;
        bool selectionMode;
        int delta;
        LinearSelection expected;
    } cases[] = {
        {"left at the start stays", LinearSelection::caret(0), false, -1,
         LinearSelection::caret(0)},
        {"right at the end stays", LinearSelection::caret(12), false, 1,
         LinearSelection::caret(12)},
        {"a selection collapses past its extent", {5, 9}, false, 1, LinearSelection::caret(10)},
        {"selection mode moves the extent only", {5, 9}, true, -1, {5, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        rig.setText(QStringLiteral("hello world!"), c.start);
        NoteEditorSecondaryToolbar toolbar(rig.secondaryInputs(1));
        // The mode decides what a move does to {5, 9}: without it the selection collapses to one
        // step past its extent, 10, and with it the start stays at 5 while the extent moves to 8.
        toolbar.setSelectionMode(c.selectionMode);
        toolbar.cursorTab()
            ->findChild<QToolButton*>(c.delta < 0 ? QStringLiteral("moveLeft")
                                                  : QStringLiteral("moveRight"))
            ->click();
        EXPECT_EQ(rig.editor->selection(), c.expected);
    }
    EditorRig rig;
    rig.setText(QStringLiteral("one\ntwo"), LinearSelection::caret(1));
    NoteEditorSecondaryToolbar toolbar(rig.secondaryInputs(1));
    toolbar.setSelectionMode(true);
    toolbar.moveToLineBound(true);
    // The end of the first line is 3, in front of the line break. The start stays at 1, so the
    // move extends the selection and does not enter the second line.
    EXPECT_EQ(rig.editor->selection(), LinearSelection({1, 3}));
}

TEST(SecondaryToolbar, TabsFollowTheStateAndALeftTabEndsSelectionMode) {
    EditorRig rig;
    // The panel is opened before the toolbar exists, so the toolbar has to take its first tab from
    // the state and cannot rely on a jump signal.
    rig.notifier->openCursorTouchpad();
    NoteEditorSecondaryToolbar toolbar(rig.secondaryInputs(rig.notifier->secondaryTabIndex()));
    EXPECT_EQ(toolbar.currentTab(), 1);
    toolbar.setSelectionMode(true);
    // Changing the tab in the bar has two effects: selection mode ends, and the new index is
    // reported back to the notifier.
    toolbar.tabBar()->setCurrentIndex(0);
    EXPECT_FALSE(toolbar.selectionMode());
    EXPECT_EQ(rig.notifier->secondaryTabIndex(), 0);
    // The notifier's own choice moves the tab bar.
    rig.notifier->openExtendedPanel();
    // This is the opposite direction: the notifier picks a tab and the bar follows its signal.
    EXPECT_EQ(toolbar.currentTab(), 2);
    EXPECT_EQ(toolbar.tabBar()->tabText(0), QStringLiteral("Regular"));
}

// A click on a row runs the command, and the string it returns decides what opens next. The mixed
// spellings in the table show that case does not matter, and an unknown result changes nothing.
TEST(SecondaryToolbar, UserCommandResultsOpenTheirPanelsOrFindAndReplace) {
    struct Case {
        QString result;
        bool keyboard;
        std::optional<int> tab;
        bool findReplace;
    } cases[] = {
        {QStringLiteral("keyboard"), true, std::nullopt, false},
        {QStringLiteral("command_panel"), false, 0, false},
        {QStringLiteral("Extended_Command_Panel"), false, 2, false},
        {QStringLiteral("cursor_touchpad"), false, 1, false},
        {QStringLiteral("FIND_replace"), false, std::nullopt, true},
        {QStringLiteral("something_else"), false, std::nullopt, false},
        {QString(), false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.toStdString());
        EditorRig rig;
        ProviderContainer container;
        int findReplace = 0;
        // The runner of the editor's user commands, with a core that answers `result`.
        EditorUserCommands commands(container, rig.commands, rig.editor,
                                    [] { return QStringLiteral("note"); });
        // The coroutine reads result from the lambda object, not from a copy of its own, so the
        // lambda must stay alive until the coroutine has finished.
        commands.setRunCommand([result = c.result](QString, CoreCallback)
                                   -> QCoro::Task<std::optional<QString>> {
            if (result.isEmpty())
                co_return std::nullopt;
            co_return result;
        });
        NoteEditorToolbarNotifier* notifier = rig.notifier.get();
        commands.setResultHandler([notifier, &findReplace](const QString& r) {
            // The handler gets the result after the run and passes it on. Find and replace has no
            // panel in the notifier, so it goes through a callback of its own.
            applyUserCommandResult(r, *notifier, [&findReplace] { ++findReplace; });
        });
        // Sets the tab without opening the panel, so a panel found open at the end was opened by
        // the command's result.
        rig.notifier->syncSecondaryTabIndexFromUi(2);
        auto inputs = rig.secondaryInputs(2);
        inputs.runUserCommand = [&commands](const QString& key) { commands.runById(key); };
        NoteEditorSecondaryToolbar toolbar(inputs);
        toolbar.resize(400, 300);
        toolbar.show();
        auto rowOf = [&toolbar] {
            return toolbar.userCommandsPanel()->findChild<QWidget*>(
                QStringLiteral("userCommandRow"));
        };
        ASSERT_TRUE(waitUntil([&] { return rowOf() != nullptr; }))
            << toolbar.userCommandsPanel()
                   ->findChild<QLabel*>(QStringLiteral("userCommandsMessage"))
                   ->text()
                   .toStdString()
            << " visible " << toolbar.userCommandsPanel()->isVisible();
        QWidget* row = rowOf();
        // The corner of the row is clear of anything else in it that could take the click, such as
        // an expand toggle.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
        // The command runs as a coroutine, so its result may reach the handler after the click has
        // returned.
        QTest::qWait(20);
        EXPECT_EQ(rig.shows, c.keyboard ? 1 : 0);
        EXPECT_EQ(rig.notifier->isSecondaryOpen(), c.tab.has_value());
        if (c.tab)
            EXPECT_EQ(rig.notifier->secondaryTabIndex(), *c.tab);
        EXPECT_EQ(findReplace, c.findReplace ? 1 : 0);
    }
}

TEST(SecondaryToolbar, AFailedUserCommandIsToastedForTenSeconds) {
    EditorRig rig;
    // The host is declared after the rig and so is destroyed before the window that is its parent.
    ToastHost toasts(&rig.window);
    ProviderContainer container;
    EditorUserCommands commands(container, rig.commands, rig.editor,
                                [] { return QStringLiteral("note"); });
    commands.setFailureToastMs(10000);
    commands.setRunCommand([](QString, CoreCallback) -> QCoro::Task<std::optional<QString>> {
        // The co_return below is never reached, but it makes this a coroutine. The exception is
        // therefore carried by the task and thrown where the task is awaited, not where the lambda
        // is called.
        throw std::runtime_error("boom");
        co_return std::nullopt;
    });
    int results = 0;
    commands.setResultHandler([&results](const QString&) { ++results; });
    // Waits for the whole run, so the toast and the result count can be read straight away.
    testing_support::runTask(commands.runByIdAndWait(QStringLiteral("x")));
    const auto shown = toasts.visibleToasts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].durationMs, 10000);
    EXPECT_TRUE(shown[0].message.startsWith(QStringLiteral("Command execution failed: ")));
    // A failed command has no result, so nothing may be opened in its name.
    EXPECT_EQ(results, 0);
}

TEST(UserCommandsPanel, ShowsLoadingEmptyFailedAndExpandableRows) {
    using Loader = NoteUserCommandsPanel::Loader;
    {
        NoteUserCommandsPanel panel([](QString) -> QCoro::Task<QList<CommandOne>> { co_return {}; },
                                    {});
        panel.show();
        auto* message = panel.findChild<QLabel*>(QStringLiteral("userCommandsMessage"));
        // The message is empty while the list is loading, so its first text marks the end of the
        // load.
        ASSERT_TRUE(waitUntil([&] { return !message->text().isEmpty(); }));
        EXPECT_EQ(message->text(), NoteUserCommandsPanel::emptyText());
    }
    {
        Loader failing = [](QString) -> QCoro::Task<QList<CommandOne>> {
            throw std::runtime_error("no core");
            co_return {};
        };
        NoteUserCommandsPanel panel(failing, {});
        panel.show();
        auto* message = panel.findChild<QLabel*>(QStringLiteral("userCommandsMessage"));
        ASSERT_TRUE(waitUntil([&] { return !message->text().isEmpty(); }));
        EXPECT_TRUE(message->text().startsWith(QStringLiteral("Failed to load user commands: ")))
            << message->text().toStdString();
        // The reason given by the exception has to follow the fixed opening words, or the user
        // would see no cause.
        EXPECT_TRUE(message->text().contains(QStringLiteral("no core")));
    }
    {
        testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
        EXPECT_EQ(NoteUserCommandsPanel::emptyText(),
                  QStringLiteral("暂无用户命令，可在设置中添加自定义命令。"));
        EXPECT_EQ(NoteUserCommandsPanel::failureText(QStringLiteral("x")),
                  QStringLiteral("加载用户命令失败：x"));
    }

    QString askedWith;
    QStringList ran;
    // Twenty repeats cannot fit the panel's width of 300, so this row is certain to need its
    // toggle.
    const QString longText = QString(QStringLiteral("a long description ")).repeated(20);
    NoteUserCommandsPanel panel(
        [&askedWith, longText](QString code) -> QCoro::Task<QList<CommandOne>> {
            askedWith = code;
            co_return QList<CommandOne>{
                {"a", "Short", QStringLiteral("  fits  "), "run-a"},
                {"b", "Long", longText, "run-b"},
                {"c", "Bare", std::nullopt, "run-c"}};
        },
        [&ran](QWidget*, QString key) { ran << key; });
    panel.resize(300, 400);
    panel.show();
    auto rows = [&panel] {
        return panel.findChildren<QWidget*>(QStringLiteral("userCommandRow"));
    };
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 3; }));
    EXPECT_FALSE(askedWith.isEmpty());
    // Whether a description fits is known once the rows have been laid out, so the toggles are
    // read after this.
    QApplication::processEvents();
    // Looks the rows up again at each call, as expanding one may replace them. A missing toggle
    // and a hidden one both give null, so the checks need not tell them apart.
    auto toggleOf = [&](int row) {
        auto* t = rows()[row]->findChild<QToolButton*>(QStringLiteral("userCommandExpandToggle"));
        return t && !t->isHidden() ? t : nullptr;
    };
    EXPECT_EQ(toggleOf(0), nullptr) << "a description that fits has no chevron";
    // A command without a description gets no label for it at all, rather than an empty one that
    // would take up space.
    EXPECT_EQ(rows()[2]->findChild<QWidget*>(QStringLiteral("userCommandDescription")), nullptr);
    ASSERT_NE(toggleOf(1), nullptr);
    EXPECT_EQ(toggleOf(1)->arrowType(), Qt::DownArrow);
    toggleOf(1)->click();
    EXPECT_TRUE(panel.isExpanded(QStringLiteral("b")));
    // Waits until all three rows and the toggle are there again, in case the list was rebuilt by
    // the click.
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 3 && toggleOf(1); }));
    EXPECT_EQ(toggleOf(1)->arrowType(), Qt::UpArrow);
    QTest::mouseClick(rows()[2], Qt::LeftButton, {}, QPoint(5, 5));
    // Only the click on the row ran a command. The click on the toggle above opened the
    // description and must not have run "run-b".
    EXPECT_EQ(ran, QStringList({"run-c"}));
}

TEST(UserCommandsPanel, ANameWiderThanItsRowEndsInAnEllipsis) {
    // Eight repeats make the name wider than the panel's 300, so it has to be shortened.
    const QString longName = QString(QStringLiteral("Convert the selection ")).repeated(8);
    NoteUserCommandsPanel panel(
        [longName](QString) -> QCoro::Task<QList<CommandOne>> {
            co_return QList<CommandOne>{{"a", "Short", std::nullopt, "run-a"},
                                        {"b", longName, std::nullopt, "run-b"}};
        },
        {});
    panel.resize(300, 400);
    panel.show();
    auto names = [&panel] {
        return panel.findChildren<QLabel*>(QStringLiteral("userCommandName"));
    };
    ASSERT_TRUE(waitUntil([&] { return names().size() == 2; }));
    // The names are cut to the width they are given, so the layout has to be done before the shown
    // text is read.
    QApplication::processEvents();
    // An empty shown text marks the row whose name must be shortened. Where exactly it is cut
    // depends on the font, so that row is checked by rules and not by a fixed string.
    const struct {
        int row;
        QString shown;
    } cases[] = {{0, QStringLiteral("Short")}, {1, QString()}};
    for (const auto& c : cases) {
        auto* name = dynamic_cast<ElidedLabel*>(names()[c.row]);
        ASSERT_NE(name, nullptr) << c.row;
        EXPECT_LE(name->width(), panel.width());
        const QString shown = name->shownText();
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.shown);
            continue;
        }
        // Cut at the label's width with an ellipsis, not clipped mid-letter.
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Without its last character, the ellipsis, the shown text must be an unchanged beginning
        // of the name.
        EXPECT_TRUE(longName.startsWith(shown.chopped(1)));
        // The width is measured with the ellipsis included, so the shortened name really fits
        // inside the label.
        EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->contentsRect().width());
    }
}

TEST(UserCommandsPanel, TheLanguageCodeJoinsLanguageAndCountry) {
    QWidget widget;
    const QString code = NoteUserCommandsPanel::buildLangCode(&widget);
    // Follows the order the code is built in: the locale of the widget's own localizations when
    // there is one, otherwise the system's.
    const AppLocale locale = AppLocalizations::of(&widget)
                                 ? AppLocalizations::of(&widget)->locale()
                                 : AppLocale::fromQLocale(QLocale());
    // Without a country the language stands alone, with no dash after it.
    EXPECT_EQ(code, locale.countryCode.isEmpty()
                        ? locale.languageCode
                        : locale.languageCode + QLatin1Char('-') + locale.countryCode);
    const AppLocale chinese = AppLocale::fromQLocale(QLocale(QStringLiteral("zh_CN")));
    EXPECT_EQ(chinese.languageCode + QLatin1Char('-') + chinese.countryCode,
              QStringLiteral("zh-CN"));
}

// Adds what the host needs besides the editor. These members are built after the base rig and
// destroyed before it, so the commands and the notifier are there throughout their life.
struct HostRig : EditorRig {
    ToolbarScrollPosition position;
    PrimaryToolbarRightActionController right{[](auto ready) { ready(std::nullopt); }};
    // The tests change these values directly. Nothing is signalled by that, so a notifier event
    // has to follow before the host sees the new numbers.
    NoteEditorToolbarWidget::WindowInsets insets{0, 0, 800, 0};

    // The host gets pointers into this rig and reads the insets through a callback, so it sees
    // later changes but must be destroyed before the rig.
    std::unique_ptr<NoteEditorToolbarWidget> host() {
        NoteEditorToolbarWidget::Inputs inputs;
        inputs.notifier = notifier.get();
        inputs.primary = {&commands, notifier.get(), {}, &position, &right};
        inputs.secondary = secondaryInputs();
        inputs.insets = [this] { return insets; };
        return std::make_unique<NoteEditorToolbarWidget>(inputs);
    }
};

// The height is the panel or keyboard area, plus the spacer under a lifted panel, plus 48 for the
// primary toolbar. With neither a keyboard nor a panel the host hides and has height 0.
TEST(KeyboardToolbarHost, HeightsFollowTheKeyboardAndThePanel) {
    struct Case {
        const char* name;
        std::function<void(HostRig&)> run;
        bool visible;
        int height;
        bool tabs;
        int spacer;
    } cases[] = {
        {"unfocused, no panel: nothing", [](HostRig& r) { r.notifier->setEditorFocused(false); },
         false, 0, false, 0},
        {"a full keyboard: the toolbar over an empty 300",
         [](HostRig& r) {
             // The inset is set before the event because the event makes the host measure again.
             // The result is 300 + 48 = 348, and no tabs exist since no panel is open.
             r.insets.keyboardInset = 300;
             r.notifier->onKeyboardStateEnd({KeyboardState::shown, 300, 300.0});
         },
         true, 348, false, 0},
        {"a panel of 90 has no tabs",
         [](HostRig& r) {
             // Settling at 150 is just enough for a lock. The panel keeps that height after the
             // keyboard has gone.
             r.notifier->onKeyboardStateEnd({KeyboardState::shown, 150, 150.0});
             r.notifier->openCommandPanel(); // locks 150
             r.notifier->onKeyboardStateEnd({KeyboardState::hidden, 0, 0.0});
             // 60 of the system padding is consumed above the toolbar.
             r.insets.bottomPadding = 60;
             // Repeats the hidden state so that the host reads the new padding. The panel shrinks
             // to 150 - 60 = 90, which is too low to hold the tabs.
             r.notifier->onKeyboardStateChange({KeyboardState::hidden, 0, 0.0});
         },
         true, 90 + 48, false, 0},
        {"a panel over a short keyboard is lifted above it",
         [](HostRig& r) {
             r.insets.keyboardInset = 60;
             r.notifier->openCommandPanel();
             // The keyboard is too short to replace the panel, so the default 260 stays and a
             // spacer of 60 lifts it: 260 + 60 + 48 = 368.
             r.notifier->onKeyboardStateEnd({KeyboardState::shown, 60, 60.0});
         },
         true, 260 + 60 + 48, true, 60},
        {"the default panel height without a keyboard",
         [](HostRig& r) { r.notifier->openCommandPanel(); }, true, 260 + 48, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        // The host is built before the scenario runs, so the heights show how it responds to
        // changes and not just how it starts.
        auto host = rig.host();
        c.run(rig);
        // The host is never put on a screen here, so being visible means that it has not been
        // hidden explicitly.
        EXPECT_EQ(host->isVisibleTo(nullptr) || !host->isHidden(), c.visible);
        EXPECT_EQ(host->height(), c.height);
        EXPECT_EQ(host->secondaryToolbar() != nullptr, c.tabs);
        // A hidden spacer may still carry an old height, so it is counted as 0.
        EXPECT_EQ(host->bottomSpacer()->isHidden() ? 0 : host->bottomSpacer()->height(), c.spacer);
    }
}

// Pictures of both toolbars; they are kept for a look by eye when TULM_TEST_PICTURES names a folder.
TEST(KeyboardToolbarPictures, PrimaryAndSecondaryToolbarsRenderOffscreen) {
    // Holds the pictures when no folder is named, and is deleted with its contents when the test
    // ends.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString keep = qEnvironmentVariable("TULM_TEST_PICTURES");
    const QDir out(keep.isEmpty() ? scratch.path() : keep);
    HostRig rig;
    // The caret stands inside a task item, so the strip also shows the button that belongs to a
    // task.
    rig.setText(QStringLiteral("- [ ] a task"), LinearSelection::caret(8));
    auto* primary = new NoteEditorPrimaryToolbar(
        {&rig.commands, rig.notifier.get(), {}, &rig.position, &rig.right}, &rig.window);
    primary->setGeometry(0, 0, 400, 48);
    NoteEditorSecondaryToolbar secondary(rig.secondaryInputs(0));
    secondary.resize(400, 300);
    rig.window.show();
    secondary.show();
    // Lets layout and the first paint happen before the picture is taken.
    QApplication::processEvents();
    const QImage top = primary->grab().toImage();
    // The picture is in device pixels. Dividing by the ratio gives the logical 400 by 48 on a
    // high-density screen as well.
    EXPECT_EQ(top.size() / top.devicePixelRatio(), QSize(400, 48));
    EXPECT_TRUE(top.save(out.filePath(QStringLiteral("kbd_primary_toolbar.png"))));
    const QImage regular = secondary.grab().toImage();
    EXPECT_TRUE(regular.save(out.filePath(QStringLiteral("kbd_secondary_regular.png"))));
    secondary.tabBar()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(secondary.grab().toImage().save(out.filePath(QStringLiteral("kbd_secondary_cursor.png"))));
    secondary.tabBar()->setCurrentIndex(2);
    // The result is not checked: should the rows fail to come, the picture is taken all the same
    // and shows what the panel displayed instead.
    waitUntil([&] {
        return secondary.userCommandsPanel()->findChild<QWidget*>(
                   QStringLiteral("userCommandRow")) != nullptr;
    });
    // Gives the rows that have just been added time to be laid out and painted.
    QTest::qWait(50);
    EXPECT_TRUE(
        secondary.grab().toImage().save(out.filePath(QStringLiteral("kbd_secondary_extended.png"))));
    // Not blank: the strip's icons and the indicator left ink.
    int inked = 0;
    // The bottom left pixel stands for the background, and each pixel of another colour counts as
    // ink. More than 200 of them rule out an empty strip without fixing how the icons look.
    for (int x = 0; x < top.width(); ++x)
        for (int y = 0; y < top.height(); ++y)
            inked += top.pixelColor(x, y) != top.pixelColor(0, top.height() - 1);
    EXPECT_GT(inked, 200);
}

} // namespace
