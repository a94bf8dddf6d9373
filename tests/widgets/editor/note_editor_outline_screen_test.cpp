/*
 * Runs the editor screen against the real core and checks two things it opens beside the text: the
 * heading outline and the font size dialog. Each test builds a NoteEditorScreen on the harness's
 * container and starts a blank note; where headings are needed, it writes the text through the
 * harness and saves it. The outline is then reached through the inline properties panel or through
 * the right drawer, and a chosen row is checked against the cursor position in the body editor.
 * Effects that come through the event loop are awaited with waitUntil instead of being read at
 * once.
 */
#include "widgets/properties/note_editor_outline.h"
#include "widgets/properties/note_editor_properties_panel.h"

#include "platform/logger.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/desktop_layout_notifier.h"
#include "providers/note_editor_font_size_notifier.h"
#include "providers/open_note_test_support.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/drawer/horizontal_edge_drawer_scaffold.h"
#include "widgets/common/step_value_slider.h"
#include "widgets/editor/palette/note_editor_command_palette_delegate.h"
#include "widgets/editor/palette/note_editor_palette_attachment.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_content.h"
#include "widgets/editor/note_editor_font_size_dialog.h"
#include "widgets/editor/note_editor_screen.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// The outline and the font size dialog as the running editor screen reaches them.
class NoteEditorScreenOutlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
    }
    // The screen works on the container inside the harness, so it is destroyed first. Clearing the
    // settings again keeps one test's layout or font size from reaching the next.
    void TearDown() override {
        screen.reset();
        harness.reset();
        QSettings().clear();
    }

    ProviderContainer& container() { return *harness->container; }

    std::unique_ptr<OpenNoteHarness> harness;
    std::unique_ptr<NoteEditorScreen> screen;
};

TEST_F(NoteEditorScreenOutlineTest, PropertiesAreaListsTheHeadingsAndAClickMovesTheCursor) {
    runTask(container().read(desktopLayoutProvider).setPropertiesOpen(true));
    screen = std::make_unique<NoteEditorScreen>(container(), NoteEditorScreen::Options{});
    screen->resize(1300, 700);
    screen->show();
    spin(10);
    auto* panel =
        screen->findChild<NoteEditorPropertiesPanel*>(QStringLiteral("editorPropertiesPanel"));
    ASSERT_NE(panel, nullptr);
    panel->setCurrentTab(1);
    // The QPointer turns null if the outline is deleted, which is why the wait below tests it
    // before asking for rows.
    QPointer<NoteEditorOutline> outline = panel->outline();
    ASSERT_NE(outline, nullptr);

    const QString text = QStringLiteral(
        "# Title\n\nintro\n\n## Setup\n\nsteps\n\n### Linux\n\napt\n\n## Usage\n\nrun\n");
    runTask(harness->editor().startBlankNoteSession());
    harness->editor().updateContent(text);
    runTask(harness->editor().saveNow());
    ASSERT_TRUE(waitUntil([&] { return outline && outline->rowCount() == 4; }))
        << (outline ? outline->rowCount() : -1);
    const QStringList titles{QStringLiteral("Title"), QStringLiteral("Setup"),
                             QStringLiteral("Linux"), QStringLiteral("Usage")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(outline->row(i)->title(), titles[i]);
    // Linux is a level three heading, two levels below Title, and its row is set in by 32.
    EXPECT_EQ(outline->row(2)->indent(), 32);
    // The view starts at the top of the note: the title at offset 0 is the heading read.
    ASSERT_TRUE(waitUntil([&] { return outline->activeIndex() == 0; }));

    NoteBodyEditor* editor = screen->content()->editor();
    ASSERT_NE(editor, nullptr);
    // A heading starts at its title text, after the marker.
    QTest::mouseClick(outline->row(3), Qt::LeftButton);
    // "Usage" is at offset 52: 49 characters come before its line, and the marker with its space
    // takes three more.
    EXPECT_TRUE(waitUntil(
        [&] { return editor->textCursor().position() == text.indexOf(QStringLiteral("Usage")); }))
        << editor->textCursor().position();
}

TEST_F(NoteEditorScreenOutlineTest, NarrowDrawerHoldsTheOutlineAndClosesOnAChoice) {
    screen = std::make_unique<NoteEditorScreen>(container(), NoteEditorScreen::Options{});
    // At this width the panel is expected in the scaffold's right drawer and not beside the text.
    screen->resize(500, 700);
    screen->show();
    spin(10);
    runTask(harness->editor().startBlankNoteSession());
    harness->editor().updateContent(QStringLiteral("# One\n\ntext\n\n## Two\n"));
    runTask(harness->editor().saveNow());
    HorizontalEdgeDrawerScaffold* scaffold = screen->content()->scaffold();
    ASSERT_TRUE(waitUntil([&] { return scaffold->rightDrawer() != nullptr; }));
    // The scaffold hands out its drawer as a more general type, so the cast also proves that the
    // properties panel is what sits in it.
    auto* panel = dynamic_cast<NoteEditorPropertiesPanel*>(scaffold->rightDrawer());
    ASSERT_NE(panel, nullptr);
    NoteEditorOutline* outline = panel->outline();
    ASSERT_TRUE(waitUntil([&] { return outline->rowCount() == 2; }));

    const auto drawer = scaffold->controller();
    ASSERT_TRUE(drawer);
    drawer->openRight();
    ASSERT_TRUE(waitUntil([&] { return drawer->isRightOpen(); }));
    outline->selectRow(1);
    EXPECT_TRUE(waitUntil([&] { return !drawer->isRightOpen(); }));
    // The first heading takes 7 characters with its blank line and the text takes 6, so the second
    // heading starts at 13 and its title, after the marker, at 16.
    EXPECT_EQ(screen->content()->editor()->textCursor().position(), 16); // "Two"
}

TEST_F(NoteEditorScreenOutlineTest, FontSizeCommandOpensTheDialog) {
    screen = std::make_unique<NoteEditorScreen>(container(), NoteEditorScreen::Options{});
    screen->resize(1000, 700);
    screen->show();
    spin(10);
    runTask(harness->editor().startBlankNoteSession());
    ASSERT_TRUE(waitUntil([&] { return screen->palette().delegate().activeSlotId().has_value(); }));
    // dispatch() returns false while no editor takes the command, so the wait repeats it until one
    // accepts. It stops at the first success, so the command is carried out once.
    ASSERT_TRUE(waitUntil([&] {
        return container().read(activeEditorCommandSurfaceProvider).dispatch(
            CommandExecuteRequest{QStringLiteral("editor.cmd.adjust_editor_font_size"), {}});
    }));
    // A card inside the editor's window.
    NoteEditorFontSizeDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = screen->window()->findChild<NoteEditorFontSizeDialog*>(
            QStringLiteral("noteEditorFontSizeDialog"));
        return dialog && dialog->isVisible();
    }));
    dialog->controls()->slider()->plusButton()->click();
    // The settings were cleared in SetUp, so the size starts from its default, and one plus step
    // must land on 16 in the shared provider and not just in the slider.
    EXPECT_EQ(container().read(noteEditorFontSizeProvider).state(), 16);
    // Each dialog found is closed by its own button, since the last check demands that none is
    // left under the window.
    for (auto* open : screen->window()->findChildren<NoteEditorFontSizeDialog*>())
        open->findChild<QPushButton*>(QStringLiteral("noteEditorFontSizeClose"))->click();
    EXPECT_TRUE(waitUntil([&] { return !screen->window()->findChild<NoteEditorFontSizeDialog*>(); }));
}

} // namespace
