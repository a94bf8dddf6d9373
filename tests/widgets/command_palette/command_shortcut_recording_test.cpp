/*
 * Tests the overlay in which a user presses a new chord for a command, from the key events to the
 * stored file. Each test opens the overlay over a palette widget, sends presses and releases to
 * its popup and confirms with Enter, or leaves by Escape, a click or the restore button. Results
 * are read from four places: the popup's texts, the count of close callbacks, the bindings in the
 * container and the user file on disk. While the overlay is open the recording provider is on, and
 * closing must switch it off.
 */
#include "widgets/command_palette/command_shortcut_recording.h"

#include "platform/logger.h"
#include "shortcut_test_fixture.h"
#include "support/test_coro.h"
#include "widgets/common/toast_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

namespace {

using namespace testing_support;

// Bold and italic have defaults in the fixture's table and link has none, which decides whether
// there is a conflict or a default to restore.
const QString kBold = QStringLiteral("editor.cmd.bold");
const QString kItalic = QStringLiteral("editor.cmd.italic");
const QString kLink = QStringLiteral("editor.cmd.link");

class CommandShortcutRecordingTest : public ::testing::Test {
protected:
    ProviderContainer container;
    ShortcutTestFiles files{container, R"({"editor.cmd.bold": "ctrl+b", "editor.cmd.italic": "ctrl+i"})"};
    QWidget palette;
    ToastHost toasts{&palette};
    int closed = 0;
    // A QPointer turns null when the overlay is deleted, which lets a test wait for the deletion
    // without touching a dead object.
    QPointer<CommandShortcutRecordingOverlay> overlay;

    void SetUp() override {
        palette.resize(700, 500);
        palette.show();
        ASSERT_TRUE(waitForBindings(container));
    }

    // Every overlay opened in a test adds to the same count of closings, so a second one is
    // expected to bring it to 2. The display name is "Link" whatever the command id.
    CommandShortcutRecordingPopup* open(const QString& commandId) {
        overlay = CommandShortcutRecordingOverlay::open(container, commandId, QStringLiteral("Link"),
                                                        &palette, [this] { ++closed; });
        return overlay->popup();
    }
    static void press(QWidget* popup, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyPress(popup, key, modifiers);
    }
    static void release(QWidget* popup, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyRelease(popup, key, modifiers);
    }
    // Makes the bindings read their files again. It is needed when a test changes the user file,
    // because SetUp has already loaded the table.
    void runTaskReload() { runTask(container.read(commandShortcutBindingsProvider).reload()); }
    const CommandShortcutBindings& bindings() {
        return container.read(commandShortcutBindingsProvider).bindingsOrEmpty();
    }
    QStringList toastTexts() const {
        QStringList texts;
        for (const auto& toast : toasts.visibleToasts())
            texts.append(toast.message);
        return texts;
    }
};

TEST_F(CommandShortcutRecordingTest, EnterWithoutACompleteChordShowsTheErrorAndStoresNothing) {
    // Half-typed chords are an expected part of recording: no error lines for them.
    QStringList errors;
    QStringList debugLines;
    appLog().setObserver([&](LogLevel level, const QString& line) {
        if (level == LogLevel::Error)
            errors << line;
        else if (level == LogLevel::Debug && line.startsWith(QLatin1String("ChordParser")))
            debugLines << line;
    });
    // The observer holds references to the two lists above. This guard is declared after them, so
    // it runs first and the logger never keeps references to destroyed lists.
    const auto quiet = qScopeGuard([] { appLog().setObserver({}); });
    auto* popup = open(kLink);
    EXPECT_TRUE(container.read(commandPaletteShortcutRecordingProvider).state());
    press(popup, Qt::Key_Return);
    EXPECT_EQ(popup->errorText(),
              QStringLiteral("Enter a complete key combination (modifier keys only are not "
                             "enough)."));

    press(popup, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(popup->errorText().isEmpty()); // a new key clears the error
    press(popup, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(popup->previewText(), QStringLiteral("ctrl+shift"));
    // Ctrl+Shift without a further key is still no chord, so Enter must bring the error back
    // although a preview is showing.
    press(popup, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(popup->errorText().isEmpty());

    // Home has no word: the preview stays.
    press(popup, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(popup->previewText(), QStringLiteral("ctrl+shift"));
    EXPECT_FALSE(QFile::exists(files.userFile()));
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // Without this check the empty error list would also pass if the parser had never been asked.
    EXPECT_FALSE(debugLines.isEmpty()); // the parser did refuse them, quietly
}

TEST_F(CommandShortcutRecordingTest, AFreeChordIsStoredAndTheOverlayCloses) {
    auto* popup = open(kLink);
    press(popup, Qt::Key_Control, Qt::ControlModifier);
    press(popup, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    press(popup, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(popup->previewText(), QStringLiteral("Ctrl+Shift+K"));
    // A held key repeating changes nothing; letting go keeps the chord.
    QTest::sendKeyEvent(QTest::Press, popup, Qt::Key_A, QString(),
                        Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(popup->previewText(), QStringLiteral("Ctrl+Shift+A"));
    // The last argument marks the event as auto-repeat. A was pressed after K, so a repeat of the
    // held K must not take the chord back from it, while the fresh press of K below does.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier,
                     QString(), true);
    QCoreApplication::sendEvent(popup, &repeat);
    EXPECT_EQ(popup->previewText(), QStringLiteral("Ctrl+Shift+A"));
    press(popup, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    // All keys are let go before Enter, so the chord stored must be the remembered Ctrl+Shift+K
    // and not what is held at that moment.
    release(popup, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    release(popup, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    release(popup, Qt::Key_Shift, Qt::ControlModifier);
    release(popup, Qt::Key_Control);
    press(popup, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    EXPECT_EQ(bindings().labelFor(kLink), QStringLiteral("Ctrl+Shift+K"));
    // Only the changed command is written, in the lower-case spelling of the table. The defaults
    // for bold and italic are not copied into the user's file.
    EXPECT_EQ(ShortcutTestFiles::read(files.userFile()),
              QByteArray("{\n  \"editor.cmd.link\": \"ctrl+shift+k\"\n}\n"));
    EXPECT_FALSE(container.read(commandPaletteShortcutRecordingProvider).state());
    // The callback may come before the overlay is deleted, hence a second wait.
    EXPECT_TRUE(waitUntil([&] { return overlay.isNull(); }));
}

TEST_F(CommandShortcutRecordingTest, AChordHeldByAnotherCommandIsRefusedWithItsName) {
    auto* popup = open(kItalic);
    press(popup, Qt::Key_Control, Qt::ControlModifier);
    press(popup, Qt::Key_B, Qt::ControlModifier);
    // Ctrl+B belongs to bold by default, so giving it to italic must be refused. The popup stays
    // open with the chord on show, recording stays on and no user file is created.
    press(popup, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Shortcut already used by \"editor.cmd.bold\"")});
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(popup->previewText(), QStringLiteral("Ctrl+B"));
    EXPECT_FALSE(QFile::exists(files.userFile()));
    EXPECT_TRUE(container.read(commandPaletteShortcutRecordingProvider).state());

    // Another combination is then accepted.
    press(popup, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    press(popup, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    press(popup, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    EXPECT_EQ(bindings().labelFor(kItalic), QStringLiteral("Ctrl+Alt+I"));
}

TEST_F(CommandShortcutRecordingTest, ShiftedDigitsAreRecordedAsTheDigit) {
    auto* popup = open(kLink);
    press(popup, Qt::Key_Control, Qt::ControlModifier);
    press(popup, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyPress(popup, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier);
    // With Shift held, the 1 key arrives as an exclamation mark on a US keyboard. Recording that
    // sign would give a chord that "ctrl+shift+1" in a shortcuts file does not match.
    EXPECT_EQ(popup->pendingChord(), QStringLiteral("ctrl+shift+1"));
    EXPECT_EQ(popup->previewText(), QStringLiteral("Ctrl+Shift+1"));
}

TEST_F(CommandShortcutRecordingTest, EscapeCancelsAndRestoreDefaultFollowsTheDefaults) {
    auto* search = new QLineEdit(&palette);
    search->show();
    // The focus checks that follow need an active window, as focusWidget() is null without one.
    QApplication::setActiveWindow(&palette);
    search->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == search; }));
    auto* popup = open(kLink);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == popup; }));
    // Link has no default to go back to.
    EXPECT_FALSE(popup->restoreDefaultButton()->isEnabled());
    press(popup, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    // The palette's search field has the keyboard again.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == search; }));
    EXPECT_FALSE(container.read(commandPaletteShortcutRecordingProvider).state());

    // Gives bold a user chord over its default Ctrl+B, so that there is something to restore.
    ShortcutTestFiles::write(files.userFile(), R"({"editor.cmd.bold": "alt+b"})");
    ASSERT_NO_THROW(runTaskReload());
    popup = open(kBold);
    ASSERT_TRUE(popup->restoreDefaultButton()->isEnabled());
    QTest::mouseClick(popup->restoreDefaultButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed == 2; }));
    EXPECT_EQ(bindings().labelFor(kBold), QStringLiteral("Ctrl+B"));
    // Restoring removes the user's entry instead of writing the default into the file, which
    // leaves an empty object.
    EXPECT_EQ(ShortcutTestFiles::read(files.userFile()), QByteArray("{}\n"));
}

TEST_F(CommandShortcutRecordingTest, AClickOnTheScrimCancelsAndOneInsideThePopupDoesNot) {
    auto* popup = open(kLink);
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(closed, 0);
    // The click goes to the overlay itself, in a corner the popup does not cover. The click before
    // it went to the popup and had to leave the count at 0.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(closed, 1);
}

TEST_F(CommandShortcutRecordingTest, AStorageFailureKeepsThePopupAndSaysWhy) {
    const QByteArray broken = "{ not json";
    // Written after SetUp has loaded the bindings, so the popup opens normally and the trouble
    // shows only when the chord is saved.
    ShortcutTestFiles::write(files.userFile(), broken);
    auto* popup = open(kLink);
    press(popup, Qt::Key_Alt, Qt::AltModifier);
    press(popup, Qt::Key_L, Qt::AltModifier);
    press(popup, Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_TRUE(toastTexts().first().startsWith(QStringLiteral("The shortcut could not be saved. ")));
    EXPECT_EQ(closed, 0);
    // A file that cannot be parsed must not be overwritten, or the user would lose what is in it.
    EXPECT_EQ(ShortcutTestFiles::read(files.userFile()), broken);
}

} // namespace
