/*
 * Checks when the editor side of the preview scroll sync publishes the text offset at the top of
 * its view, and when it stays quiet. The fixture feeds the coordinator through callbacks that read
 * plain fields, so a test changes a field, schedules a publish and then drains the event loop,
 * because publishing is deferred. Counters fed by a callback, by the coordinator's signals and by
 * a listener on the provider show how much work was done. Time comes from a fake clock, which
 * makes the echo window after a scroll driven by the preview exact.
 */
#include "providers/desktop_layout_notifier.h"
#include "providers/preview_scroll_sync_providers.h"
#include "support/test_coro.h"
#include "widgets/editor/note_editor_preview_scroll_sync.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <memory>

using testing_support::runTask;

namespace {

// Stands still unless a test moves it, so an age such as 150 ms is exact however slowly the test
// runs.
class FakeClock final : public PreviewSyncClock {
public:
    qint64 nowMs() const override { return now; }
    qint64 now = 90'000;
};

// Starts in a state that publishes: a window 800 wide, the preview panel open, mounted, laid out,
// and a top offset of 400. A test then takes away what it wants to see blocked.
struct EditorSideSync : ::testing::Test {
    EditorSideSync() {
        // Set before the coordinator exists, so that it cannot have read the real clock already.
        container.overrideWith(previewSyncClockProvider, [this](Ref&) { return clock; });
        window.resize(800, 600);
        runTask(container.read(desktopLayoutProvider).setPreviewOpen(true));
        NoteEditorPreviewScrollSyncCoordinator::Inputs inputs;
        inputs.ref = &container;
        inputs.isMounted = [this] { return mounted; };
        inputs.contextProvider = [this] { return &window; };
        inputs.hasScrollPosition = [this] { return laidOut; };
        inputs.readViewportTopUtf16Offset = [this] {
            ++reads;
            return top;
        };
        coordinator = std::make_unique<NoteEditorPreviewScrollSyncCoordinator>(std::move(inputs));
        QObject::connect(coordinator.get(),
                         &NoteEditorPreviewScrollSyncCoordinator::viewportTopDebounceCancelRequested,
                         [this] { ++debounceCancels; });
        QObject::connect(coordinator.get(),
                         &NoteEditorPreviewScrollSyncCoordinator::viewportTopPublishRequested,
                         [this] { ++publishesNow; });
        container.listen(editorPreviewSyncU16TopProvider, nullptr,
                         [this](const auto&, const auto&) { ++published; });
    }

    // Waits until every deferred step has run.
    void settle() {
        // One pass may queue a further deferred step, so several passes are made.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    ProviderContainer container;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    QWidget window;
    bool mounted = true;
    bool laidOut = true;
    std::optional<int> top = 400;
    int reads = 0;
    int debounceCancels = 0;
    int publishesNow = 0;
    int published = 0;
    // Declared last and so destroyed first, while the container, the window and the fields its
    // callbacks use still exist.
    std::unique_ptr<NoteEditorPreviewScrollSyncCoordinator> coordinator;
};

TEST_F(EditorSideSync, ScrollNotificationsOfOneTurnPublishOnce) {
    for (int i = 0; i < 20; ++i)
        coordinator->schedulePublishEditorPreviewSync();
    settle();
    // One read for twenty requests shows that they are merged before the viewport is asked, not
    // just before the value is stored.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(container.read(editorPreviewSyncU16TopProvider).state(), 400);
}

TEST_F(EditorSideSync, PublishesOnlyWhenSyncingOutsideTheEchoWindowAndLaidOut) {
    struct Case {
        const char* name;
        int width;
        bool panelOpen;
        bool floating;
        std::optional<qint64> droveAgo;
        bool laidOut;
        std::optional<int> top;
        bool publishes;
    };
    const Case cases[] = {
        {"wide with the panel open", 600, true, false, std::nullopt, true, 400, true},
        {"599 wide without a floating preview", 599, true, false, std::nullopt, true, 400, false},
        {"600 wide with the panel closed", 600, false, false, std::nullopt, true, 400, false},
        {"narrow with a floating preview", 320, false, true, std::nullopt, true, 400, true},
        {"150 ms after the preview drove", 800, true, false, 150, true, 400, false},
        {"250 ms after the preview drove", 800, true, false, 250, true, 400, true},
        {"before the first layout", 800, true, false, std::nullopt, false, 400, false},
        {"no rendered line", 800, true, false, std::nullopt, true, std::nullopt, false},
    };
    int offset = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.resize(c.width, 600);
        runTask(container.read(desktopLayoutProvider).setPreviewOpen(c.panelOpen));
        container.read(floatingEditorPreviewActiveProvider).setState(c.floating);
        // The drive time is set back from the clock's 90000: 150 gives 89850 and falls in the echo
        // window, 250 gives 89750 and is past it.
        container.read(previewDroveEditorAtProvider)
            .setState(c.droveAgo ? std::optional<qint64>(clock->now - *c.droveAgo)
                                 : std::nullopt);
        laidOut = c.laidOut;
        // Each case moves on to a new offset, 440 for the first and 480 for the second, so a
        // publish is a real change for the listener and not a repeat of the former value.
        offset += 40;
        top = c.top ? std::optional<int>(offset) : std::nullopt;
        published = 0;
        coordinator->schedulePublishEditorPreviewSync();
        settle();
        EXPECT_EQ(published, c.publishes ? 1 : 0);
    }
}

TEST_F(EditorSideSync, OpeningAPreviewPublishesTheTopOnceEvenInsideTheEchoWindow) {
    coordinator->listenToPreview([] { return nullptr; });
    // 10 ms ago is well inside the echo window that blocks the 150 ms case above, yet opening a
    // preview must still publish.
    container.read(previewDroveEditorAtProvider).setState(clock->now - 10);
    container.read(previewPanelOpenedTickProvider).notifyOpened();
    // The cancel has to be signalled at once, before the event loop runs; the publish is counted
    // after settle().
    EXPECT_EQ(debounceCancels, 1);
    settle();
    EXPECT_EQ(publishesNow, 1);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(container.read(editorPreviewSyncU16TopProvider).state(), 400);
}

TEST_F(EditorSideSync, ViewportEdgesArePublishedOnlyWhileSyncing) {
    coordinator->publishViewport(0, true, false);
    ASSERT_TRUE(container.read(editorViewportSyncPayloadProvider).state());
    EXPECT_EQ(container.read(editorViewportSyncPayloadProvider).state()->revision, 1);
    runTask(container.read(desktopLayoutProvider).setPreviewOpen(false));
    coordinator->publishViewport(0, true, false);
    // A revision still at 1 shows that the second call left the payload untouched.
    EXPECT_EQ(container.read(editorViewportSyncPayloadProvider).state()->revision, 1);
}

TEST_F(EditorSideSync, NothingIsPublishedAfterDispose) {
    coordinator->schedulePublishEditorPreviewSync();
    // The request is already queued when dispose() comes, so the deferred step has to end without
    // publishing.
    coordinator->dispose();
    settle();
    EXPECT_EQ(published, 0);
}

} // namespace
