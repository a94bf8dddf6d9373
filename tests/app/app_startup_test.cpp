#include "app/app_startup.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "support/core_bootstrap.h"
#include "support/test_coro.h"
#include "widgets/common/toast_host.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QWidget>

#include <QCoroTimer>

using testing_support::runTask;

namespace {

QCoro::Task<void> done()
{
    co_return;
}

QCoro::Task<void> failWith(QString message)
{
    throw StateError(message);
    co_return;
}

// Start-up with every step recorded; a test makes single steps fail.
struct Harness {
    QStringList calls;
    QStringList errorLines;
    AppStartup::Steps steps;
    bool coreFails = false;
    bool initLibraryFails = false;
    bool localApiFails = false;
    bool seeded = false;

    Harness()
    {
        Logger::instance().setObserver([this](LogLevel level, const QString& line) {
            if (level == LogLevel::Error)
                errorLines << line;
        });
        auto step = [this](const char* name) {
            return [this, name](auto&&...) {
                calls << QLatin1String(name);
                return done();
            };
        };
        steps.initCoreLib = [this] {
            calls << QStringLiteral("initCoreLib");
            return coreFails ? failWith(QStringLiteral("no core")) : done();
        };
        steps.initTimeZone = step("initTimeZone");
        steps.appDocumentsDirectory = [this] {
            calls << QStringLiteral("documents");
            return QStringLiteral("/docs");
        };
        steps.useLogsFolder = [](const QString&) {};
        steps.bootstrapDocumentsFiles = [this](const QString&) { calls << QStringLiteral("seed"); };
        steps.loadMdStyles = step("loadMdStyles");
        steps.initLibrary = [this](const QString& path) {
            calls << QStringLiteral("initLibrary ") + path;
            return initLibraryFails ? failWith(QStringLiteral("store locked")) : done();
        };
        steps.localApiStart = [this]() -> QCoro::Task<QString> {
            calls << QStringLiteral("localApiStart");
            if (localApiFails)
                throw StateError(QStringLiteral("port busy"));
            co_return QStringLiteral("ok");
        };
        steps.scheduleStaleLogsCleanup = [this](const QString&) { calls << QStringLiteral("cleanup"); };
        steps.ensureWebViewEnvironment = step("webView");
        steps.initExternalKeyboard = step("keyboard");
        steps.bootstrapDesktopLayout = step("layout");
        steps.bootstrapWindow = step("windowBootstrap");
        steps.restoreAndShowWindow = step("windowShow");
        steps.bootstrapLastEditorSession = step("lastSession");
        steps.refreshRecentNotes = step("recentNotes");
        steps.bootstrapRemoteFonts = step("fonts");
        steps.seedInitFailure = [this](std::exception_ptr, StackTrace) { seeded = true; };
    }
    ~Harness()
    {
        Logger::instance().setObserver({});
    }

    CoreLibraryBootstrapState run()
    {
        ProviderContainer container;
        QMainWindow window;
        AppStartup startup(steps);
        runTask(startup.run(container, &window));
        return container.read(coreLibraryBootstrapProvider).state();
    }
};

TEST(AppStartup, AllWellRunsEveryStepInOrderAndIsReady)
{
    Harness h;
    const auto state = h.run();
    EXPECT_EQ(h.calls, (QStringList{QStringLiteral("initCoreLib"), QStringLiteral("initTimeZone"),
                                    QStringLiteral("documents"), QStringLiteral("seed"),
                                    QStringLiteral("loadMdStyles"), QStringLiteral("initLibrary /docs"),
                                    QStringLiteral("webView"), QStringLiteral("keyboard"),
                                    QStringLiteral("layout"), QStringLiteral("windowBootstrap"),
                                    QStringLiteral("windowShow"), QStringLiteral("localApiStart"),
                                    QStringLiteral("cleanup"), QStringLiteral("lastSession"),
                                    QStringLiteral("recentNotes"), QStringLiteral("fonts")}));
    EXPECT_TRUE(state.isReady);
    EXPECT_EQ(state.documentsPath, QStringLiteral("/docs"));
    EXPECT_FALSE(h.seeded); // a start-up with no failure seeds no analytics
}

// A large store takes the core a while to open: the window shows meanwhile, and what needs the
// open store (the local API, the session, the recent notes) waits for it.
TEST(AppStartup, TheWindowShowsWhileTheCoreOpensTheStore)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the store fails to open" : "the store opens");
        Harness h;
        h.steps.initLibrary = [&h, fails](const QString&) -> QCoro::Task<void> {
            h.calls << QStringLiteral("opening");
            co_await QCoro::sleepFor(std::chrono::milliseconds(30));
            h.calls << QStringLiteral("opened");
            if (fails)
                throw StateError(QStringLiteral("store locked"));
        };
        const auto state = h.run();
        const auto at = [&](const char* call) { return h.calls.indexOf(QLatin1String(call)); };
        EXPECT_LT(at("opening"), at("windowShow"));
        EXPECT_LT(at("windowShow"), at("opened"));
        EXPECT_LT(at("opened"), at("lastSession"));
        EXPECT_EQ(at("localApiStart") > at("opened"), !fails);
        EXPECT_EQ(state.isReady, !fails);
        if (fails)
            EXPECT_EQ(state.failedStep, CoreStartStep::notesStore);
    }
}

TEST(AppStartup, MissingCoreSkipsTheRestOfBlockAAndStillOpensTheWindow)
{
    Harness h;
    h.coreFails = true;
    const auto state = h.run();
    EXPECT_FALSE(h.calls.contains(QStringLiteral("seed")));
    EXPECT_FALSE(h.calls.contains(QStringLiteral("loadMdStyles")));
    EXPECT_FALSE(h.calls.contains(QStringLiteral("initLibrary /docs")));
    EXPECT_TRUE(h.calls.contains(QStringLiteral("windowShow")));
    EXPECT_FALSE(state.isReady);
    // The documents folder is resolved once more for the state.
    EXPECT_EQ(state.documentsPath, QStringLiteral("/docs"));
    EXPECT_EQ(state.errorText(), QStringLiteral("StateError: no core"));
    EXPECT_EQ(state.failedStep, CoreStartStep::coreLibrary);
    EXPECT_TRUE(
        h.errorLines.contains(QStringLiteral("CoreLib.init() failed: StateError: no core")));
    EXPECT_TRUE(h.seeded);
}

TEST(AppStartup, FailingInitLibraryKeepsItsErrorAndStartsNoLocalApi)
{
    Harness h;
    h.initLibraryFails = true;
    const auto state = h.run();
    EXPECT_FALSE(h.calls.contains(QStringLiteral("localApiStart")));
    EXPECT_FALSE(h.calls.contains(QStringLiteral("cleanup")));
    EXPECT_FALSE(state.isReady);
    EXPECT_EQ(state.documentsPath, QStringLiteral("/docs"));
    EXPECT_EQ(state.errorText(), QStringLiteral("StateError: store locked"));
    EXPECT_EQ(state.failedStep, CoreStartStep::notesStore);
    EXPECT_TRUE(
        h.errorLines.contains(QStringLiteral("initLibrary failed: StateError: store locked")));
    EXPECT_TRUE(h.seeded);
}

TEST(AppStartup, LocalApiFailureLeavesTheCoreReady)
{
    Harness h;
    h.localApiFails = true;
    const auto state = h.run();
    EXPECT_TRUE(state.isReady);
    EXPECT_TRUE(h.calls.contains(QStringLiteral("cleanup")));
    EXPECT_TRUE(h.errorLines.contains(QStringLiteral("local_api_start failed: StateError: port busy")));
    EXPECT_FALSE(h.seeded);
}

TEST(AppStartup, NoDocumentsFolderGivesTheDocumentsMessage)
{
    Harness h;
    h.steps.appDocumentsDirectory = []() -> QString { throw StateError(QStringLiteral("no home")); };
    h.steps.initCoreLib = [] { return done(); };
    const auto state = h.run();
    EXPECT_FALSE(state.isReady);
    EXPECT_EQ(state.documentsPath, QString());
    // The documents failure itself was recorded in block A.
    EXPECT_EQ(state.errorText(), QStringLiteral("StateError: no home"));
    EXPECT_EQ(state.failedStep, CoreStartStep::documentsFolder);
}

TEST(AppStartup, InitLibraryFailingWithAnyErrorIsRecorded)
{
    Harness h;
    h.steps.initLibrary = [](const QString&) -> QCoro::Task<void> {
        throw std::runtime_error("plain");
        co_return;
    };
    const auto state = h.run();
    EXPECT_FALSE(state.isReady);
    EXPECT_EQ(state.errorText(), QStringLiteral("plain"));
}

TEST(AppStartup, ABlankDocumentsPathIsNeverReadyAndSaysWhy)
{
    Harness h;
    h.steps.appDocumentsDirectory = [] { return QStringLiteral("   "); };
    const auto state = h.run();
    EXPECT_FALSE(state.isReady);
    EXPECT_EQ(state.documentsPath, QString());
    EXPECT_EQ(state.errorText(),
              QStringLiteral("StateError: The app's documents folder could not be found, so the "
                             "core library cannot start"));
    EXPECT_EQ(state.failedStep, CoreStartStep::documentsFolder);
    EXPECT_TRUE(h.seeded);
}

// An import cut short by a kill and taken back when the store opened is said once, with the
// number of notes; nothing is said when nothing was taken back or the store did not open.
TEST(AppStartup, AnImportTakenBackAtOpeningIsToldOnce)
{
    struct Row {
        const char* name;
        bool ready;
        quint64 takenBack;
        int toasts;
    };
    for (const Row& row : {Row{"taken back", true, 3, 1}, Row{"nothing taken back", true, 0, 0},
                           Row{"store not open", false, 3, 0}}) {
        SCOPED_TRACE(row.name);
        QWidget window;
        ToastHost toasts(&window);
        ProviderContainer container;
        testing_support::setCoreBootstrap(
            container, row.ready ? CoreLibraryBootstrapState::ready(QStringLiteral("/docs"))
                                 : CoreLibraryBootstrapState::failed(
                                       QStringLiteral("/docs"),
                                       std::make_exception_ptr(StateError(QStringLiteral("x"))),
                                       {}, CoreStartStep::notesStore));
        int asked = 0;
        testing_support::runTask(tellOfTakenBackImport(container, [&]() -> QCoro::Task<quint64> {
            ++asked;
            co_return row.takenBack;
        }));
        EXPECT_EQ(asked, row.ready ? 1 : 0);
        const QList<ToastHost::ToastInfo> shown = toasts.visibleToasts();
        ASSERT_EQ(shown.size(), row.toasts);
        if (row.toasts) {
            EXPECT_EQ(shown.first().type, ToastType::Warning);
            EXPECT_TRUE(shown.first().message.contains(QStringLiteral("3 notes")))
                << shown.first().message.toStdString();
        }
    }
}

} // namespace
