/*
 * Tests the frame the editor screen puts around a note: tools bar, split areas, side sheets and
 * command palette. Tests set shared providers, such as the desktop layout, the opened note id and
 * the toggle counters, and then look at what the screen makes of them at a given window width.
 * Panels sit inline where they fit and open as sheets where they do not, and a narrow window
 * ignores the toggles. The palette tests push the screen onto a Navigator of their own, through
 * which open dialogs can be counted.
 */
#include "widgets/editor/note_editor_screen.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/note_editor_actions.h"
#include "providers/desktop_layout_notifier.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "providers/open_note_test_support.h"
#include "providers/opened_note_id_notifier.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/split_view/split_area.h"
#include "widgets/common/split_view/split_view.h"
#include "widgets/common/split_view/split_view_controller.h"
#include "widgets/common/left_side_sheet.h"
#include "widgets/editor/palette/note_editor_palette_attachment.h"
#include "widgets/common/command_palette/command_palette_overlay.h"
#include "widgets/editor/palette/note_editor_palette_host.h"
#include "widgets/editor/assets/insert_image_dialog.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_font_size_dialog.h"
#include "widgets/editor/note_editor_content.h"
#include "widgets/editor/note_editor_save_button.h"
#include "widgets/editor/palette/note_editor_command_palette_delegate.h"
#include "widgets/editor/palette/note_editor_desktop_formatting_toolbar.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/command_palette/command_palette_registry.h"

#include "platform/navigator.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QSet>
#include <QSettings>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;
using Body = NoteEditorScreen::Body;
using Sheet = NoteEditorScreen::SheetKind;

// Holds one harness and at most one screen for a test. The tests that need a Navigator leave
// screen empty and host their own.
class NoteEditorScreenFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
    }
    // The log is shared and its observer may refer to a test's local variables, so it is taken off
    // before the widgets go. The screen then goes before the harness, whose container it works on.
    void TearDown() override {
        appLog().setObserver({});
        screen.reset();
        harness.reset();
    }

    ProviderContainer& container() { return *harness->container; }
    DesktopLayoutNotifier& layout() { return container().read(desktopLayoutProvider); }
    // Makes a new screen of the given width and lets the first events run. The new screen is
    // constructed before the assignment deletes the former one, so on a repeated call both exist
    // for a moment on the same container.
    NoteEditorScreen& build(int width, NoteEditorScreen::Options options = {}) {
        screen = std::make_unique<NoteEditorScreen>(container(), std::move(options));
        screen->resize(width, 700);
        screen->show();
        spin(10);
        return *screen;
    }
    // Keeps the same screen, unlike build(), so a test can see what survives a change of width.
    void resizeTo(int width) {
        screen->resize(width, 700);
        spin(10);
    }
    QStringList areaIds() { return screen->splitController()->ids(); }
    // Saves the text as a new note and leaves it loaded. The id is taken without a check, so the
    // text must be one that a save stores.
    QString storedNote(const QString& text) {
        runTask(harness->editor().startBlankNoteSession());
        harness->editor().updateContent(text);
        runTask(harness->editor().saveNow());
        return *harness->state().noteDetailId;
    }
    // Bumps the request counter the screen listens to instead of clicking a button, so it also
    // works where no tools bar is shown. A kind other than properties counts as preview.
    void toggle(Sheet kind) {
        auto& counter = container().read(kind == Sheet::properties
                                              ? desktopPropertiesToggleRequestProvider
                                              : desktopPreviewToggleRequestProvider);
        counter.bump();
        spin(20);
    }
    // True once a sheet exists and has slid in completely. A missing sheet counts as not settled,
    // which makes this fit for polling.
    bool sheetSettled() {
        LeftSideSheet* sheet = screen->activeSheetWidget();
        return sheet && sheet->progress() >= 1.0;
    }

    std::unique_ptr<OpenNoteHarness> harness;
    std::unique_ptr<NoteEditorScreen> screen;
};

TEST_F(NoteEditorScreenFrameTest, SixHundredPixelsBringTheToolsBarAndTheEmptyBody) {
    struct Case {
        int width;
        bool wide;
    };
    // 599 and 600 lie on either side of the limit. No note is opened, so the body stays empty at
    // each of the widths.
    for (const Case c : {Case{599, false}, Case{600, true}, Case{1200, true}}) {
        build(c.width);
        EXPECT_EQ(screen->isWide(), c.wide) << c.width;
        EXPECT_EQ(screen->toolsBar()->isVisible(), c.wide) << c.width;
        EXPECT_EQ(screen->body(), Body::empty) << c.width;
    }
}

TEST_F(NoteEditorScreenFrameTest, PropertiesAreaFollowsTheLayoutAndKeepsItsLimits) {
    // The layout is set before the screen is built, so the first frame already has to take it
    // over.
    runTask(layout().setPropertiesOpen(true));
    runTask(layout().setPropertiesWidth(500)); // stored clamped to 420
    build(1300);
    ASSERT_EQ(areaIds(), (QStringList{NoteEditorScreen::kMainAreaId,
                                      NoteEditorScreen::kPropertiesAreaId}));
    SplitArea* main = screen->splitController()->areaById(NoteEditorScreen::kMainAreaId);
    SplitArea* properties =
        screen->splitController()->areaById(NoteEditorScreen::kPropertiesAreaId);
    EXPECT_EQ(main->min(), 450);
    // The main area takes the room that is left, while the properties area has a size of its own
    // between 200 and 420.
    EXPECT_EQ(main->flex(), 1.0);
    EXPECT_EQ(properties->min(), 200);
    EXPECT_EQ(properties->max(), 420.0);
    EXPECT_EQ(properties->size(), 420.0);

    // Too narrow to fit it inline: the main area alone; wider again: back with its width.
    resizeTo(800);
    // The main area's minimum of 450 and the stored 420 add up to 870, which 800 cannot hold and
    // 1000 can.
    EXPECT_EQ(areaIds(), QStringList{NoteEditorScreen::kMainAreaId});
    resizeTo(1000);
    ASSERT_EQ(areaIds().size(), 2);
    EXPECT_EQ(screen->splitController()->areaById(NoteEditorScreen::kPropertiesAreaId)->size(),
              420.0);

    // A dragged size survives a change that keeps the same areas.
    screen->splitController()->areaById(NoteEditorScreen::kPropertiesAreaId)->setSize(300);
    // A new preview width gives the frame a reason to refresh, but the areas stay the same, so the
    // dragged 300 must not fall back to the stored 420.
    runTask(layout().setPreviewWidth(400));
    EXPECT_EQ(screen->splitController()->areaById(NoteEditorScreen::kPropertiesAreaId)->size(),
              300.0);

    // Closed in the layout: gone.
    runTask(layout().setPropertiesOpen(false));
    EXPECT_EQ(areaIds(), QStringList{NoteEditorScreen::kMainAreaId});
}

TEST_F(NoteEditorScreenFrameTest, DividerDragEndStoresThePropertiesWidthOnlyWhenItReallyChanged) {
    runTask(layout().setPropertiesOpen(true));
    runTask(layout().setPropertiesWidth(300));
    build(1300);
    SplitArea* properties =
        screen->splitController()->areaById(NoteEditorScreen::kPropertiesAreaId);
    ASSERT_TRUE(properties);
    struct Case {
        double dragged;
        double stored;
    };
    // The cases run in order on one area. With 300 stored, a drag to 300.3 is too small a change
    // to store, 310 is stored as it is, and 150 ends as the minimum of 200.
    for (const Case c : {Case{300.3, 300}, Case{310, 310}, Case{150, 200}}) {
        properties->setSize(c.dragged);
        // Setting the size changes just the area; the end of a drag is what makes the screen store
        // it. Index 0 is the one divider between the two areas.
        emit screen->splitView()->dividerDragEnded(0);
        EXPECT_TRUE(waitUntil([&] { return layout().state().propertiesWidth == c.stored; }))
            << c.dragged << " stored " << layout().state().propertiesWidth;
    }
}

TEST_F(NoteEditorScreenFrameTest, FailedLoadIsToastedOncePerNoteWithinThreeSeconds) {
    struct Step {
        const char* noteId;
        qint64 atMs;
        bool toasted;
    };
    // The three seconds run from the last toast shown, not from the last failure: after 100000,
    // 102999 is 2999 ms on and stays quiet, while 103000 is exactly 3000 and shows. The toast for
    // "b" ends the quiet time of "a", so "a" shows again at 104000, just 1000 ms after its own
    // last toast, and is quiet again 100 ms later.
    const Step steps[] = {
        {"a", 100000, true},  {"a", 101000, false}, {"a", 102999, false},
        {"a", 103000, true},  {"b", 103500, true},  {"a", 104000, true},
        {"a", 104100, false},
    };
    NoteLoadFailureToasts toasts;
    for (const Step& step : steps)
        EXPECT_EQ(toasts.shouldShow(step.noteId, step.atMs), step.toasted)
            << step.noteId << " at " << step.atMs;
}

TEST_F(NoteEditorScreenFrameTest, FailedLoadWithNothingOpenBeforeStartsABlankNoteOnlyWhenWide) {
    QStringList toasts;
    // Toasts are counted by their log lines, so the observer has to be in place before the load is
    // tried.
    appLog().setObserver([&](LogLevel, const QString& line) {
        if (line.contains(QStringLiteral("Failed to load note")))
            toasts << line;
    });
    build(1000);
    // No note with this id is stored, so the load fails.
    container().read(openedNoteIdProvider).setState(QStringLiteral("missing-wide"));
    // The blank session is marked as explicit and the body goes from empty to the editor, which
    // leaves the user a place to write.
    ASSERT_TRUE(waitUntil([&] {
        return container().read(noteEditorExplicitBlankSessionProvider).state() &&
               screen->body() == Body::editor;
    }));
    // The failed id has to be dropped, or the provider would go on naming a note that cannot be
    // loaded.
    EXPECT_FALSE(container().read(openedNoteIdProvider).state().has_value());
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(NoteEditorScreenFrameTest, LayoutHandoffBeforeTheContentExistsBecomesALocalRestoreRequest) {
    build(1000);
    auto& tick = container().read(layoutHandoffRestoreTickProvider);
    tick.bump(); // no opened note: nothing to restore
    EXPECT_FALSE(screen->effectiveUiRestoreRequest());

    // The blanks around the id are there to be trimmed; the request below names plain "n1".
    container().read(openedNoteIdProvider).setState(QStringLiteral("  n1 "));
    tick.bump();
    ASSERT_TRUE(screen->effectiveUiRestoreRequest());
    // The generation is 1 although the counter was bumped twice, since the bump without an opened
    // note made no request.
    EXPECT_EQ(*screen->effectiveUiRestoreRequest(),
              (EditorUiRestoreRequest{QStringLiteral("n1"), QStringLiteral("layout_handoff"), 1,
                                      std::nullopt}));
    tick.bump();
    // The note and the reason are the same as before, so the generation is what tells a repeated
    // handoff from the one already made.
    EXPECT_EQ(screen->effectiveUiRestoreRequest()->generation, 2);

    // A host's own request wins.
    const EditorUiRestoreRequest hosts{QStringLiteral("n2"), QStringLiteral("open_note"), 7, {}};
    screen->setUiRestoreRequest(hosts);
    EXPECT_EQ(screen->effectiveUiRestoreRequest(), hosts);
}

TEST_F(NoteEditorScreenFrameTest, TogglesOpenInlineWhereThePanelFitsAndAsASheetElsewhere) {
    runTask(layout().setPropertiesOpen(false));
    runTask(layout().setPreviewOpen(false));
    build(1300);
    // Wide enough: the preview opens in the layout, no sheet.
    toggle(Sheet::preview);
    EXPECT_TRUE(waitUntil([&] { return layout().state().isPreviewOpen; }));
    EXPECT_FALSE(screen->activeSheet());
    // Open in the layout: the toggle closes it, also when the window is now too narrow.
    resizeTo(900);
    toggle(Sheet::preview);
    EXPECT_TRUE(waitUntil([&] { return !layout().state().isPreviewOpen; }));

    // Too narrow: a sheet from the right edge, min(W - 32, 524) wide.
    toggle(Sheet::properties);
    // The panel's position is checked below, so the wait lasts until the sheet has slid in
    // completely.
    ASSERT_TRUE(waitUntil([&] { return sheetSettled(); }));
    EXPECT_EQ(screen->activeSheet(), Sheet::properties);
    // The sheet is entered as the open modal surface, so that another surface can take over from
    // it.
    EXPECT_EQ(container().read(appModalLayerCoordinatorProvider).state().openSurface,
              AppModalSurfaceId::propertiesSheet);
    LeftSideSheet* sheet = screen->activeSheetWidget();
    // 900 - 32 is 868, so the cap of 524 applies.
    EXPECT_EQ(sheet->panelWidth(), 524);
    // QRect::right() is the last pixel inside the rectangle, 899 on a screen 900 wide, hence the
    // minus one.
    EXPECT_EQ(sheet->panel()->geometry().right(), screen->width() - 1);
    // A sheet is a passing view, so opening one must leave the layout's own flag alone.
    EXPECT_FALSE(layout().state().isPropertiesOpen);

    // The other kind replaces it.
    toggle(Sheet::preview);
    // The kind and the progress are tested together, because right after the toggle the former
    // sheet may still be there, fully open.
    ASSERT_TRUE(waitUntil([&] { return screen->activeSheet() == Sheet::preview && sheetSettled(); }));
    EXPECT_FALSE(layout().state().isPreviewOpen);

    // The same kind closes it and changes no layout flag.
    toggle(Sheet::preview);
    ASSERT_TRUE(waitUntil([&] { return !screen->activeSheet(); }));
    EXPECT_FALSE(layout().state().isPreviewOpen);
    EXPECT_FALSE(layout().state().isPropertiesOpen);
    // The surface has to be given back as well, or the coordinator would still count the closed
    // sheet as open.
    EXPECT_FALSE(container().read(appModalLayerCoordinatorProvider).state().openSurface);
}

TEST_F(NoteEditorScreenFrameTest, NarrowWindowIgnoresTheToggles) {
    runTask(layout().setPropertiesOpen(false));
    build(500);
    toggle(Sheet::properties);
    toggle(Sheet::preview);
    // Gives a late effect of the two bumps time to show before its absence is checked.
    spin(50);
    EXPECT_FALSE(screen->activeSheet());
    EXPECT_FALSE(layout().state().isPropertiesOpen);
    EXPECT_FALSE(layout().state().isPreviewOpen);
    // Wide again: the next bump counts.
    resizeTo(900);
    // At 900 the panel does not fit inline, so the toggle brings it as a sheet.
    toggle(Sheet::properties);
    EXPECT_TRUE(waitUntil([&] { return screen->activeSheet() == Sheet::properties; }));
}

TEST_F(NoteEditorScreenFrameTest, SheetClosesWhenTheWidthChangesOrAnotherSurfaceTakesOver) {
    runTask(layout().setPropertiesOpen(false));
    build(900);
    // The closers run one after another on the same screen, each against a newly opened sheet, so
    // each way of closing must also leave the screen able to open the next one.
    const std::vector<std::pair<const char*, std::function<void()>>> closers = {
        {"width change", [&] {
             resizeTo(901); // the first change only records the width
             resizeTo(902);
         }},
        {"another surface opens", [&] {
             // The coroutine passed for the other surface ends at once, so the coordinator has
             // nothing to wait for on its behalf.
             fireAndForget(container().read(appModalLayerCoordinatorProvider)
                               .requestOpen(AppModalSurfaceId::navigationSheet,
                                            []() -> QCoro::Task<void> { co_return; }),
                           QStringLiteral("test surface"));
         }},
        {"dismiss counter", [&] {
             container().read(dismissEditorAdaptiveSheetProvider).trigger();
         }},
    };
    for (const auto& [name, close] : closers) {
        toggle(Sheet::properties);
        // Waits for the full slide-in, so that the close is not mixed up with a sheet that is
        // still opening.
        ASSERT_TRUE(waitUntil([&] { return sheetSettled(); })) << name;
        close();
        EXPECT_TRUE(waitUntil([&] { return !screen->activeSheet(); })) << name;
        // Lets the closing run out, so that the next toggle opens a new sheet and does not meet
        // the old one.
        spin(20);
    }
}

// The screen's palette part is the editor content's: the controller makes it and disposes it
// before the editor's commands go, and the screen's accessors keep answering.
TEST_F(NoteEditorScreenFrameTest, ThePalettePartBelongsToTheEditorContent) {
    // A local Navigator ends with the test body, before TearDown drops the harness whose container
    // the page uses.
    Navigator root;
    root.resize(1000, 700);
    auto* hosted = new NoteEditorScreen(container(), NoteEditorScreen::Options{});
    root.push(hosted);
    root.show();
    spin(10);
    NoteEditorPaletteAttachment& palette = hosted->palette();
    // The cast brings the attachment to the interface type that the content hands out, so both
    // sides compare the same base object.
    ASSERT_EQ(hosted->content()->commandPaletteDelegate(),
              static_cast<NoteEditorCommandPalettePart*>(&palette));
    ASSERT_TRUE(waitUntil([&] { return palette.delegate().activeSlotId().has_value(); }));
    auto& registry = container().read(commandPaletteRegistryProvider);
    // The active slot and the registered entries are separate steps, so each has its own wait.
    EXPECT_TRUE(waitUntil([&] {
        return registry.state().sourceOrder.contains(
            CommandPaletteRegistryNotifier::kEditorBuiltinSource);
    }));

    // The content's palette toggle and the screen's open the same palette.
    hosted->content()->toggleCommandPalette();
    ASSERT_TRUE(waitUntil([&] { return hosted->isCommandPaletteOpen(); }));
    hosted->toggleCommandPalette();
    ASSERT_TRUE(waitUntil([&] { return !hosted->isCommandPaletteOpen(); }));
    // The part's formatting toolbar sits in the content's slot above the text.
    ASSERT_NE(palette.toolbar(), nullptr);
    EXPECT_TRUE(hosted->content()->isAncestorOf(palette.toolbar()));

    // Disposing the content disposes the part: slot and entries go, nothing holds the
    // editor's commands, and the screen's palette calls do nothing.
    hosted->content()->dispose();
    // These are read without a wait: dispose() itself has to let go of the palette host and the
    // toolbar before it returns.
    EXPECT_TRUE(palette.isDisposed());
    EXPECT_EQ(palette.paletteHost(), nullptr);
    EXPECT_EQ(palette.toolbar(), nullptr);
    // Withdrawing the commands and the entries may take further turns of the event loop. A false
    // from dispatch() shows that no editor takes the command any more.
    EXPECT_TRUE(waitUntil([&] {
        return !container().read(activeEditorCommandSurfaceProvider).dispatch(
                   CommandExecuteRequest{QStringLiteral("editor.cmd.bold"), {}}) &&
               !registry.state().sourceOrder.contains(
                   CommandPaletteRegistryNotifier::kEditorBuiltinSource);
    }));
    // A toggle after the disposal must also not leave the palette marked as opening, which the
    // last check covers.
    hosted->toggleCommandPalette();
    spin(20);
    EXPECT_FALSE(hosted->isCommandPaletteOpen());
    EXPECT_FALSE(hosted->isCommandPaletteOpening());
}

// The screen going while its palette is open takes the palette with it.
TEST_F(NoteEditorScreenFrameTest, AScreenClosedWithItsPaletteOpenClosesThePalette) {
    Navigator root;
    root.resize(1000, 700);
    QPointer<NoteEditorScreen> hosted = new NoteEditorScreen(container(), NoteEditorScreen::Options{});
    root.push(hosted);
    root.show();
    spin(10);
    hosted->toggleCommandPalette();
    ASSERT_TRUE(waitUntil([&] { return hosted->isCommandPaletteOpen(); }));
    // The palette counts as a dialog of the Navigator, which outlives the screen, so its end has
    // to be checked there.
    ASSERT_EQ(root.dialogCount(), 1);
    // The screen is deleted while it is still the pushed page, so no pop comes first that could
    // close the palette.
    delete hosted.data();
    EXPECT_TRUE(waitUntil([&] { return root.dialogCount() == 0; }));
    spin(20);
    // The commands must be gone too, or the shared command surface would still lead to a deleted
    // editor.
    EXPECT_FALSE(container().read(activeEditorCommandSurfaceProvider)
                     .dispatch(CommandExecuteRequest{QStringLiteral("editor.cmd.bold"), {}}));
}

TEST_F(NoteEditorScreenFrameTest, PaletteOpensOnceForQuickTogglesAndClosesForAnotherSurface) {
    Navigator root;
    root.resize(1000, 700);
    auto* hosted = new NoteEditorScreen(container(), NoteEditorScreen::Options{});
    root.push(hosted);
    root.show();
    spin(10);
    // Addresses of the overlays seen, kept for telling them apart and not for access.
    QSet<const void*> overlays;
    auto overlay = [&]() -> const void* { return hosted->palette().paletteHost()->overlay(); };

    // A second toggle while the first is still opening is ignored.
    hosted->toggleCommandPalette();
    hosted->toggleCommandPalette();
    ASSERT_TRUE(waitUntil([&] { return hosted->isCommandPaletteOpen(); }));
    spin(20);
    overlays.insert(overlay());
    // One dialog after two calls shows that the second neither opened another palette nor closed
    // the first.
    EXPECT_EQ(root.dialogCount(), 1);

    hosted->toggleCommandPalette();
    // The palette's own state and the Navigator's dialog count are awaited together, since one may
    // change before the other.
    ASSERT_TRUE(waitUntil(
        [&] { return !hosted->isCommandPaletteOpen() && root.dialogCount() == 0; }));
    // Opening is a state of its own and has to be over too, as a toggle during it is ignored.
    EXPECT_TRUE(waitUntil([&] { return !hosted->isCommandPaletteOpening(); }));

    // Another surface takes over: the palette goes, the page under it stays.
    hosted->paletteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return hosted->isCommandPaletteOpen(); }));
    overlays.insert(overlay());
    fireAndForget(container().read(appModalLayerCoordinatorProvider)
                      .requestOpen(AppModalSurfaceId::navigationSheet,
                                   []() -> QCoro::Task<void> { co_return; }),
                  QStringLiteral("test surface"));
    ASSERT_TRUE(waitUntil(
        [&] { return !hosted->isCommandPaletteOpen() && root.dialogCount() == 0; }));
    spin(20);
    EXPECT_EQ(root.topWidget(), hosted);
    // Two openings gave two overlays, so the second made a new one and did not show the first
    // again.
    EXPECT_EQ(overlays.size(), 2);
}

TEST_F(NoteEditorScreenFrameTest, APropertiesPanelOutOfTheLayoutShowsNowhere) {
    // What a start restores: the properties closed, the preview open, a note reopened.
    const QString id = storedNote(QStringLiteral("Groceries\n- milk"));
    runTask(layout().setPropertiesOpen(false));
    runTask(layout().setPreviewOpen(true));
    build(1300);
    container().read(openedNoteIdProvider).setState(id);
    ASSERT_TRUE(waitUntil([&] { return screen->body() == Body::editor; }));
    spin(20);
    // findChild() also finds hidden widgets, so the panel is there to be tested even while its
    // area is not in the layout.
    auto* panel = screen->findChild<QWidget*>(QStringLiteral("editorPropertiesPanel"));
    ASSERT_NE(panel, nullptr);
    // Nothing of the screen but the bar's own widgets covers the tools bar.
    auto coveringTheBar = [&] {
        QStringList covering;
        // The rectangles are compared in the screen's coordinates, since the widgets have
        // different parents.
        const QRect bar(screen->toolsBar()->mapTo(screen.get(), QPoint()),
                        screen->toolsBar()->size());
        for (QWidget* w : screen->findChildren<QWidget*>()) {
            // The bar's ancestors always contain it and its children belong on it, so both are
            // passed over. Hidden widgets keep a geometry but cover nothing.
            if (!w->isVisibleTo(screen.get()) || w == screen->toolsBar() ||
                screen->toolsBar()->isAncestorOf(w) || w->isAncestorOf(screen->toolsBar()))
                continue;
            if (QRect(w->mapTo(screen.get(), QPoint()), w->size()).intersects(bar))
                covering << w->objectName() + QLatin1Char('/') + w->metaObject()->className();
        }
        return covering;
    };
    EXPECT_FALSE(panel->isVisibleTo(screen.get()));
    EXPECT_TRUE(coveringTheBar().isEmpty()) << coveringTheBar().join(", ").toStdString();
    EXPECT_EQ(screen->toolsBarTitle(), QStringLiteral("Edit Note"));

    // Opened and closed again, the panel goes back out of sight with its area.
    runTask(layout().setPropertiesOpen(true));
    spin(20);
    // Proves that the panel really came into view, so the checks after closing are not met by a
    // panel that never appeared.
    ASSERT_TRUE(areaIds().contains(NoteEditorScreen::kPropertiesAreaId));
    EXPECT_TRUE(panel->isVisibleTo(screen.get()));
    runTask(layout().setPropertiesOpen(false));
    spin(20);
    EXPECT_FALSE(panel->isVisibleTo(screen.get()));
    EXPECT_TRUE(coveringTheBar().isEmpty()) << coveringTheBar().join(", ").toStdString();
}

TEST_F(NoteEditorScreenFrameTest, ToolsBarTitleNamesANewNoteAnEditedNoteOrADeletedOne) {
    build(1000);
    runTask(harness->editor().startBlankNoteSession());
    EXPECT_EQ(screen->toolsBarTitle(), QStringLiteral("New Note"));

    harness->editor().updateContent(QStringLiteral("Groceries\n- milk"));
    runTask(harness->editor().saveNow());
    ASSERT_TRUE(waitUntil([&] { return screen->toolsBarTitle() == QStringLiteral("Edit Note"); }))
        << screen->toolsBarTitle().toStdString();
    // A blank note started over the stored one (Ctrl+N) is new again.
    const QString trashed = *harness->state().noteDetailId;
    // The id was taken just before, because a blank session leaves no loaded note to read it from.
    runTask(harness->editor().startBlankNoteSession());
    EXPECT_EQ(screen->toolsBarTitle(), QStringLiteral("New Note"));
    // Setting the id makes the screen load the stored note, and the title follows when that is
    // done, hence the wait.
    container().read(openedNoteIdProvider).setState(trashed);
    ASSERT_TRUE(waitUntil([&] { return screen->toolsBarTitle() == QStringLiteral("Edit Note"); }));

    // Another note takes the editor before the delete, so the title below comes from opening a
    // trashed note and not from deleting the loaded one.
    storedNote(QStringLiteral("other"));
    runTask(container().read(noteEditorActionsProvider).deleteAndUnlink(trashed, false));
    container().read(openedNoteIdProvider).setState(trashed);
    EXPECT_TRUE(waitUntil(
        [&] { return screen->toolsBarTitle() == QStringLiteral("Note deleted"); }))
        << screen->toolsBarTitle().toStdString();
}

TEST_F(NoteEditorScreenFrameTest, ToolsBarActionsReadSaveThenPropertiesPreviewAndPalette) {
    build(1000);
    const QString id = storedNote(QStringLiteral("Trip"));
    container().read(openedNoteIdProvider).setState(id);
    ASSERT_TRUE(waitUntil([&] { return screen->body() == Body::editor; }));
    // The save button is hidden for a blank note, and a hidden widget has no dependable place in
    // the bar to compare.
    ASSERT_TRUE(waitUntil([&] { return screen->saveButton()->isVisible(); }));
    const QList<QWidget*> order = {screen->saveButton(), screen->propertiesButton(),
                                   screen->previewButton(), screen->paletteButton()};
    for (int i = 1; i < order.size(); ++i) {
        // Positions are mapped to the bar because the buttons need not share a parent. Comparing
        // neighbours is enough: if each stands left of the next, the whole order holds.
        EXPECT_LT(order[i - 1]->mapTo(screen->toolsBar(), QPoint(0, 0)).x(),
                  order[i]->mapTo(screen->toolsBar(), QPoint(0, 0)).x())
            << order[i - 1]->objectName().toStdString() << " before "
            << order[i]->objectName().toStdString();
    }
}

} // namespace
