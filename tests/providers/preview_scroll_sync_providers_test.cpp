/*
 * Verifies the scroll link between an editor and its preview in both directions. Editor positions
 * go out through holders that hold back repeats, while scroll requests from the preview are passed
 * on even when they are identical. When the preview drives the editor the moment is recorded, and
 * later checks compare it with the clock to mute the echo that would travel back. The fixture puts
 * a fake clock into the container so that these time windows can be stepped through without
 * waiting. The conversion between text offsets and line numbers works on plain strings and needs
 * no container.
 */
#include "providers/desktop_layout_notifier.h"
#include "providers/preview_scroll_sync_providers.h"

#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <optional>

namespace {

// Time stands still until a test assigns `now`, so both sides of a window's end, such as 199 and
// 200 ms, can be hit exactly.
class FakeClock final : public PreviewSyncClock {
public:
    qint64 nowMs() const override { return now; }
    qint64 now = 10'000;
};

struct SyncHolders : ::testing::Test {
    SyncHolders() {
        container.overrideWith(previewSyncClockProvider, [this](Ref&) { return clock; });
    }
    ProviderContainer container;
    // Shared with the container, so setting clock->now in a test changes the time that the sync
    // code reads.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

// An offset halfway between two multiples goes up: 4098 becomes 4100 and 6 becomes 8, while 4097
// falls back to 4096. After 4098 has published 4100, the offsets 4099 and 4101 round to the same
// value and notify nobody.
TEST_F(SyncHolders, TopOffsetIsPublishedAsTheNearestMultipleOfFourAndOnlyWhenItChanges) {
    struct Case {
        int offset;
        std::optional<int> state;
        bool told;
    };
    // One sequence: each step sees the state the step before left.
    const Case steps[] = {
        {4097, 4096, true}, {4098, 4100, true}, {4099, 4100, false}, {4101, 4100, false},
        {2, 4, true},       {1, 0, true},       {0, 0, false},       {6, 8, true},
    };
    auto& top = container.read(editorPreviewSyncU16TopProvider);
    int told = 0;
    container.listen(editorPreviewSyncU16TopProvider, nullptr,
                     [&](const auto&, const auto&) { ++told; });
    int expectedTold = 0;
    for (const Case& c : steps) {
        SCOPED_TRACE(c.offset);
        top.setUtf16Top(c.offset);
        // A bool adds 1 or 0, which makes this the running total to hold against `told`.
        expectedTold += c.told;
        EXPECT_EQ(top.state(), c.state);
        EXPECT_EQ(told, expectedTold);
    }
}

// The revision goes up by one with each publication. It is what tells two payloads for the same
// edge apart: offset 0 at the top is published as revision 3 and then as 4, whereas the repeated
// offset 100 stays at revision 1.
TEST_F(SyncHolders, ViewportPayloadRepeatsOnlyAtTheEdges) {
    struct Case {
        int offset;
        bool atTop, atBottom;
        int revision; // after the call
    };
    const Case steps[] = {
        {100, false, false, 1}, {100, false, false, 1}, // same position: not again
        {120, false, false, 2}, {0, true, false, 3},    // the top edge always publishes
        {0, true, false, 4},    {900, false, true, 5},  // and so does the bottom
        {900, false, true, 6},  {900, false, false, 7}, // leaving the edge is a change
    };
    auto& payload = container.read(editorViewportSyncPayloadProvider);
    for (const Case& c : steps) {
        SCOPED_TRACE(c.offset);
        payload.applyViewportOffset(c.offset, c.atTop, c.atBottom);
        // Has to be an ASSERT, since the next check dereferences the optional.
        ASSERT_TRUE(payload.state());
        EXPECT_EQ(*payload.state(),
                  (EditorViewportSyncPayload{c.offset, c.atTop, c.atBottom, c.revision}));
    }
}

TEST_F(SyncHolders, RepeatedScrollRequestsEachReachTheEditor) {
    auto& requests = container.read(previewToEditorScrollNotifierProvider);
    QList<PreviewToEditorScrollEvent> heard;
    container.listen(previewToEditorScrollNotifierProvider, nullptr,
                     [&](const auto&, const auto& next) { heard.append(*next); });
    requests.requestUtf16(40);
    requests.requestUtf16(40);
    requests.requestEdge(PreviewSyncEdge::bottom);
    requests.requestEdge(PreviewSyncEdge::bottom);
    // Stops the test before heard[3] is read from a list that is too short.
    ASSERT_EQ(heard.size(), 4);
    // Index 1 is the repeat of the first request. An event carries either an offset or an edge,
    // with the other field left empty.
    EXPECT_EQ(heard[1].utf16, 40);
    EXPECT_FALSE(heard[1].edge);
    EXPECT_EQ(heard[3].edge, PreviewSyncEdge::bottom);
    EXPECT_FALSE(heard[3].utf16);
}

TEST_F(SyncHolders, OpenedTickReturnsTheValueBeforeTheBump) {
    auto& tick = container.read(previewPanelOpenedTickProvider);
    EXPECT_EQ(tick.notifyOpened(), 0);
    EXPECT_EQ(tick.notifyOpened(), 1);
    EXPECT_EQ(tick.state(), 2);
}

// The end of a window is exclusive: with kEditorPublishMs an echo is muted at 199 ms and let
// through at 200. The other two windows behave alike at 119 and 120 ms, and at 399 and 400 ms.
TEST_F(SyncHolders, EchoWindowsCountFromTheLastTimeThePreviewDroveTheEditor) {
    struct Case {
        qint64 elapsed;
        qint64 window;
        bool muted;
    };
    const Case cases[] = {
        {0, PreviewSyncEchoWindows::kEditorPublishMs, true},
        {150, PreviewSyncEchoWindows::kEditorPublishMs, true},
        {199, PreviewSyncEchoWindows::kEditorPublishMs, true},
        {200, PreviewSyncEchoWindows::kEditorPublishMs, false},
        {250, PreviewSyncEchoWindows::kEditorPublishMs, false},
        {119, PreviewSyncEchoWindows::kPreviewApplyOffsetMs, true},
        {120, PreviewSyncEchoWindows::kPreviewApplyOffsetMs, false},
        {399, PreviewSyncEchoWindows::kPreviewApplyAnchorMs, true},
        {400, PreviewSyncEchoWindows::kPreviewApplyAnchorMs, false},
    };
    // Never driven: nothing is muted.
    EXPECT_FALSE(PreviewScrollSync::previewDroveEditorWithin(container, 400));
    PreviewScrollSync::markPreviewDroveEditor(container);
    // Each case is measured from this one mark, because asking whether the preview drove the
    // editor does not renew it.
    const qint64 drove = clock->now;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        clock->now = drove + c.elapsed;
        EXPECT_EQ(PreviewScrollSync::previewDroveEditorWithin(container, c.window), c.muted);
    }
}

// For a docked panel the width decides: 599 is too narrow and 600 is enough, provided the panel is
// open. A floating preview needs neither, so a width of 320 with the panel closed still syncs.
TEST_F(SyncHolders, SyncIsOnForAFloatingPreviewOrAWideWindowWithThePanelOpen) {
    struct Case {
        const char* name;
        bool floating;
        bool panelOpen;
        double width;
        bool enabled;
    };
    const Case cases[] = {
        {"narrow, panel still marked open", false, true, 599, false},
        {"wide, panel closed", false, false, 600, false},
        {"wide, panel open", false, true, 600, true},
        {"narrow, floating", true, false, 320, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.read(floatingEditorPreviewActiveProvider).setState(c.floating);
        // Both flags are set in every case, since the container keeps them from one case to the
        // next. Opening the panel is a task and has to finish before the check reads the layout.
        testing_support::runTask(container.read(desktopLayoutProvider).setPreviewOpen(c.panelOpen));
        EXPECT_EQ(PreviewScrollSync::isEditorAttachedPreviewScrollSyncEnabled(container, c.width),
                  c.enabled);
    }
}

TEST(PreviewSourceLines, LinesAndOffsetsConvertAtLineFeedsOnly) {
    const QString text = QStringLiteral("ab\ncd\r\nef\n");
    struct OffsetCase {
        int offset;
        int line;
    };
    const OffsetCase toLine[] = {{-5, 1}, {0, 1}, {2, 1}, {3, 2}, {6, 2},
                                 {7, 3},  {9, 3}, {10, 4}, {99, 4}};
    for (const OffsetCase& c : toLine) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(PreviewScrollSync::logicalLine1FromUtf16Offset(text, c.offset), c.line);
    }
    struct LineCase {
        int line;
        int offset;
    };
    // "\r" is an ordinary character: line 3 starts after the "\n" of "\r\n".
    const LineCase toOffset[] = {{-1, 0}, {0, 0}, {1, 0}, {2, 3}, {3, 7}, {4, 10}, {5, 10}, {50, 10}};
    for (const LineCase& c : toOffset) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(PreviewScrollSync::utf16OffsetForLogicalLine1(text, c.line), c.offset);
    }
    const QString oneLine = QStringLiteral("no line feed here");
    for (int offset : {0, 5, int(oneLine.size())})
        EXPECT_EQ(PreviewScrollSync::logicalLine1FromUtf16Offset(oneLine, offset), 1);
    EXPECT_EQ(PreviewScrollSync::utf16OffsetForLogicalLine1(oneLine, 2), oneLine.size());
}

} // namespace
