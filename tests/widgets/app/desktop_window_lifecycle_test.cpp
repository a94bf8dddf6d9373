#include "widgets/app/desktop_window_lifecycle.h"
#include "widgets/common/modal/modal_confirm.h"

#include "platform/app_error.h"
#include "platform/app_exit.h"
#include "platform/completer.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/desktop_window_service.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "providers/command_palette/command_palette_bus.h"
#include "services/command_shortcuts/command_shortcuts_repository.h"
#include "widgets/command_palette/app_command_palette_lifecycle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// The width a first start gives the window here: the default, as far as the screen has room.
double firstStartWidth() {
    return std::min(DesktopWindowService::kDefaultWidth,
                    QGuiApplication::primaryScreen()->availableGeometry().width());
}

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
    EXPECT_EQ(stored(DesktopWindowService::kWidthKey).toDouble(), firstStartWidth());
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
    // Nothing to wait for, so the real close happens right after the held-back one.
    editorPersistence().clearPersistHook(hookId);
    start();
    window->close();
    ASSERT_TRUE(waitUntil([this] { return exitRequested(); }));
    EXPECT_EQ(editorSaves, 0);
    EXPECT_EQ(stored(DesktopWindowService::kWidthKey).toDouble(), firstStartWidth());
    EXPECT_FALSE(window->isVisible());
}

// An editor that could not save: the close or quit asks before the changes are lost. Staying
// keeps the window, and the next request saves again; quitting anyway ends the application.
TEST_F(DesktopWindowLifecycleTest, AFailedSaveAsksBeforeTheQuitLosesTheChanges) {
    const auto confirmPage = [this]() -> ModalConfirmPage* {
        for (QWidget* card : window->findChildren<QWidget*>(QStringLiteral("unsavedOnQuitConfirm")))
            if (auto* page = card->findChild<ModalConfirmPage*>(); page && page->isVisible())
                return page;
        return nullptr;
    };
    for (const bool byQuitRequest : {false, true}) {
        SCOPED_TRACE(byQuitRequest ? "quit request" : "window closed");
        TearDown();
        SetUp();
        editorSaveFails = true;
        start();
        const auto request = [&] {
            if (byQuitRequest)
                sendQuitRequest();
            else
                window->close();
        };

        request();
        ASSERT_TRUE(waitUntil([&] { return confirmPage() != nullptr; }));
        EXPECT_EQ(editorSaves, 1);
        // The geometry is stored all the same.
        EXPECT_EQ(stored(DesktopWindowService::kWidthKey).toDouble(), firstStartWidth());
        // A second request while the question is up neither quits nor asks twice.
        request();
        pump(100);
        EXPECT_FALSE(exitRequested());
        EXPECT_EQ(editorSaves, 1);

        confirmPage()->cancelButton()->click();
        ASSERT_TRUE(waitUntil([&] { return confirmPage() == nullptr; }));
        pump(100);
        EXPECT_FALSE(exitRequested());
        EXPECT_TRUE(window->isVisible());

        request();
        ASSERT_TRUE(waitUntil([&] { return confirmPage() != nullptr; }));
        EXPECT_EQ(editorSaves, 2) << "staying lets the next request save again";
        confirmPage()->confirmButton()->click();
        ASSERT_TRUE(waitUntil([this] { return exitRequested(); }));
        EXPECT_EQ(exits.size(), 1u);
    }
}

} // namespace

namespace {

// Closing the window while a save dialog holds it: the dialog is cancelled, the open note
// saved, and the application quits.
TEST_F(DesktopWindowLifecycleTest, CloseRequestWhileASaveDialogIsOpenCancelsItAndQuits) {
    start();
    EXPECT_FALSE(lifecycle->handleCloseRequestWhileModal()) << "no dialog: Qt closes as usual";
    auto* dialog = new QFileDialog(window.get(), QStringLiteral("Save"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    int result = -1;
    QObject::connect(dialog, &QDialog::finished, [&result](int code) { result = code; });
    dialog->open();
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));

    EXPECT_TRUE(lifecycle->handleCloseRequestWhileModal());
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(waitUntil([this] { return exitRequested(); }));
    EXPECT_EQ(editorSaves, 1);
    EXPECT_FALSE(window->isVisible());
}

// The X11 message a window manager sends for the close button.
TEST(DesktopWindowCloseRequest, RecognisesTheWindowManagersDeleteMessage) {
    if (!DesktopWindowLifecycle::readsPlatformCloseRequests())
        GTEST_SKIP() << "this build reads no X11 events";
    struct ClientMessage {
        uint8_t responseType;
        uint8_t format;
        uint16_t sequence;
        uint32_t window;
        uint32_t type;
        uint32_t data[5];
    };
    static_assert(sizeof(ClientMessage) == 32);
    const uint32_t protocols = 301, deleteWindow = 302, window = 0x2a00007;
    struct Case {
        const char* name;
        ClientMessage message;
        QByteArray type;
        bool close;
    } cases[] = {
        {"delete window", {33, 32, 0, window, protocols, {deleteWindow}}, "xcb_generic_event_t", true},
        {"sent event bit", {33 | 0x80, 32, 0, window, protocols, {deleteWindow}},
         "xcb_generic_event_t", true},
        {"another window", {33, 32, 0, window + 1, protocols, {deleteWindow}},
         "xcb_generic_event_t", false},
        {"take focus", {33, 32, 0, window, protocols, {deleteWindow + 5}}, "xcb_generic_event_t",
         false},
        {"another message", {33, 32, 0, window, protocols + 9, {deleteWindow}},
         "xcb_generic_event_t", false},
        {"not a client message", {12, 32, 0, window, protocols, {deleteWindow}},
         "xcb_generic_event_t", false},
        {"another platform", {33, 32, 0, window, protocols, {deleteWindow}}, "windows_generic_MSG",
         false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopWindowLifecycle::isCloseRequest(c.type, &c.message, window, protocols,
                                                         deleteWindow),
                  c.close);
    }
}

// Ctrl+Q runs the quit command, which quits as the close button does: saving first.
TEST_F(DesktopWindowLifecycleTest, QuitCommandSavesFirstAndCtrlQIsItsChord) {
    const OrderedChordMap defaults =
        DefaultCommandShortcutsLoader::loadFile(DefaultCommandShortcutsLoader::kAssetPath);
    EXPECT_EQ(defaults.value(QStringLiteral("app.cmd.quit")), QStringLiteral("ctrl+q"));
    holdEditorSave = true;
    start();
    AppCommandPaletteLifecycle commands(*container, nullptr);
    container->read(commandPaletteBusProvider).dispatch(QStringLiteral("app.cmd.quit"));
    pump(50);
    EXPECT_EQ(editorSaves, 1);
    EXPECT_FALSE(exitRequested()) << "quit before the note was saved";
    editorSaveRelease.complete(true);
    ASSERT_TRUE(waitUntil([this] { return exitRequested(); }));
    EXPECT_EQ(exits, std::vector<int>{0});
}

} // namespace
