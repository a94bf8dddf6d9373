/*
 * Drives the modal layer coordinator with fake surfaces and checks which surface it records, who
 * gets closed and which sheet counters move. A request to open goes out on the modal bus first;
 * surfaces it does not name close and report back, and then the new surface is recorded and its
 * opening function runs until that surface closes. Surfaces write to one shared log, so the order
 * of these steps can be compared as text. Much of this is asynchronous: a test has to let events
 * run, through waitUntil or runTask, before it looks at the outcome.
 */
#include "providers/app_modal_layer_coordinator.h"

#include "platform/app_error.h"
#include "platform/completer.h"
#include "platform/logger.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>
#include <memory>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

using Id = AppModalSurfaceId;

// A surface as its owners build them: it listens on the modal bus with its own id, closes
// itself when a request names another surface (or none), and reports its end.
class FakeSurface : public QObject {
public:
    FakeSurface(ProviderContainer& container, Id id, QStringList& log)
        : m_container(container), m_id(id), m_log(log) {
        container.read(appModalLayerEventBusProvider)
            .bus()
            .on<ModalDismissRequest>(this, [this](const ModalDismissRequest& request) {
                // A request that names this surface is for its own opening and must not close it.
                // The first check keeps surfaces that are not shown out of the log.
                if (!m_open || request.openingSurface == m_id)
                    return;
                m_log << QStringLiteral("close ") + toString(m_id);
                close();
            });
    }

    // The opening function: shows the surface and waits until it has closed.
    AppModalLayerCoordinator::OpenFunction opener() {
        return [this]() -> QCoro::Task<void> {
            // Logs what the coordinator has recorded at the moment of the call, which shows that
            // the surface is recorded before its opening function runs.
            m_log << QStringLiteral("open ") + toString(m_id) + QStringLiteral(" recorded=") +
                         recorded();
            m_open = true;
            // A new completer for each opening, because the previous one may already be completed
            // and would end the wait below at once.
            m_closed = Completer<bool>();
            co_await m_closed.future();
        };
    }

    void close() {
        if (!m_open)
            return;
        // Cleared before the report, so that a call coming back into close() stops at the check
        // above and the completer is completed only once.
        m_open = false;
        // Reported while the opening function is still waiting, so the coordinator knows of the
        // end before that function resumes.
        m_container.read(appModalLayerCoordinatorProvider).notifyClosed(m_id);
        m_closed.complete(true);
    }

    bool isOpen() const { return m_open; }

private:
    QString recorded() const {
        const auto& open = m_container.read(appModalLayerCoordinatorProvider).state().openSurface;
        return open ? toString(*open) : QStringLiteral("none");
    }

    // The container and the log belong to the fixture and surfaces are locals of a test, so both
    // references stay valid for a surface's whole life.
    ProviderContainer& m_container;
    Id m_id;
    QStringList& m_log;
    bool m_open = false;
    Completer<bool> m_closed;
};

class ModalLayerTest : public ::testing::Test {
protected:
    AppModalLayerCoordinator& coordinator() {
        return container.read(appModalLayerCoordinatorProvider);
    }
    std::optional<Id> openSurface() { return coordinator().state().openSurface; }
    int navigationCounter() {
        return container.read(dismissNavigationAdaptiveSheetProvider).state();
    }
    int editorCounter() { return container.read(dismissEditorAdaptiveSheetProvider).state(); }

    // Starts requestOpen without waiting for the surface to close; returns its result slot.
    std::shared_ptr<std::optional<bool>> open(FakeSurface& surface, Id id) {
        // Empty while the request runs, then its result. The task shares ownership, so a caller
        // may drop the slot before the request ends.
        auto result = std::make_shared<std::optional<bool>>();
        // Captures nothing on purpose of lifetime: parameters are copied into the coroutine's
        // frame, while captures would go with this lambda when open() returns. The coordinator is
        // passed by reference and has to outlive the task.
        auto task = [](AppModalLayerCoordinator& c, Id id, AppModalLayerCoordinator::OpenFunction f,
                       std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            auto request = c.requestOpen(id, f);
            *out = co_await request;
        };
        // The returned task is dropped. A QCoro task starts at the call and keeps running without
        // its Task object.
        task(coordinator(), id, surface.opener(), result);
        return result;
    }

    ProviderContainer container;
    QStringList log;
};

TEST_F(ModalLayerTest, OpeningAnotherSurfaceClosesTheOpenOneFirst) {
    FakeSurface palette(container, Id::commandPalette, log);
    FakeSurface settings(container, Id::desktopSettings, log);

    auto first = open(palette, Id::commandPalette);
    ASSERT_TRUE(waitUntil([&] { return palette.isOpen(); }));
    EXPECT_EQ(openSurface(), Id::commandPalette);

    auto second = open(settings, Id::desktopSettings);
    ASSERT_TRUE(waitUntil([&] { return settings.isOpen(); }));
    EXPECT_FALSE(palette.isOpen());
    // The palette heard the request naming the settings dialog and closed before the settings
    // dialog was recorded and shown.
    EXPECT_EQ(log, QStringList({"open AppModalSurfaceId.commandPalette recorded="
                                "AppModalSurfaceId.commandPalette",
                                "close AppModalSurfaceId.commandPalette",
                                "open AppModalSurfaceId.desktopSettings recorded="
                                "AppModalSurfaceId.desktopSettings"}));
    EXPECT_TRUE(waitUntil([&] { return first->has_value(); }));
    EXPECT_EQ(*first, true); // its opening function completed normally
    // The settings surface is still showing, so its request has not ended.
    EXPECT_FALSE(second->has_value());

    settings.close();
    EXPECT_TRUE(waitUntil([&] { return second->has_value(); }));
    EXPECT_EQ(*second, true);
    EXPECT_EQ(openSurface(), std::nullopt);
}

TEST_F(ModalLayerTest, RequestingTheOpenSurfaceAgainClosesIt) {
    FakeSurface palette(container, Id::commandPalette, log);
    auto first = open(palette, Id::commandPalette);
    ASSERT_TRUE(waitUntil([&] { return palette.isOpen(); }));

    bool calledAgain = false;
    // The second request acts as a toggle: it closes the surface, returns false and leaves its own
    // opening function uncalled.
    const bool again =
        runTask(coordinator().requestOpen(Id::commandPalette, [&]() -> QCoro::Task<void> {
            calledAgain = true;
            co_return;
        }));
    EXPECT_FALSE(again);
    EXPECT_FALSE(calledAgain);
    // Nothing here calls close() directly, so the palette closed through the bus, by a request
    // that did not name it as the surface to open.
    EXPECT_FALSE(palette.isOpen());
    EXPECT_EQ(openSurface(), std::nullopt);
    // The first request ends with its surface, not with the test.
    EXPECT_TRUE(waitUntil([&] { return first->has_value(); }));
}

TEST_F(ModalLayerTest, FailingOpenerIsLoggedAndRecordedClosed) {
    QStringList errors;
    appLog().setObserver([&](LogLevel level, const QString& line) {
        if (level == LogLevel::Error)
            errors << line;
    });
    const bool opened = runTask(coordinator().requestOpen(Id::spaceEdit, []() -> QCoro::Task<void> {
        throw StateError("boom");
        // Not reached, but it makes the lambda a coroutine, so the exception travels in the task
        // to whoever awaits it instead of leaving the call itself.
        co_return;
    }));
    // The observer captures the local list, and this fixture has no TearDown that would remove it.
    appLog().setObserver({});
    EXPECT_FALSE(opened);
    EXPECT_EQ(openSurface(), std::nullopt);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(
        errors[0].startsWith("opening the modal surface failed: AppModalSurfaceId.spaceEdit"));
}

TEST_F(ModalLayerTest, LateCloseReportOfAnOlderSurfaceKeepsTheNewerOne) {
    FakeSurface settings(container, Id::desktopSettings, log);
    auto request = open(settings, Id::desktopSettings);
    ASSERT_TRUE(waitUntil([&] { return settings.isOpen(); }));
    // The id does not match the recorded surface, so the report must not clear the record.
    coordinator().notifyClosed(Id::commandPalette);
    EXPECT_EQ(openSurface(), Id::desktopSettings);
    settings.close();
    EXPECT_TRUE(waitUntil([&] { return request->has_value(); }));
}

TEST_F(ModalLayerTest, SheetCountersFollowWhatOpensAndCloses) {
    // The last two fields are how far each counter must move. Opening a sheet bumps the counter of
    // the other side, and opening the settings dialog bumps both. Dismissing a sheet bumps its own
    // side, and dismissing the dialog bumps neither.
    struct Case {
        const char* what;
        Id id;
        bool dismissInstead;
        int navigation;
        int editor;
    };
    const Case cases[] = {
        {"open navigation sheet", Id::navigationSheet, false, 0, 1},
        {"open properties sheet", Id::propertiesSheet, false, 1, 0},
        {"open preview sheet", Id::previewSheet, false, 1, 0},
        {"open settings dialog", Id::desktopSettings, false, 1, 1},
        {"dismiss navigation sheet", Id::navigationSheet, true, 1, 0},
        {"dismiss preview sheet", Id::previewSheet, true, 0, 1},
        {"dismiss settings dialog", Id::desktopSettings, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters run on across the cases, so only differences are compared. After the four
        // openings navigation has grown by 3 and editor by 2, yet the fifth case expects just 1
        // and 0.
        const int navigation = navigationCounter();
        const int editor = editorCounter();
        if (c.dismissInstead) {
            runTask(coordinator().dismiss(c.id));
        } else {
            runTask(coordinator().requestOpen(c.id, []() -> QCoro::Task<void> { co_return; }));
            // Reports the end as a surface would, so the next case does not start with this one
            // recorded as open.
            coordinator().notifyClosed(c.id);
        }
        EXPECT_EQ(navigationCounter() - navigation, c.navigation);
        EXPECT_EQ(editorCounter() - editor, c.editor);
    }
}

TEST_F(ModalLayerTest, DismissAllClosesEveryListenerAndBumpsBothCounters) {
    FakeSurface palette(container, Id::commandPalette, log);
    open(palette, Id::commandPalette);
    ASSERT_TRUE(waitUntil([&] { return palette.isOpen(); }));
    const int navigation = navigationCounter();
    const int editor = editorCounter();
    runTask(coordinator().dismissAll());
    EXPECT_FALSE(palette.isOpen());
    EXPECT_EQ(openSurface(), std::nullopt);
    EXPECT_EQ(navigationCounter(), navigation + 1);
    EXPECT_EQ(editorCounter(), editor + 1);

    runTask(coordinator().dismissAll()); // nothing open: still broadcasts and bumps
    EXPECT_EQ(navigationCounter(), navigation + 2);
}

TEST_F(ModalLayerTest, SecondDismissWhileOneRunsReturnsAtOnce) {
    const int navigation = navigationCounter();
    bool firstDone = false;
    // Captures by reference, so the lambda and both locals must live until the coroutine has
    // finished. The last waitUntil makes sure of that.
    auto body = [&]() -> QCoro::Task<void> {
        co_await coordinator().dismiss(Id::navigationSheet);
        firstDone = true;
    };
    auto first = body();
    runTask(coordinator().dismiss(Id::navigationSheet)); // the first is awaiting its broadcast
    EXPECT_FALSE(firstDone);
    // Still unchanged: the counter moves only after the broadcast that the first call is waiting
    // for.
    EXPECT_EQ(navigationCounter(), navigation);
    EXPECT_TRUE(waitUntil([&] { return firstDone; }));
    // Two calls, one bump: the second returned without doing the work again.
    EXPECT_EQ(navigationCounter(), navigation + 1);
}

} // namespace
