#include "widgets/app/desktop_window_lifecycle.h"

#include "platform/app_error.h"
#include "platform/app_exit.h"
#include "platform/completer.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/desktop_window_service.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>

#include <functional>
#include <memory>
#include <vector>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

QVariant stored(const char* key) {
    return QSettings().value(QLatin1String(key));
}

void pump(int ms) {
    waitUntil([] { return false; }, ms);
}

// Sends the platform's request to quit; true when it was held back.
bool sendQuitRequest() {
    QEvent quit(QEvent::Quit);
    const bool handled = QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    return handled && !quit.isAccepted();
}

class DesktopWindowLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<ProviderContainer>();
        QSettings settings;
        for (const char* key : {DesktopWindowService::kMaximizedKey,
                                DesktopWindowService::kWidthKey, DesktopWindowService::kHeightKey,
                                DesktopWindowService::kXKey, DesktopWindowService::kYKey})
            settings.remove(QLatin1String(key));
        exits.clear();
        editorSaves = 0;
        holdEditorSave = false;
        editorSaveFails = false;
        editorSaveRelease = Completer<bool>();
        setAppExitHandlerForTesting([this](int code) { exits.push_back(code); });
        hookId = editorPersistence().setPersistHook([this] { return editorSave(); });
    }

    void TearDown() override {
        setAppExitHandlerForTesting(nullptr);
        window.reset();
        container.reset();
    }

    DesktopEditorExitPersistence& editorPersistence() {
        return container->read(desktopEditorExitPersistenceProvider);
    }
    DesktopWindowService& windowService() { return container->read(desktopWindowServiceProvider); }

    void start(const QVariantMap& storedKeys = {}) {
        QSettings settings;
        for (auto it = storedKeys.begin(); it != storedKeys.end(); ++it)
            settings.setValue(it.key(), it.value());
        window = std::make_unique<QMainWindow>();
        runTask(windowService().bootstrap(window.get()));
        runTask(windowService().restoreAndShowOnColdStart(window.get()));
        content = new QLabel(QStringLiteral("root"));
        lifecycle = new DesktopWindowLifecycle(*container, window.get(), content);
        window->setCentralWidget(lifecycle);
        QCoreApplication::processEvents();
    }

    QCoro::Task<void> editorSave() {
        ++editorSaves;
        if (holdEditorSave) {
            const Completer<bool> release = editorSaveRelease;
            co_await release.future();
        }
        if (editorSaveFails)
            throw StateError(QStringLiteral("disk full"));
    }

    bool exitRequested() const { return !exits.empty(); }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QMainWindow> window;
    QWidget* content = nullptr;
    DesktopWindowLifecycle* lifecycle = nullptr;
    std::vector<int> exits;
    quint64 hookId = 0;
    int editorSaves = 0;
    bool holdEditorSave = false;
    bool editorSaveFails = false;
    Completer<bool> editorSaveRelease;
};

TEST_F(DesktopWindowLifecycleTest, WrapsTheApplicationRoot) {
    start();
    EXPECT_EQ(lifecycle->content(), content);
    EXPECT_EQ(content->parentWidget(), lifecycle);
    EXPECT_TRUE(content->isVisible());
}

TEST_F(DesktopWindowLifecycleTest, WindowChangesAreStoredAfterTheDebounce) {
    struct Case {
        const char* name;
        std::function<void(QMainWindow&)> change;
        const char* key;
        QVariant expected;
    } cases[] = {
        {"move", [](QMainWindow& w) { w.move(150, 160); }, DesktopWindowService::kXKey, 150.0},
        {"resize", [](QMainWindow& w) { w.resize(640, 530); }, DesktopWindowService::kWidthKey,
         640.0},
        {"maximize", [](QMainWindow& w) { w.showMaximized(); }, DesktopWindowService::kMaximizedKey,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start();
        c.change(*window);
        EXPECT_TRUE(waitUntil([&c] { return stored(c.key) == c.expected; }))
            << stored(c.key).toString().toStdString();
    }
}

TEST_F(DesktopWindowLifecycleTest, ClosingTwiceSavesOnceThenClosesAndExits) {
    holdEditorSave = true;
    start();
    window->resize(620, 540);
    window->move(70, 80);
    QCoreApplication::processEvents();

    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->close());
    pump(50);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(editorSaves, 1);
    EXPECT_FALSE(exitRequested());
    // The geometry is written after the editors.
    EXPECT_FALSE(stored(DesktopWindowService::kMaximizedKey).isValid());

    editorSaveRelease.complete(true);
    ASSERT_TRUE(waitUntil([this] { return exitRequested(); }));
    pump(20);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(editorSaves, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stored(DesktopWindowService::kMaximizedKey).toBool(), false);
    EXPECT_EQ(stored(DesktopWindowService::kWidthKey).toDouble(), 620.0);
    EXPECT_EQ(stored(DesktopWindowService::kHeightKey).toDouble(), 540.0);
    EXPECT_EQ(stored(DesktopWindowService::kXKey).toDouble(), 70.0);
    EXPECT_EQ(stored(DesktopWindowService::kYKey).toDouble(), 80.0);
}

TEST_F(DesktopWindowLifecycleTest, CloseAndQuitTogetherBothWaitForTheOneSave) {
    for (const bool quitFirst : {false, true}) {
        SCOPED_TRACE(quitFirst ? "quit, then close" : "close, then quit");
        TearDown();
        SetUp();
        holdEditorSave = true;
        start();

        if (quitFirst)
            EXPECT_TRUE(sendQuitRequest());
        EXPECT_FALSE(window->close());
        if (!quitFirst)
            EXPECT_TRUE(sendQuitRequest());
        pump(50);
        EXPECT_FALSE(exitRequested()) << "ended before the editors were saved";
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(editorSaves, 1);

        editorSaveRelease.complete(true);
        ASSERT_TRUE(waitUntil([this] { return exitRequested(); }));
        pump(20);
        EXPECT_EQ(exits, std::vector<int>{0});
        EXPECT_EQ(editorSaves, 1);
        EXPECT_TRUE(stored(DesktopWindowService::kMaximizedKey).isValid());
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(DesktopWindowLifecycleTest, QuitAloneSavesThenExitsOnce) {
    start();
    EXPECT_TRUE(sendQuitRequest());
    EXPECT_TRUE(sendQuitRequest());
    ASSERT_TRUE(waitUntil([this] { return exitRequested(); }));
    pump(20);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(editorSaves, 1);
    EXPECT_EQ(stored(DesktopWindowService::kWidthKey).toDouble(), 1280.0);
}

TEST_F(DesktopWindowLifecycleTest, ClosingAMaximizedWindowKeepsTheStoredNormalGeometry) {
    start({{DesktopWindowService::kWidthKey, 900.0},
           {DesktopWindowService::kHeightKey, 600.0},
           {DesktopWindowService::kXKey, 30.0},
           {DesktopWindowService::kYKey, 20.0}});
    window->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isMaximized());

    window->close();
    ASSERT_TRUE(waitUntil([this] { return exitRequested(); }));
    EXPECT_EQ(stored(DesktopWindowService::kMaximizedKey).toBool(), true);
    EXPECT_EQ(stored(DesktopWindowService::kWidthKey).toDouble(), 900.0);
    EXPECT_EQ(stored(DesktopWindowService::kHeightKey).toDouble(), 600.0);
    EXPECT_EQ(stored(DesktopWindowService::kXKey).toDouble(), 30.0);
    EXPECT_EQ(stored(DesktopWindowService::kYKey).toDouble(), 20.0);
}

TEST_F(DesktopWindowLifecycleTest, SaveThatFinishesAtOnceStillClosesTheWindow) {
    // Neither case waits for anything, so the real close happens right after the held-back one.
    for (const bool editorOpen : {false, true}) {
        SCOPED_TRACE(editorOpen ? "editor save fails" : "no editor open");
        TearDown();
        SetUp();
        if (editorOpen)
            editorSaveFails = true;
        else
            editorPersistence().clearPersistHook(hookId);
        start();
        window->close();
        ASSERT_TRUE(waitUntil([this] { return exitRequested(); }));
        EXPECT_EQ(editorSaves, editorOpen ? 1 : 0);
        EXPECT_EQ(stored(DesktopWindowService::kWidthKey).toDouble(), 1280.0);
        EXPECT_FALSE(window->isVisible());
    }
}

} // namespace
