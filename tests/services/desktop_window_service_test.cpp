#include "services/desktop_window_service.h"

#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QVariantMap>

#include <memory>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

const char* const kAllKeys[] = {
    DesktopWindowService::kMaximizedKey, DesktopWindowService::kWidthKey,
    DesktopWindowService::kHeightKey,    DesktopWindowService::kXKey,
    DesktopWindowService::kYKey,
};

void store(const QVariantMap& values) {
    QSettings settings;
    for (auto it = values.begin(); it != values.end(); ++it)
        settings.setValue(it.key(), it.value());
}

QVariant stored(const char* key) {
    return QSettings().value(QLatin1String(key));
}

// Longer than the persist debounce.
constexpr int kPersistWaitMs = DesktopWindowService::kPersistDebounceMs + 200;

// Runs the event loop for `ms` milliseconds.
void pump(int ms) {
    waitUntil([] { return false; }, ms);
}

QCoro::Task<void> markWhenReady(DesktopWindowService& service, bool* ready) {
    co_await service.whenReady();
    *ready = true;
}

class DesktopWindowServiceTest : public ::testing::Test {
protected:
    void SetUp() override { freshWindow(); }

    // A new window on a service that has seen none, with no stored geometry.
    void freshWindow() {
        window.reset();
        container = std::make_unique<ProviderContainer>();
        QSettings settings;
        for (const char* key : kAllKeys)
            settings.remove(QLatin1String(key));
        window = std::make_unique<QMainWindow>();
    }

    void TearDown() override {
        window.reset();
        container.reset();
    }

    DesktopWindowService& service() { return container->read(desktopWindowServiceProvider); }

    void startWindow() {
        runTask(service().bootstrap(window.get()));
        runTask(service().restoreAndShowOnColdStart(window.get()));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QMainWindow> window;
};

TEST_F(DesktopWindowServiceTest, RestoresStoredGeometryWithinLimitsAndOnlyOntoAScreen) {
    // The headless platform has one screen at the origin, a few hundred pixels wide.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    ASSERT_TRUE(screen.contains(QRect(0, 0, 800, 600)) && screen.right() < 2500);
    const QVariant no; // not stored
    const bool x11 = false, wayland = true;
    struct Case {
        const char* name;
        QVariant maximized, width, height, x, y; // as stored
        bool onWayland;
        QSize normalSize;              // as restored on a screen at least that large
        std::optional<QPoint> movedTo; // none: left to the window manager
        bool maximizedAfter = false;
    } cases[] = {
        {"first run", no, no, no, no, no, x11, {1280, 720}, {}, false},
        {"clamped to the limits", no, 20000.0, 300.0, no, no, x11, {10000, 500}, {}, false},
        {"x without y", no, 900.0, 600.0, 40.0, no, x11, {900, 600}, {}, false},
        {"maximized, no size", true, 900.0, no, no, no, x11, {1280, 720}, {}, true},
        {"maximized", true, 900.0, 600.0, 30.0, 20.0, x11, {900, 600}, {{30, 20}}, true},
        {"on the screen", no, 700.0, 550.0, 120.0, 80.0, x11, {700, 550}, {{120, 80}}, false},
        {"corner on the screen", no, 700.0, 550.0, -40.0, 580.0, x11, {700, 550}, {{-40, 580}}},
        {"screen that is gone", no, 700.0, 550.0, 2500.0, 100.0, x11, {700, 550}, {}, false},
        {"corner off the left", no, 700.0, 550.0, -48.0, 100.0, x11, {700, 550}, {}, false},
        {"no placement on Wayland", no, 700.0, 550.0, 120.0, 80.0, wayland, {700, 550}, {}},
        {"unreadable width", no, "wide", 550.0, 120.0, 80.0, x11, {1280, 720}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWindow();
        QSettings settings;
        const std::pair<const char*, QVariant> keys[] = {
            {DesktopWindowService::kMaximizedKey, c.maximized},
            {DesktopWindowService::kWidthKey, c.width},
            {DesktopWindowService::kHeightKey, c.height},
            {DesktopWindowService::kXKey, c.x},
            {DesktopWindowService::kYKey, c.y},
        };
        for (const auto& [key, value] : keys) {
            if (value.isValid())
                settings.setValue(QLatin1String(key), value);
        }
        service().setWindowPlacementSupportedForTesting(!c.onWayland);
        startWindow();

        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->isMaximized(), c.maximizedAfter);
        // Never larger than the screen it opens on.
        const QSize fitted = c.normalSize.boundedTo(screen.size());
        EXPECT_EQ(window->normalGeometry().size(), fitted);
        EXPECT_EQ(window->testAttribute(Qt::WA_Moved), c.movedTo.has_value());
        if (c.movedTo && !c.maximizedAfter)
            EXPECT_EQ(window->pos(), *c.movedTo);
        EXPECT_EQ(window->minimumSize(), QSize(400, 500));
        EXPECT_EQ(window->windowTitle(), "Tulm Note");
        EXPECT_TRUE(service().isReady());
        if (c.maximizedAfter) {
            // Leaving the maximized state returns to the restored normal size.
            window->showNormal();
            QCoreApplication::processEvents();
            EXPECT_EQ(window->size(), fitted);
        }
    }
    // The screen here is smaller than the default size: the first run's window fits it.
    ASSERT_LT(screen.width(), 1280);
}

TEST(DesktopWindowFit, ARestoredWindowFitsTheRoomOfItsScreen) {
    const QSize minimum(400, 500);
    const struct {
        const char* name;
        QSize wanted, room;
        DesktopWindowService::ScreenFit fit;
    } cases[] = {
        {"room to spare", {900, 600}, {1920, 1080}, {{900, 600}, minimum}},
        {"default size on a phone-sized screen", {1280, 720}, {480, 800}, {{480, 720}, minimum}},
        {"taller than the screen", {700, 1400}, {1366, 740}, {{700, 740}, minimum}},
        {"screen smaller than the minimum", {1280, 720}, {360, 480}, {{360, 480}, {360, 480}}},
        {"no screen", {1280, 720}, {}, {{1280, 720}, minimum}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopWindowService::ScreenFit fit =
            DesktopWindowService::fitToScreen(c.wanted, c.room);
        EXPECT_EQ(fit.size, c.fit.size);
        EXPECT_EQ(fit.minimum, c.fit.minimum);
    }
}

TEST_F(DesktopWindowServiceTest, ReadsWhatItStores) {
    startWindow();
    window->resize(640, 520);
    window->move(50, 60);
    QCoreApplication::processEvents();
    runTask(service().persistNow());

    const auto saved = DesktopWindowService::readSavedState();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, (DesktopWindowService::SavedState{false, QPointF(50, 60), QSizeF(640, 520)}));
}

TEST_F(DesktopWindowServiceTest, PersistingAMaximizedWindowStoresOnlyTheFlag) {
    store({{"desktop_window_width_v1", 900.0},
           {"desktop_window_height_v1", 600.0},
           {"desktop_window_x_v1", 30.0},
           {"desktop_window_y_v1", 20.0}});
    startWindow();
    // A normal geometry that was never stored must not leak in while maximized.
    window->resize(700, 550);
    window->move(5, 5);
    window->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isMaximized());
    runTask(service().persistNow());

    EXPECT_EQ(stored(DesktopWindowService::kMaximizedKey).toBool(), true);
    EXPECT_EQ(stored(DesktopWindowService::kWidthKey).toDouble(), 900.0);
    EXPECT_EQ(stored(DesktopWindowService::kHeightKey).toDouble(), 600.0);
    EXPECT_EQ(stored(DesktopWindowService::kXKey).toDouble(), 30.0);
    EXPECT_EQ(stored(DesktopWindowService::kYKey).toDouble(), 20.0);
}

TEST_F(DesktopWindowServiceTest, PersistingOnWaylandStoresNoPosition) {
    service().setWindowPlacementSupportedForTesting(false);
    startWindow();
    window->resize(610, 515);
    QCoreApplication::processEvents();
    runTask(service().persistNow());

    EXPECT_EQ(stored(DesktopWindowService::kMaximizedKey).toBool(), false);
    EXPECT_EQ(stored(DesktopWindowService::kWidthKey).toDouble(), 610.0);
    EXPECT_EQ(stored(DesktopWindowService::kHeightKey).toDouble(), 515.0);
    EXPECT_FALSE(stored(DesktopWindowService::kXKey).isValid());
    EXPECT_FALSE(stored(DesktopWindowService::kYKey).isValid());
}

TEST_F(DesktopWindowServiceTest, BurstOfMovesWritesOnceAfterTheLastOne) {
    startWindow();
    QElapsedTimer sinceLast;
    for (int step = 1; step <= 3; ++step) {
        if (step > 1)
            pump(100);
        window->move(10 * step, 20 * step);
        service().schedulePersist();
        sinceLast.start();
    }
    ASSERT_TRUE(waitUntil([] { return stored(DesktopWindowService::kXKey).isValid(); }));
    // Timers may fire up to 5 % early.
    EXPECT_GE(sinceLast.elapsed(), 380);
    EXPECT_EQ(stored(DesktopWindowService::kXKey).toDouble(), 30.0);
    EXPECT_EQ(stored(DesktopWindowService::kYKey).toDouble(), 60.0);

    QSettings().remove(QLatin1String(DesktopWindowService::kXKey));
    pump(500);
    EXPECT_FALSE(stored(DesktopWindowService::kXKey).isValid()) << "written a second time";
}

TEST_F(DesktopWindowServiceTest, PersistStillPendingWhenItsContainerGoesWritesNothing) {
    startWindow();
    window->move(70, 80);
    service().schedulePersist();
    container.reset();
    pump(kPersistWaitMs);
    EXPECT_FALSE(stored(DesktopWindowService::kXKey).isValid());
}

TEST_F(DesktopWindowServiceTest, WhenReadyCompletesOnceTheWindowIsShown) {
    bool ready = false;
    auto waiter = markWhenReady(service(), &ready);
    pump(20);
    EXPECT_FALSE(ready);

    startWindow();
    EXPECT_TRUE(waitUntil([&ready] { return ready; }));
    // Awaiting again after the fact completes at once.
    runTask(service().whenReady());
    runTask(service().whenReady());
}


TEST_F(DesktopWindowServiceTest, ReadyCallbacksRunOnceShownUnlessTheirContextWent) {
    QObject kept;
    auto dropped = std::make_unique<QObject>();
    int keptCalls = 0;
    int droppedCalls = 0;
    service().onReady(&kept, [&] { ++keptCalls; });
    service().onReady(dropped.get(), [&] { ++droppedCalls; });
    dropped.reset();
    EXPECT_EQ(keptCalls, 0);

    startWindow();
    ASSERT_TRUE(waitUntil([&] { return keptCalls == 1; }));
    // Registered after the window showed: still on a later turn, not inside the call.
    service().onReady(&kept, [&] { ++keptCalls; });
    EXPECT_EQ(keptCalls, 1);
    EXPECT_TRUE(waitUntil([&] { return keptCalls == 2; }));
    EXPECT_EQ(droppedCalls, 0);
}

} // namespace
