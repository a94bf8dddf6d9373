/*
 * Tests how the root widget turns key presses in the widgets inside it into command ids, and how
 * it tracks the area that has the focus. The fixture puts a text field and a markdown editor
 * inside the root, loads a small binding table from temporary files and records the ids that reach
 * the dispatch provider. Tests move the focus before they send keys, because the focus scope
 * decides whether an editor chord may fire. The last test does without the fixture, as it has to
 * start with a broken user file.
 */
#include "widgets/command_palette/command_palette_root_shortcuts.h"

#include "services/command_shortcuts/command_shortcut_dispatch.h"
#include "shortcut_test_fixture.h"
#include "widgets/common/shortcut_focus_area.h"
#include "widgets/common/toast_host.h"
#include "widgets/editor/engine/markdown_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

namespace {

using namespace testing_support;

class CommandPaletteRootShortcutsTest : public ::testing::Test {
protected:
    ProviderContainer container;
    ShortcutTestFiles files{container, R"({
        "app.cmd.open_settings": "ctrl+,",
        "editor.cmd.bold": "ctrl+b",
        "editor.cmd.toggle_command_palette": "ctrl+shift+p",
        "app.cmd.toggle_preview": "ctrl+shift+1",
        "editor.cmd.toggle_task": "ctrl+enter",
        "editor.cmd.move_line_up": "alt+up"
    })"};
    // Declared after the container, so the window and the widgets in it are destroyed before the
    // container they were given.
    QWidget window;
    QLineEdit* field = nullptr;
    MarkdownEditor* editor = nullptr;
    CommandPaletteRootShortcuts* root = nullptr;
    QStringList dispatched;

    void SetUp() override {
        // Records the ids instead of running them and answers true to each, so a test sees exactly
        // which commands were asked for and in what order.
        container.read(commandShortcutDispatchProvider).setHandler([this](const QString& id) {
            dispatched.append(id);
            return true;
        });
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        field = new QLineEdit(content);
        editor = new MarkdownEditor(content);
        layout->addWidget(field);
        layout->addWidget(editor);
        root = new CommandPaletteRootShortcuts(container, content, &window);
        auto* outer = new QVBoxLayout(&window);
        outer->addWidget(root);
        window.resize(800, 600);
        window.show();
        // Qt gives the keyboard focus only to widgets of the active window, so without this step
        // focus() would wait in vain.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The table may not be loaded yet when the window appears, and a chord pressed too early
        // would find no binding.
        ASSERT_TRUE(waitForBindings(container));
    }

    // Waits until Qt reports the change, since keys are sent to the focused widget. A failed
    // assertion leaves only this helper, not the test that called it.
    void focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == widget; }));
    }
};

TEST_F(CommandPaletteRootShortcutsTest, BoundChordsRunTheirCommandWhereTheyMayFire) {
    const auto Ctrl = Qt::ControlModifier;
    const auto Shift = Qt::ShiftModifier;
    // Several rows need the key normalised before lookup. Key_Exclam with Ctrl and Shift must
    // match "ctrl+shift+1", and the keypad flag must be dropped so that keypad Enter matches
    // "ctrl+enter". Other modifiers count: Ctrl+Alt+B does not match "ctrl+b".
    struct Case {
        const char* name;
        bool inEditor;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString command; // empty: the key reaches the focused widget
    } cases[] = {
        {"application chord in a text field", false, Qt::Key_Comma, Ctrl,
         QStringLiteral("app.cmd.open_settings")},
        {"application chord in the editor", true, Qt::Key_Comma, Ctrl,
         QStringLiteral("app.cmd.open_settings")},
        {"editor chord in the editor", true, Qt::Key_B, Ctrl, QStringLiteral("editor.cmd.bold")},
        {"editor chord outside the editor", false, Qt::Key_B, Ctrl, {}},
        {"palette toggle outside the editor", false, Qt::Key_P, Ctrl | Shift,
         QStringLiteral("editor.cmd.toggle_command_palette")},
        {"Ctrl+Shift+1 arriving as Ctrl+!", false, Qt::Key_Exclam, Ctrl | Shift,
         QStringLiteral("app.cmd.toggle_preview")},
        {"keypad Enter with Ctrl", true, Qt::Key_Enter, Ctrl | Qt::KeypadModifier,
         QStringLiteral("editor.cmd.toggle_task")},
        {"keypad arrow with Alt", true, Qt::Key_Up, Qt::AltModifier | Qt::KeypadModifier,
         QStringLiteral("editor.cmd.move_line_up")},
        {"an unbound chord", true, Qt::Key_J, Ctrl, {}},
        {"an extra modifier", true, Qt::Key_B, Ctrl | Qt::AltModifier, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dispatched.clear();
        // The cast gives both branches a common pointer type, which the conditional operator
        // needs.
        focus(c.inEditor ? static_cast<QWidget*>(editor) : field);
        // Leaving the editor ends its scope after a short delay.
        ASSERT_TRUE(waitUntil([&] {
            return container.read(commandShortcutFocusScopeProvider).state().editorFocused ==
                   c.inEditor;
        }));
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        EXPECT_EQ(dispatched, c.command.isEmpty() ? QStringList() : QStringList{c.command});
        // A chord that ran never reaches the widget (Ctrl+Enter would break the line).
        if (!c.command.isEmpty())
            EXPECT_EQ(editor->toPlainText(), QString());
        // In rows without a command the key goes on to the editor. Anything it left there would
        // spoil the empty-text check of a later row.
        editor->clear();
    }
}

TEST_F(CommandPaletteRootShortcutsTest, TheChordIsTakenBeforeTheWidgetsOwnShortcuts) {
    int widgetShortcut = 0;
    // Bound to the same chord and window as the root's command, so the two compete for one key
    // press. The id must be recorded once and this counter must stay at 0.
    auto* own = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), &window);
    QObject::connect(own, &QShortcut::activated, [&] { ++widgetShortcut; });
    focus(field);
    QTest::keyClick(field, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(dispatched, QStringList{QStringLiteral("app.cmd.open_settings")});
    EXPECT_EQ(widgetShortcut, 0);
}

TEST_F(CommandPaletteRootShortcutsTest, OrdinaryTypingAndRecordingPassThrough) {
    focus(field);
    QTest::keyClicks(field, QStringLiteral("ab"));
    EXPECT_EQ(field->text(), QStringLiteral("ab"));

    // Both chords below are bound, and neither needs the editor, so only the recording flag can
    // hold them back. The same Ctrl+comma runs again once the flag is cleared.
    container.read(commandPaletteShortcutRecordingProvider).setActive(true);
    QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(dispatched.isEmpty());
    container.read(commandPaletteShortcutRecordingProvider).setActive(false);
    QTest::keyClick(field, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(dispatched, QStringList{QStringLiteral("app.cmd.open_settings")});
}

TEST_F(CommandPaletteRootShortcutsTest, TheNoteListScopeFollowsTheFocusInAndOutOfTheList) {
    // Its parent is the root's content, so focus changes inside it pass under the root. It is
    // added to a window already on screen and stays hidden, unable to take focus, until show() is
    // called.
    auto* list = new QWidget(field->parentWidget());
    markShortcutFocusArea(list, ShortcutFocusArea::noteList);
    auto* search = new QLineEdit(list);
    list->show();
    auto& scope = container.read(commandShortcutFocusScopeProvider);
    focus(search);
    EXPECT_TRUE(scope.state().noteListFocused);
    EXPECT_FALSE(scope.state().editorFocused);
    focus(field);
    EXPECT_FALSE(scope.state().noteListFocused);
    focus(editor);
    EXPECT_FALSE(scope.state().noteListFocused);
    EXPECT_TRUE(scope.state().editorFocused);
}

TEST_F(CommandPaletteRootShortcutsTest, TheEditorScopeOutlivesAShortFocusLoss) {
    focus(editor);
    auto& scope = container.read(commandShortcutFocusScopeProvider);
    EXPECT_TRUE(scope.state().editorFocused);
    focus(field);
    EXPECT_TRUE(scope.state().editorFocused);
    focus(editor);
    // Twice the delay is long enough for a countdown begun by the first focus loss to run out.
    // Coming back to the editor must have cancelled its effect.
    QTest::qWait(CommandPaletteRootShortcuts::kEditorFocusLossDelayMs * 2);
    EXPECT_TRUE(scope.state().editorFocused);
    focus(field);
    EXPECT_TRUE(waitUntil([&] { return !scope.state().editorFocused; }));
}

TEST(CommandPaletteRootShortcutsFile, AMalformedUserFileIsToldInAToast) {
    ProviderContainer container;
    ShortcutTestFiles files{container, R"({"app.cmd.open_settings": "ctrl+,"})"};
    // The text stops after the colon, so it cannot be parsed. It has to be in place before the
    // root below is built.
    ShortcutTestFiles::write(files.userFile(), "{\"editor.cmd.bold\": ");
    QWidget window;
    // Declared after its parent window, so it is destroyed first and the window does not try to
    // delete an object on the stack.
    ToastHost toasts(&window);
    auto* root = new CommandPaletteRootShortcuts(container, new QWidget, &window);
    Q_UNUSED(root);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !toasts.visibleToasts().isEmpty(); }));
    const QString text = toasts.visibleToasts().first().message;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Your shortcuts file cannot be used")));
    EXPECT_TRUE(text.contains(QStringLiteral("user_command_shortcuts.json")));
    // The broken file must keep its bytes, so that the user can still repair it by hand.
    EXPECT_EQ(ShortcutTestFiles::read(files.userFile()), QByteArray("{\"editor.cmd.bold\": "));
}

} // namespace
