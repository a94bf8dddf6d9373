#include "widgets/home/home_launch_steps.h"

#include "app/app_routes.h"
#include "app/feature_links.h"
#include "platform/completer.h"
#include "platform/router.h"
#include "platform/state_container.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/router_provider.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using testing_support::runTask;

namespace {

// Launch services that record what the steps asked for.
struct Recorder {
    std::vector<std::string> calls;
    bool createNotePending = false;
    std::optional<LastEditorSession> session;
    bool loadFails = false;

    HomeLaunchSteps::Services services() {
        HomeLaunchSteps::Services s;
        s.ensureConsent = [this](QWidget*) -> QCoro::Task<void> {
            calls.push_back("consent");
            co_return;
        };
        s.scheduleColdStartCheck = [this] { calls.push_back("update"); };
        s.quickActionsReady = [this]() -> QCoro::Task<void> {
            calls.push_back("ready");
            co_return;
        };
        s.consumeCreateNotePending = [this] {
            calls.push_back("consume");
            return std::exchange(createNotePending, false);
        };
        s.createNote = [this]() -> QCoro::Task<void> {
            calls.push_back("create");
            co_return;
        };
        s.loadSession = [this]() -> QCoro::Task<std::optional<LastEditorSession>> {
            calls.push_back("load");
            if (loadFails)
                throw std::runtime_error("broken session");
            co_return session;
        };
        s.clearSession = [this]() -> QCoro::Task<void> {
            calls.push_back("clear");
            co_return;
        };
        s.startBlankNoteSession = [this]() -> QCoro::Task<void> {
            calls.push_back("blank");
            co_return;
        };
        s.focusEditor = [this] { calls.push_back("focus"); };
        return s;
    }
};

using Calls = std::vector<std::string>;

class HomeLaunchStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<ProviderContainer>();
        provideAppRoutes(*container);
        provideFeatureLinks(*container);
        screen = std::make_unique<QWidget>();
    }

    void runOnWidth(int width) {
        screen->resize(width, 700);
        HomeLaunchSteps steps(*container, screen.get(), recorder.services());
        runTask(steps.run());
    }

    Router& router() { return container->read(routerProvider); }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> screen;
    Recorder recorder;
};

const LastEditorSession kResumable{QStringLiteral("note-7"), true};
const LastEditorSession kNotResumable{QStringLiteral("note-7"), false};

TEST_F(HomeLaunchStepsTest, CreateNoteQuickActionWinsOverTheLastSession) {
    recorder.createNotePending = true;
    recorder.session = kResumable;
    runOnWidth(1200);
    EXPECT_EQ(recorder.calls, (Calls{"consent", "update", "ready", "consume", "create"}));
}

TEST_F(HomeLaunchStepsTest, SessionDecisionByWidthAndFlags) {
    struct Case {
        const char* name;
        std::optional<LastEditorSession> session;
        int width;
        bool explicitBlank;
        Calls tail; // after consent, update, ready, consume, load
    };
    const Case cases[] = {
        {"no session, wide: blank note", std::nullopt, 1200, false, {"blank"}},
        {"not resuming, wide: blank note", kNotResumable, 1200, false, {"blank"}},
        {"not resuming, wide, explicit blank already: nothing", kNotResumable, 1200, true, {}},
        {"not resuming, narrow: nothing", kNotResumable, 500, false, {}},
        {"no note id: not resuming", LastEditorSession{std::nullopt, true}, 1200, false,
         {"blank"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        recorder = Recorder{};
        recorder.session = c.session;
        if (c.explicitBlank)
            container->read(noteEditorExplicitBlankSessionProvider).enable();
        runOnWidth(c.width);
        Calls expected{"consent", "update", "ready", "consume", "load"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(recorder.calls, expected);
        EXPECT_FALSE(container->read(openedNoteIdProvider).state().has_value());
    }
}

TEST_F(HomeLaunchStepsTest, ResumingOnAWideWindowOpensTheNoteInTheEditor) {
    recorder.session = kResumable;
    container->read(noteEditorExplicitBlankSessionProvider).enable();
    runOnWidth(1200);
    EXPECT_EQ(container->read(openedNoteIdProvider).state(), QStringLiteral("note-7"));
    EXPECT_FALSE(container->read(noteEditorExplicitBlankSessionProvider).state());
    EXPECT_EQ(router().location(), QStringLiteral("/"));
    // Typing goes into the reopened note.
    EXPECT_EQ(recorder.calls.back(), "focus");
}

TEST_F(HomeLaunchStepsTest, ResumingTheAlreadyOpenedNoteOnlyClearsTheBlankFlag) {
    recorder.session = kResumable;
    container->read(openedNoteIdProvider).setState(QStringLiteral("note-7"));
    container->read(noteEditorExplicitBlankSessionProvider).enable();
    int openedChanges = 0;
    container->listen(openedNoteIdProvider, nullptr, [&](const auto&, const auto&) {
        ++openedChanges;
    });
    runOnWidth(1200);
    EXPECT_EQ(openedChanges, 0);
    EXPECT_FALSE(container->read(noteEditorExplicitBlankSessionProvider).state());
}

TEST_F(HomeLaunchStepsTest, ResumingOnANarrowWindowGoesToTheNotePage) {
    recorder.session = kResumable;
    router().push(QStringLiteral("/settings"));
    ASSERT_TRUE(router().canPop());
    QList<QString> locations;
    container->listen(routerProvider, nullptr,
                      [&](const RouterLocation&, const RouterLocation& next) {
                          locations.append(next.location);
                      });
    runOnWidth(500);
    ASSERT_FALSE(locations.isEmpty());
    EXPECT_EQ(locations.first(), QStringLiteral("/"));
    EXPECT_EQ(router().location(), QStringLiteral("/note/note-7"));
    ASSERT_FALSE(router().pages().isEmpty());
    EXPECT_EQ(router().pages().last().state.extra.toString(), QStringLiteral("app_restore"));
    EXPECT_FALSE(container->read(openedNoteIdProvider).state().has_value());
}

// The restored note's id travels percent-encoded; joined into the location as it was, "/", "?"
// and "#" in an id led to another location or cut the id short.
TEST_F(HomeLaunchStepsTest, ResumingANoteWhoseIdHoldsLocationCharactersOpensThatNote) {
    const QString noteId = QStringLiteral("notes/2024?draft#1 100%");
    recorder.session = LastEditorSession{noteId, true};
    runOnWidth(500);
    ASSERT_FALSE(router().pages().isEmpty());
    const RouteState& page = router().pages().last().state;
    EXPECT_EQ(page.name, QStringLiteral("noteDetail"));
    EXPECT_EQ(page.pathParameters.value(QStringLiteral("noteId")), noteId);
}

TEST_F(HomeLaunchStepsTest, AFailingSessionIsClearedSoTheNextLaunchDoesNotRetryIt) {
    recorder.loadFails = true;
    runOnWidth(1200);
    EXPECT_EQ(recorder.calls,
              (Calls{"consent", "update", "ready", "consume", "load", "clear"}));
}

TEST_F(HomeLaunchStepsTest, StepsRunOncePerScreen) {
    recorder.session = kNotResumable;
    screen->resize(1200, 700);
    HomeLaunchSteps steps(*container, screen.get(), recorder.services());
    runTask(steps.run());
    runTask(steps.run());
    EXPECT_TRUE(steps.consentAttempted());
    EXPECT_TRUE(steps.launchStepsDone());
    // The second run only starts the update check again; consent and session stay done.
    EXPECT_EQ(recorder.calls, (Calls{"consent", "update", "ready", "consume", "load", "blank",
                                     "update"}));
}

TEST_F(HomeLaunchStepsTest, AScreenGoneDuringConsentStopsTheSteps) {
    screen->resize(1200, 700);
    auto services = recorder.services();
    services.ensureConsent = [this](QWidget*) -> QCoro::Task<void> {
        recorder.calls.push_back("consent");
        screen.reset();
        co_return;
    };
    HomeLaunchSteps steps(*container, screen.get(), services);
    runTask(steps.run());
    EXPECT_EQ(recorder.calls, (Calls{"consent"}));
}

} // namespace

namespace {

// The steps belong to the home screen; the screen, and the steps with it, can be destroyed
// while the consent dialog is still up. The steps must not run on when it ends.
TEST_F(HomeLaunchStepsTest, StepsDestroyedWhileTheConsentDialogIsUpDoNotRunOn) {
    screen->resize(1200, 700);
    auto services = recorder.services();
    Completer<bool> consentDone;
    services.ensureConsent = [&](QWidget*) -> QCoro::Task<void> {
        recorder.calls.push_back("consent");
        co_await consentDone.future();
    };
    auto steps = std::make_unique<HomeLaunchSteps>(*container, screen.get(), services);
    auto running = steps->run();
    steps.reset();
    screen.reset();
    consentDone.complete(true);
    testing_support::waitUntil([] { return false; }, 50);
    EXPECT_EQ(recorder.calls, (Calls{"consent"}));
}

} // namespace
