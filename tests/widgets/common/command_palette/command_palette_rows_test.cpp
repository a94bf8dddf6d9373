// The palette's rows under the pointer: long titles, hover while the list scrolls, and the
// settings button that records a new chord for a row's command.

#include "widgets/common/command_palette/command_palette_overlay.h"

#include "l10n/app_localizations.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/command_palette/command_palette_registry.h"
#include "providers/command_shortcut_providers.h"
#include "providers/locale_notifier.h"
#include "support/test_support.h"
#include "widgets/common/command_palette/command_palette_controller.h"
#include "widgets/common/command_palette/command_palette_shortcut_settings_button.h"
#include "widgets/command_palette/command_palette_test_support.h"
#include "widgets/command_palette/command_shortcut_recording.h"
#include "widgets/command_palette/shortcut_test_fixture.h"
#include "widgets/editor/palette/note_editor_command_palette_delegate.h"
#include "widgets/editor/palette/note_editor_palette_attachment.h"
#include "widgets/editor/palette/note_editor_palette_host.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QTest>

namespace {

using namespace testing_support;

CommandPaletteEntry entry(const QString& id, const QString& title) {
    CommandPaletteEntry e;
    e.commandId = id;
    e.group = QStringLiteral("Editor");
    e.title = title;
    return e;
}

// A pointer move over `widget` at `position`, without buttons.
void moveTo(QWidget* widget, QPoint position) {
    const QPointF local(position);
    QMouseEvent move(QEvent::MouseMove, local, local, widget->mapToGlobal(local), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(widget, &move);
}

class CommandPaletteRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.container.read(localeProvider).setLocale(AppLocale(QStringLiteral("en")));
        w.show();
        auto& registry = w.container.read(commandPaletteRegistryProvider);
        ASSERT_TRUE(waitUntil([&] {
            return registry.state().sourceOrder.contains("app") &&
                   w.container.read(commandShortcutBindingsProvider).state().value() != nullptr;
        }));
        QTest::qWait(20);
        registry.unregisterSource("app");
        host = new NoteEditorPaletteHost(w.container, w.page, nullptr, {}, w.page);
    }

    void open(const QList<CommandPaletteEntry>& entries) {
        w.container.read(commandPaletteRegistryProvider).registerSource("test", entries);
        host->toggle();
        ASSERT_TRUE(waitUntil([&] {
            return host->isOpen() && overlay()->searchField()->hasFocus() &&
                   overlay()->filteredRows().size() == entries.size();
        }));
        // The rows are laid out at the list's width.
        QApplication::processEvents();
    }
    EditorCommandPaletteOverlay* overlay() { return host->overlay(); }
    QListView* list() { return overlay()->list(); }
    QRect rowRect(int row) { return list()->visualRect(list()->model()->index(row, 0)); }

    std::unique_ptr<ShortcutTestFiles> files;
    PaletteWindow w{[this](ProviderContainer& c) {
        files = std::make_unique<ShortcutTestFiles>(c, R"({"editor.cmd.italic": "ctrl+i"})");
    }};
    NoteEditorPaletteHost* host = nullptr;
};

TEST_F(CommandPaletteRowsTest, ALongTitleTakesASecondLineAndNoMore) {
    open({entry("t.short", QStringLiteral("Bold"))});
    // Titles measured against the room a title has in a row now.
    const QFontMetrics metrics(list()->font());
    // The title's room: the row less its paddings, icon and settings slot.
    const int room = list()->viewport()->width() - 78;
    auto titleOf = [&](double rows) {
        QString title;
        for (int i = 0; metrics.horizontalAdvance(title) < rows * room; ++i)
            title += QStringLiteral("word%1 ").arg(i);
        return title.trimmed();
    };
    // Just fits on one line now.
    QString oneLine = QStringLiteral("Fits ");
    while (metrics.horizontalAdvance(oneLine + QLatin1Char('m')) < room - 6)
        oneLine += QLatin1Char('m');
    const QString twoLines = titleOf(1.4);
    w.container.read(commandPaletteRegistryProvider)
        .registerSource("test", {entry("t.one", oneLine), entry("t.two", twoLines),
                                 entry("t.many", titleOf(6))});
    ASSERT_TRUE(waitUntil([&] { return overlay()->filteredRows().size() == 3; }));
    QApplication::processEvents();
    const int oneLineHeight = rowRect(0).height();
    const int twoLineHeight = rowRect(1).height();
    EXPECT_EQ(oneLineHeight, 36);
    EXPECT_GT(twoLineHeight, oneLineHeight);
    EXPECT_GE(twoLineHeight, 2 * metrics.lineSpacing());
    // Any longer title is cut on its second line.
    EXPECT_EQ(rowRect(2).height(), twoLineHeight);
    // The rows are stacked without gaps, so a click lands on the row it is over.
    EXPECT_EQ(rowRect(1).top(), rowRect(0).bottom() + 1);
    EXPECT_EQ(rowRect(2).top(), rowRect(1).bottom() + 1);

    // A narrower window wraps the title that fitted on one line.
    w.window->resize(600, 600);
    QApplication::processEvents();
    ASSERT_LT(list()->viewport()->width() - 78, metrics.horizontalAdvance(oneLine));
    EXPECT_TRUE(waitUntil([&] { return rowRect(0).height() == twoLineHeight; }));
}

TEST_F(CommandPaletteRowsTest, HoverWaitsUntilTheListRests) {
    QList<CommandPaletteEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries << entry(QStringLiteral("t.%1").arg(i), QStringLiteral("Command %1").arg(i));
    open(entries);
    QWidget* viewport = list()->viewport();
    EXPECT_EQ(overlay()->hoveredRow(), -1); // nothing until the pointer moves
    EXPECT_FALSE(overlay()->settingsButton()->isVisible());

    moveTo(viewport, rowRect(1).center());
    EXPECT_EQ(overlay()->hoveredRow(), 1);
    ASSERT_TRUE(overlay()->settingsButton()->isVisible());
    EXPECT_TRUE(rowRect(1).contains(overlay()->settingsButton()->geometry()));

    // While the user scrolls, a new row under the pointer is only remembered.
    overlay()->noteUserScroll();
    moveTo(viewport, rowRect(3).center());
    EXPECT_EQ(overlay()->hoveredRow(), 1);
    EXPECT_TRUE(waitUntil([&] { return overlay()->hoveredRow() == 3; }));
    EXPECT_TRUE(rowRect(3).contains(overlay()->settingsButton()->geometry()));

    // Leaving during a scroll clears the hover once the list rests.
    overlay()->noteUserScroll();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(overlay()->hoveredRow(), 3);
    EXPECT_TRUE(waitUntil([&] { return overlay()->hoveredRow() == -1; }));
    EXPECT_FALSE(overlay()->settingsButton()->isVisible());

    // The settings slot of a row that is not hovered is only part of that row: a click there
    // runs the row's command and records nothing.
    QStringList posted;
    w.container.read(commandPaletteBusProvider)
        .registerHandler("recorder", [&posted](const CommandExecuteRequest& r) {
            posted << r.commandId;
            return true;
        });
    const QRect second = rowRect(2);
    const QPoint slot(second.right() - 18, second.center().y());
    ui_events::mouseClick(viewport, slot);
    EXPECT_FALSE(w.container.read(commandPaletteShortcutRecordingProvider).state());
    EXPECT_TRUE(waitUntil([&] { return posted == QStringList{"t.2"}; }));
}

TEST_F(CommandPaletteRowsTest, LeavingTheListOrTypingClearsTheHover) {
    QList<CommandPaletteEntry> entries;
    for (int i = 0; i < 10; ++i)
        entries << entry(QStringLiteral("t.%1").arg(i), QStringLiteral("Command %1").arg(i));
    open(entries);
    QWidget* viewport = list()->viewport();
    QEvent leave(QEvent::Leave);
    // Without a scroll, leaving clears it at once; typing starts with no hovered row.
    moveTo(viewport, rowRect(2).center());
    ASSERT_EQ(overlay()->hoveredRow(), 2);
    QApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(overlay()->hoveredRow(), -1);
    moveTo(viewport, rowRect(2).center());
    QTest::keyClicks(overlay()->searchField(), QStringLiteral("1"));
    EXPECT_EQ(overlay()->hoveredRow(), -1);
    EXPECT_FALSE(overlay()->settingsButton()->isVisible());
}

// The whole road: hover a row, click its settings button, press a chord; the row shows the
// chord and the chord runs the command in the editor.
TEST_F(CommandPaletteRowsTest, TheSettingsButtonRecordsAChordThatRunsTheCommand) {
    auto attachment = std::make_unique<NoteEditorPaletteAttachment>(w.container, w.page,
                                                                    *w.commands, nullptr, true);
    ASSERT_TRUE(waitUntil([&] { return attachment->delegate().activeSlotId().has_value(); }));
    NoteEditorPaletteHost* palette = attachment->paletteHost();
    w.editor->loadText(QStringLiteral("word"));
    w.editor->setSelection({0, 4});
    w.editor->setFocus();
    QApplication::processEvents();

    palette->toggle();
    ASSERT_TRUE(waitUntil([&] {
        return palette->overlay() && palette->overlay()->searchField()->hasFocus();
    }));
    EditorCommandPaletteOverlay* shown = palette->overlay();
    QTest::keyClicks(shown->searchField(), QStringLiteral("bold"));
    const auto boldRow = [&]() -> const CommandPaletteDisplayRow* {
        for (const auto& row : shown->filteredRows())
            if (row.commandId == QStringLiteral("editor.cmd.bold"))
                return &row;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return boldRow() != nullptr; }));
    EXPECT_NE(boldRow()->shortcutLabel.value_or(QString()), QStringLiteral("Ctrl+Shift+K"));
    const int row = int(boldRow() - shown->filteredRows().data());
    const QRect rect = shown->list()->visualRect(shown->list()->model()->index(row, 0));
    moveTo(shown->list()->viewport(), rect.center());
    ASSERT_TRUE(shown->settingsButton()->isVisible());
    ui_events::mouseClick(shown->settingsButton());

    // The recording overlay has no meta-object of its own: found by its name.
    QPointer<CommandShortcutRecordingOverlay> recording =
        static_cast<CommandShortcutRecordingOverlay*>(
            shown->findChild<QWidget*>(QStringLiteral("CommandShortcutRecordingOverlay")));
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->commandId(), QStringLiteral("editor.cmd.bold"));
    EXPECT_TRUE(w.container.read(commandPaletteShortcutRecordingProvider).state());
    QWidget* popup = recording->popup();
    QTest::keyPress(popup, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(popup, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyPress(popup, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyRelease(popup, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyPress(popup, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return recording.isNull(); }));
    EXPECT_FALSE(w.container.read(commandPaletteShortcutRecordingProvider).state());
    EXPECT_TRUE(palette->isOpen()); // the palette stays, showing the new chord
    EXPECT_TRUE(waitUntil([&] {
        return boldRow() && boldRow()->shortcutLabel == QStringLiteral("Ctrl+Shift+K");
    }));
    EXPECT_EQ(ShortcutTestFiles::read(files->userFile()),
              QByteArray("{\n  \"editor.cmd.bold\": \"ctrl+shift+k\"\n}\n"));

    ui_events::keyClick(shown->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !palette->isOpen() && w.editor->hasFocus(); }));
    QTest::keyClick(w.editor, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return w.editor->text() == QStringLiteral("**word**"); }))
        << w.editor->text().toStdString();
}

} // namespace
