#include "widgets/editor/find_replace/find_replace_screen.h"

#include "platform/navigator.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/open_note_test_support.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/command_palette/app_command_palette_lifecycle.h"
#include "widgets/editor/palette/note_editor_palette_attachment.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "widgets/editor/find_replace/find_search_history.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_header_title.h"
#include "widgets/editor/note_editor_screen.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"
#include "widgets/ui_events.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// The editor's Find command on a real editor screen, in a window of a given width.
class FindReplaceScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().remove(FindSearchHistory::kPreferenceKey);
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
    }
    void TearDown() override {
        window.reset();
        lifecycle.reset();
        harness.reset();
    }

    void showWindow(int width) {
        window.reset();
        lifecycle.reset();
        window = std::make_unique<QWidget>();
        window->resize(width, 700);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Routes the palette's commands to the editor that claimed them.
        lifecycle = std::make_unique<AppCommandPaletteLifecycle>(*harness->container, nullptr);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        screen = new NoteEditorScreen(*harness->container, &indicator, std::nullopt, false);
        navigator->push(screen, QStringLiteral("/"));
        window->show();
        QApplication::processEvents();
    }
    void startNote(const QString& text) {
        runTask(harness->editor().startBlankNoteSession());
        ASSERT_TRUE(waitUntil([&] { return screen->body() == NoteEditorScreen::Body::editor; }));
        editor().setPlainText(text);
    }
    MarkdownEditor& editor() { return screen->commands().editor(); }
    FindReplacePanel* panel() const {
        if (auto* overlay = ui_events::findWidget<FindReplaceOverlayHost>(window.get()))
            return overlay->panel();
        if (auto* page = ui_events::findWidget<FindReplacePage>(window.get()))
            return page->panel();
        return nullptr;
    }
    void find() {
        harness->container->read(commandPaletteBusProvider)
            .dispatch(QStringLiteral("editor.cmd.find_replace"));
    }
    // A closed route's widgets go a loop turn later.
    bool closed() const { return panel() == nullptr || !panel()->isVisible(); }

    std::unique_ptr<OpenNoteHarness> harness;
    NoteEditorSearchIndicatorNotifier indicator;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    std::unique_ptr<AppCommandPaletteLifecycle> lifecycle;
    NoteEditorScreen* screen = nullptr;
};

TEST_F(FindReplaceScreenTest, FindCommandOpensOverlayOnWideWindowsAndPageOnNarrowOnes) {
    struct Case {
        int width;
        bool overlay;
    } cases[] = {{600, true}, {599, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        showWindow(c.width);
        startNote(QStringLiteral("cat and cat"));
        ASSERT_EQ(editor().window(), window.get());
        editor().setSelection(LinearSelection{0, 3});
        find();
        ASSERT_TRUE(waitUntil([&] { return panel() && !panel()->matches().isEmpty(); }));
        EXPECT_EQ(ui_events::findWidget<FindReplaceOverlayHost>(window.get()) != nullptr,
                  c.overlay);
        EXPECT_EQ(panel()->findField()->text(), QStringLiteral("cat"));
        EXPECT_EQ(panel()->matches().size(), 2);
        if (c.overlay) {
            ui_events::keyClick(panel()->findField(), Qt::Key_Escape);
        } else {
            navigator->maybePop();
        }
        ASSERT_TRUE(waitUntil([&] { return closed(); }));
        // The session outlives the panel and shows in the header.
        EXPECT_EQ(indicator.state().keyword, QStringLiteral("cat"));
        EXPECT_EQ(indicator.state().matches.size(), 2);
        if (c.overlay) // the selection "cat" is the first match
            EXPECT_EQ(indicator.state().currentMatchIndex, 0);
        indicator.clearSession();
        window.reset();
    }
}

TEST_F(FindReplaceScreenTest, HeaderTitleFollowsTheSessionAndTheSelectedMatch) {
    showWindow(900);
    startNote(QStringLiteral("dog cat dog"));
    find();
    ASSERT_TRUE(waitUntil([&] { return panel() != nullptr; }));
    panel()->findField()->setText(QStringLiteral("dog"));
    ASSERT_TRUE(waitUntil([&] { return panel()->matches().size() == 2; }));
    panel()->jumpToMatch(1);
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(screen->toolsBarTitle(), QStringLiteral("\u201Cdog\u201D  2/2"));
    // A selection made by hand on a match counts as the current one.
    editor().setSelection(LinearSelection{0, 3});
    EXPECT_TRUE(waitUntil(
        [&] { return screen->toolsBarTitle() == QStringLiteral("\u201Cdog\u201D  1/2"); }));

    // The indicator's own buttons step through the matches and end the session.
    NoteEditorSearchIndicatorTitle* title = screen->searchIndicatorTitle();
    ASSERT_TRUE(title->isVisible());
    EXPECT_EQ(title->keywordText(), QStringLiteral("dog"));
    EXPECT_EQ(title->counterText(), QStringLiteral("1/2"));
    title->nextButton()->click();
    EXPECT_TRUE(waitUntil([&] { return title->counterText() == QStringLiteral("2/2"); }));
    EXPECT_EQ(editor().selection().base, 8);
    title->nextButton()->click(); // wraps
    EXPECT_TRUE(waitUntil([&] { return title->counterText() == QStringLiteral("1/2"); }));
    title->clearButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !title->isVisible(); }));
    EXPECT_TRUE(indicator.state().isEmpty());
    EXPECT_FALSE(screen->toolsBarTitle().contains(QStringLiteral("dog")));
}

} // namespace
