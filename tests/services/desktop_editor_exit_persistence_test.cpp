#include "services/desktop_editor_exit_persistence.h"

#include "providers/create_app_note.h"
#include "services/external_keyboard_service.h"
#include "providers/open_app_settings.h"
#include "services/shell_context.h"

#include "platform/state_container.h"
#include "providers/filter_state_notifier.h"
#include "providers/in_memory_note_core.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using testing_support::runTask;

QCoro::Task<void> record(QStringList& calls, QString name) {
    calls.append(name);
    co_return;
}

TEST(DesktopEditorExitPersistence, RunsTheNewestViewsHookAndKeepsItWhenAnOlderViewGoes) {
    ProviderContainer container;
    auto& persistence = container.read(desktopEditorExitPersistenceProvider);
    runTask(persistence.persistAll()); // no hook: completes at once
    QStringList calls;
    const quint64 first =
        persistence.setPersistHook([&calls] { return record(calls, QStringLiteral("first")); });
    const quint64 second =
        persistence.setPersistHook([&calls] { return record(calls, QStringLiteral("second")); });
    persistence.clearPersistHook(first);
    runTask(persistence.persistAll());
    EXPECT_EQ(calls, QStringList{"second"});
    persistence.clearPersistHook(second);
    EXPECT_FALSE(persistence.hasPersistHook());
}

QCoro::Task<void> failing() {
    throw std::runtime_error("disk full");
    co_return;
}

TEST(DesktopEditorExitPersistence, QuitRunsEveryLiveEditorsHookNotOnlyTheNewest) {
    ProviderContainer container;
    auto& persistence = container.read(desktopEditorExitPersistenceProvider);
    QStringList calls;
    persistence.setPersistHook([&calls] { return record(calls, QStringLiteral("first")); });
    persistence.setPersistHook([] { return failing(); });
    const quint64 third =
        persistence.setPersistHook([&calls] { return record(calls, QStringLiteral("third")); });
    runTask(persistence.persistAll());
    // A failing hook does not keep the others from saving.
    EXPECT_EQ(calls, (QStringList{"first", "third"}));

    persistence.clearPersistHook(third);
    calls.clear();
    runTask(persistence.persistAll());
    EXPECT_EQ(calls, QStringList{"first"});
}

TEST(ExternalKeyboardService, ConnectedFromTheStart) {
    ProviderContainer container;
    auto& keyboard = container.read(externalKeyboardServiceProvider);
    EXPECT_TRUE(keyboard.isConnected());
    EXPECT_FALSE(keyboard.isInitialized());
    runTask(keyboard.init());
    EXPECT_TRUE(keyboard.isInitialized());
    EXPECT_TRUE(keyboard.isConnected());
}

class RecordingShell final : public ShellContext {
public:
    explicit RecordingShell(double width) : width(width) {}
    bool isMounted() const override { return mounted; }
    double windowWidth() const override { return width; }
    QString currentLocation() const override { return location; }
    void replaceLocation(const QString& to) override {
        calls.append("go " + to);
        location = to;
    }
    void pushLocation(const QString& location) override { calls.append("push " + location); }
    void showDesktopSettings(const QString& route) override { calls.append("dialog " + route); }

    double width;
    QString location = QStringLiteral("/");
    bool mounted = true;
    QStringList calls;
};

TEST(OpenAppSettings, DialogFromSixHundredPixelsElseAPage) {
    struct Case {
        double width;
        bool deploy;
        const char* call;
    } cases[] = {
        {600, false, "dialog /"},
        {599.5, false, "go /settings"},
        {1200, true, "dialog /deploy"},
        {400, true, "push /settings/deploy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        RecordingShell shell(c.width);
        c.deploy ? OpenAppSettings::showDeploy(shell) : OpenAppSettings::show(shell);
        EXPECT_EQ(shell.calls, QStringList{QString::fromUtf8(c.call)});
    }
    RecordingShell gone(800);
    gone.mounted = false;
    OpenAppSettings::show(gone);
    EXPECT_TRUE(gone.calls.isEmpty());
}

TEST(CreateAppNote, StartsABlankNoteOrOpensTheNewNotePageButNeverInTheTrash) {
    testing_support::InMemoryNoteCore core;
    ProviderContainer container;
    testing_support::useCore(container, core);

    auto narrow = std::make_shared<RecordingShell>(599);
    runTask(CreateAppNote::start(narrow, container));
    EXPECT_EQ(narrow->calls, QStringList{"go /note/new"});
    EXPECT_FALSE(container.read(noteEditorExplicitBlankSessionProvider).state());
    // Again on the new-note page, where the route cannot change: a blank note starts there.
    runTask(CreateAppNote::start(narrow, container));
    EXPECT_EQ(narrow->calls, QStringList{"go /note/new"});
    EXPECT_TRUE(container.read(noteEditorExplicitBlankSessionProvider).state());
    container.read(noteEditorExplicitBlankSessionProvider).disable();

    auto wide = std::make_shared<RecordingShell>(600);
    runTask(CreateAppNote::start(wide, container));
    EXPECT_TRUE(wide->calls.isEmpty());
    EXPECT_TRUE(container.read(noteEditorExplicitBlankSessionProvider).state());

    container.read(noteEditorExplicitBlankSessionProvider).disable();
    container.read(filterStateProvider).setSpaceFilter(QStringLiteral("trash"));
    for (double width : {400.0, 900.0}) {
        auto shell = std::make_shared<RecordingShell>(width);
        runTask(CreateAppNote::start(shell, container));
        EXPECT_TRUE(shell->calls.isEmpty());
    }
    EXPECT_FALSE(container.read(noteEditorExplicitBlankSessionProvider).state());
}

} // namespace
