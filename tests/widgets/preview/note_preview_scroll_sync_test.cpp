#include "providers/preview_scroll_sync_providers.h"
#include "support/test_coro.h"
#include "widgets/preview/note_preview_scroll_sync.h"
#include "widgets/preview/fake_preview_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using testing_support::runTask;

namespace {

class FakeClock final : public PreviewSyncClock {
public:
    qint64 nowMs() const override { return now; }
    qint64 now = 50'000;
};

struct PreviewSideSync : ::testing::Test {
    PreviewSideSync() {
        container.overrideWith(previewSyncClockProvider, [this](Ref&) { return clock; });
        NotePreviewScrollSync::Inputs inputs;
        inputs.ref = &container;
        inputs.page = &page;
        inputs.enabled = [this] { return enabled; };
        inputs.editorText = [this] { return editorText; };
        inputs.liveUpdatePending = [this] { return liveUpdatePending; };
        inputs.pageLoaded = [this] { return pageLoaded; };
        sync = std::make_unique<NotePreviewScrollSync>(std::move(inputs));
        sync->listenToEditor();
        container.listen(previewToEditorScrollNotifierProvider, nullptr,
                         [this](const auto&, const auto& next) { requests.append(*next); });
    }

    QStringList scripts() const { return page.fakeController.scripts; }
    void driveEditorAt(qint64 elapsedBeforeNow) {
        container.read(previewDroveEditorAtProvider).setState(clock->now - elapsedBeforeNow);
    }

    ProviderContainer container;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakePreviewPage page;
    bool enabled = true;
    bool liveUpdatePending = false;
    bool pageLoaded = true;
    QString editorText = QStringLiteral("one\ntwo\nthree\nfour\n");
    QList<PreviewToEditorScrollEvent> requests;
    std::unique_ptr<NotePreviewScrollSync> sync;
};

const QString kTop120 =
    QStringLiteral("window.quodoSetPreviewScrollFromSourceU16 && "
                   "window.quodoSetPreviewScrollFromSourceU16(120)");
const QString kEdgeTop =
    QStringLiteral("window.syncPreviewScrollEdge && window.syncPreviewScrollEdge(\"top\")");

TEST_F(PreviewSideSync, EditorTopOffsetReachesThePageOutsideItsEchoWindow) {
    struct Case {
        const char* name;
        std::optional<qint64> droveAgo;
        bool enabled;
        bool applied;
    };
    const Case cases[] = {
        {"never driven", std::nullopt, true, true},
        {"driven 119 ms ago", 119, true, false},
        {"driven 120 ms ago", 120, true, true},
        {"sync off", std::nullopt, false, false},
    };
    int offset = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.fakeController.scripts.clear();
        container.read(previewDroveEditorAtProvider).setState(std::nullopt);
        if (c.droveAgo)
            driveEditorAt(*c.droveAgo);
        enabled = c.enabled;
        offset += 20;
        container.read(editorPreviewSyncU16TopProvider).setUtf16Top(offset);
        const QString expected = QStringLiteral("window.quodoSetPreviewScrollFromSourceU16 && "
                                                "window.quodoSetPreviewScrollFromSourceU16(%1)")
                                     .arg(offset);
        EXPECT_EQ(scripts(), c.applied ? QStringList{expected} : QStringList{});
    }
}

TEST_F(PreviewSideSync, EdgesAndAnchorsReachThePageOutsideTheirLongerEchoWindow) {
    struct Case {
        const char* name;
        qint64 droveAgo;
        EditorViewportSyncPayload payload;
        QString expected; // empty: nothing
    };
    const Case cases[] = {
        {"top edge", 10'000, {0, true, false, 0}, kEdgeTop},
        {"bottom edge", 10'000,
         {14, false, true, 0},
         QStringLiteral(
             "window.syncPreviewScrollEdge && window.syncPreviewScrollEdge(\"bottom\")")},
        {"top edge 399 ms after driving", 399, {0, true, false, 0}, {}},
        {"top edge 400 ms after driving", 400, {0, true, false, 0}, kEdgeTop},
        {"source anchor with its line", 10'000,
         {8, false, false, 0},
         QStringLiteral("window.syncPreviewScrollToSource && "
                        "window.syncPreviewScrollToSource({\"u16\":8,\"line\":3})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.fakeController.scripts.clear();
        driveEditorAt(c.droveAgo);
        sync->pushEditorViewportAnchorToPreview(c.payload);
        EXPECT_EQ(scripts(), c.expected.isEmpty() ? QStringList{} : QStringList{c.expected});
    }
}

TEST_F(PreviewSideSync, EditorAtAnEdgeSendsTheEdgeInsteadOfItsOffset) {
    auto& payload = container.read(editorViewportSyncPayloadProvider);
    payload.applyViewportOffset(0, true, false);
    container.read(editorPreviewSyncU16TopProvider).setUtf16Top(0);
    EXPECT_EQ(scripts(), QStringList{kEdgeTop});
}

// The editor leaving an edge in one step (its saved position restored when a note opens, a
// jump): the offsets it published while its last report was still the edge were held back, so
// the report that it left the edge brings the page there.
TEST_F(PreviewSideSync, EditorLeavingAnEdgeInOneStepTakesThePageAlong) {
    struct Case {
        const char* name;
        EditorViewportSyncPayload from;
        QStringList edgeScript;
    };
    const Case cases[] = {
        {"from the top", {0, true, false, 0}, {kEdgeTop}},
        {"from the bottom",
         {400, false, true, 0},
         {QStringLiteral(
             "window.syncPreviewScrollEdge && window.syncPreviewScrollEdge(\"bottom\")")}},
    };
    auto& payload = container.read(editorViewportSyncPayloadProvider);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.fakeController.scripts.clear();
        payload.applyViewportOffset(c.from.topOffset, c.from.atTop, c.from.atBottom);
        EXPECT_EQ(scripts(), c.edgeScript);
        page.fakeController.scripts.clear();
        // The view jumps: its offset comes at the end of the frame, the report a moment later.
        container.read(editorPreviewSyncU16TopProvider).setUtf16Top(120);
        EXPECT_TRUE(scripts().isEmpty()) << "held back for the edge";
        payload.applyViewportOffset(120, false, false);
        EXPECT_EQ(scripts(), QStringList{kTop120});
        container.read(editorPreviewSyncU16TopProvider).setUtf16Top(200);
    }

    // Away from the edges every offset went to the page already: a report adds nothing.
    page.fakeController.scripts.clear();
    container.read(editorPreviewSyncU16TopProvider).setUtf16Top(160);
    payload.applyViewportOffset(160, false, false);
    EXPECT_EQ(scripts(), QStringList{QStringLiteral("window.quodoSetPreviewScrollFromSourceU16 && "
                                                    "window.quodoSetPreviewScrollFromSourceU16(160)")});
}

// A position that reaches the page while an edit still waits for its render (a long text
// pasted, another note opened) was placed on the old text: the page goes there again once the
// new text is in, and only then.
TEST_F(PreviewSideSync, APositionThatCameBeforeItsTextIsPlacedAgainAfterTheRender) {
    struct Case {
        const char* name;
        std::function<void()> move;
        QStringList placed;
    };
    auto& payload = container.read(editorViewportSyncPayloadProvider);
    auto& top = container.read(editorPreviewSyncU16TopProvider);
    const QString bottom =
        QStringLiteral("window.syncPreviewScrollEdge && window.syncPreviewScrollEdge(\"bottom\")");
    const Case cases[] = {
        {"an offset", [&] { top.setUtf16Top(120); }, {kTop120}},
        {"the bottom edge", [&] { payload.applyViewportOffset(400, false, true); }, {bottom}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        payload.applyViewportOffset(0, false, false);
        top.setUtf16Top(0);
        page.fakeController.scripts.clear();
        liveUpdatePending = true;
        c.move();
        EXPECT_EQ(scripts(), c.placed);
        // A render with another edit behind it leaves the place to that edit's render.
        runTask(sync->afterRender());
        EXPECT_EQ(scripts(), c.placed);
        liveUpdatePending = false;
        runTask(sync->afterRender());
        EXPECT_EQ(scripts(), c.placed + c.placed);
        // Once placed on its text, later renders leave the page where the reader keeps it.
        runTask(sync->afterRender());
        EXPECT_EQ(scripts(), c.placed + c.placed);
    }
}

TEST_F(PreviewSideSync, PageScrollReportsBecomeEditorRequests) {
    struct Case {
        const char* name;
        const char* handler;
        QVariantList args;
        std::optional<int> utf16;
        std::optional<PreviewSyncEdge> edge;
    };
    const auto object = [](std::initializer_list<std::pair<QString, QVariant>> fields) {
        QVariantMap m;
        for (const auto& [k, v] : fields)
            m.insert(k, v);
        return QVariantList{m};
    };
    const Case cases[] = {
        {"knot", "knot", object({{"u16", 42.7}}), 42, std::nullopt},
        {"knot without u16", "knot", object({{"line", 2}}), std::nullopt, std::nullopt},
        {"knot not an object", "knot", {QVariant(12)}, std::nullopt, std::nullopt},
        {"empty knot call", "knot", {}, std::nullopt, std::nullopt},
        {"anchor top", "anchor", object({{"edge", "top"}}), std::nullopt, PreviewSyncEdge::top},
        {"anchor bottom", "anchor", object({{"edge", "bottom"}}), std::nullopt,
         PreviewSyncEdge::bottom},
        {"anchor u16 wins over line", "anchor", object({{"u16", 5}, {"line", 3}}), 5,
         std::nullopt},
        {"anchor line 1", "anchor", object({{"line", 1}}), 0, std::nullopt},
        {"anchor line 3", "anchor", object({{"line", 3}}), 8, std::nullopt},
        {"anchor line past the end", "anchor", object({{"line", 99}}), 19, std::nullopt},
        {"anchor unknown edge, no position", "anchor", object({{"edge", "middle"}}),
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        container.read(previewDroveEditorAtProvider).setState(std::nullopt);
        if (QByteArray(c.handler) == "knot")
            sync->handleScrollKnot(c.args);
        else
            sync->handleScrollAnchor(c.args);
        const bool expected = c.utf16 || c.edge;
        ASSERT_EQ(requests.size(), expected ? 1 : 0);
        // Every request marks the moment the preview drove the editor; nothing else does.
        EXPECT_EQ(container.read(previewDroveEditorAtProvider).state().has_value(), expected);
        if (expected) {
            EXPECT_EQ(requests[0].utf16, c.utf16);
            EXPECT_EQ(requests[0].edge, c.edge);
        }
    }
}

TEST_F(PreviewSideSync, GoToTopMovesTheEditorOnlyWhenAttachedAndSyncing) {
    sync->goToTop(true);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].edge, PreviewSyncEdge::top);
    EXPECT_EQ(scripts(), QStringList{kEdgeTop});
    EXPECT_TRUE(container.read(previewDroveEditorAtProvider).state());

    // A route page only scrolls itself.
    requests.clear();
    page.fakeController.scripts.clear();
    sync->goToTop(false);
    EXPECT_TRUE(requests.isEmpty());
    ASSERT_EQ(scripts().size(), 1);
    EXPECT_TRUE(scripts()[0].contains("window.scrollTo({top:0"));
}

TEST_F(PreviewSideSync, InitialSyncWaitsForARenderedShellThenPlacesThePage) {
    container.read(editorPreviewSyncU16TopProvider).setUtf16Top(8);
    page.fakeController.scripts.clear();
    bool rendered = false;
    page.answer = [&](const QString& body) {
        return body.contains("preview-root") ? QVariant(rendered) : QVariant();
    };
    const int tickBefore = container.read(previewPanelOpenedTickProvider).state();

    // Nothing pending: nothing happens.
    runTask(sync->runPendingEditorScrollSyncToPreview());
    EXPECT_TRUE(page.asyncCalls.isEmpty());

    // A page still loading has no script interface yet (asking it failed on every open): it
    // is not asked, and its load completion finds the mark.
    sync->markPending();
    pageLoaded = false;
    runTask(sync->runPendingEditorScrollSyncToPreview());
    EXPECT_TRUE(page.asyncCalls.isEmpty());
    EXPECT_TRUE(sync->pending());
    pageLoaded = true;

    // An empty shell keeps the mark for the next render.
    sync->markPending();
    runTask(sync->runPendingEditorScrollSyncToPreview());
    EXPECT_TRUE(sync->pending());
    EXPECT_EQ(container.read(previewPanelOpenedTickProvider).state(), tickBefore + 1);
    EXPECT_TRUE(scripts().isEmpty());

    // A running live-update timer ends in this step itself.
    liveUpdatePending = true;
    page.asyncCalls.clear();
    runTask(sync->runPendingEditorScrollSyncToPreview());
    EXPECT_TRUE(page.asyncCalls.isEmpty());
    liveUpdatePending = false;

    rendered = true;
    runTask(sync->runPendingEditorScrollSyncToPreview());
    EXPECT_FALSE(sync->pending());
    EXPECT_EQ(scripts(), QStringList{QStringLiteral("window.syncPreviewScrollToSource && "
                                                    "window.syncPreviewScrollToSource("
                                                    "{\"u16\":8,\"line\":3})")});
}

} // namespace
