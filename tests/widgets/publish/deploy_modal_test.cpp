// The deploy form and progress page over a scripted core and credentials in memory.
#include "widgets/publish/deploy_modal.h"

#include "core_bridge/core_errors.h"
#include "core_bridge_generated.h"
#include "platform/async_task.h"
#include "platform/completer.h"
#include "providers/publish/deploy_settings_notifier.h"
#include "providers/publish/publish_deploy_registry.h"
#include "support/memory_credential_store.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "platform/navigator.h"
#include "widgets/common/dropdown/app_anchored_dropdown_overlay.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/toast_host.h"
#include "widgets/publish/deploy_settings_screen.h"
#include "widgets/ui_events.h"
#include <QApplication>
#include <QLineEdit>

#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <QPushButton>
#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using testing_support::MemoryCredentialStore;
using testing_support::MemoryPreferences;
using testing_support::runTask;
using testing_support::waitUntil;
using K = DeployPlatformKind;

class DeployCore final : public CoreLibApiUnimplemented {
public:
    QCoro::Task<QList<DeployLogEntry>> deployLogList(const std::optional<qint32>&) override {
        co_return history;
    }
    QCoro::Task<QList<RemoteSite>> deployListRemoteSites(const DeployParams& params) override {
        listed << params.platform;
        if (gate)
            co_await gate->future();
        if (failure)
            throw CoreCallError(*std::exchange(failure, std::nullopt));
        // A copy: what a coroutine returns is moved out, and the list serves every call.
        QList<RemoteSite> answer = sites;
        co_return answer;
    }
    QCoro::Task<bool> publishDistHasArtifacts(quint32) override { co_return true; }
    CoreEventStream<DeployEvent> deployRun(const DeployParams&, quint32) override {
        return script.empty() ? play(release) : playScript(script);
    }

    QList<DeployLogEntry> history;
    QList<RemoteSite> sites{{QStringLiteral("prj_1"), QStringLiteral("travel"), std::nullopt}};
    std::shared_ptr<Completer<bool>> gate;
    // Fails the next listing with this message.
    std::optional<QString> failure;
    std::shared_ptr<Completer<bool>> release = std::make_shared<Completer<bool>>();
    QStringList listed;
    std::vector<DeployEvent> script;

private:
    static CoreEventStream<DeployEvent> playScript(std::vector<DeployEvent> events) {
        for (DeployEvent event : events)
            co_yield event;
    }
    static CoreEventStream<DeployEvent> play(std::shared_ptr<Completer<bool>> release) {
        DeployEvent started{DeployEvent::started{"log-1"}};
        co_yield started;
        DeployEvent uploading{DeployEvent::uploading{1024, 2048, 50}};
        co_yield uploading;
        co_await release->future();
        DeployEvent done{DeployEvent::done{"https://travel.vercel.app", 65000}};
        co_yield done;
    }
};

// The list a dropdown shows now; a closed one may linger hidden until deleted.
QWidget* openPanel(QWidget* field) {
    for (QWidget* panel : field->window()->findChildren<QWidget*>(QStringLiteral("anchoredDropdownPanel")))
        if (panel->isVisible())
            return panel;
    return nullptr;
}

QWidget* rowOf(QWidget* panel, const QString& label) {
    for (QWidget* row : panel->findChildren<QWidget*>())
        if (row->accessibleName() == label)
            return row;
    return nullptr;
}

// Opens a dropdown with a click, as the user does, and clicks the row showing `label`.
::testing::AssertionResult pickWithMouse(InlineFormDropdownFieldBase* field, const QString& label) {
    if (!waitUntil([&] { return field->isVisible() && field->width() > 0; }))
        return ::testing::AssertionFailure() << "the field is not laid out";
    ui_events::mouseClick(field);
    if (!waitUntil([&] { return openPanel(field) != nullptr; }))
        return ::testing::AssertionFailure() << "the list did not open";
    QWidget* row = rowOf(openPanel(field), label);
    if (!row)
        return ::testing::AssertionFailure() << "no row " << label.toStdString();
    ui_events::mouseClick(row);
    if (!waitUntil([&] { return !field->isMenuOpen(); }))
        return ::testing::AssertionFailure() << "the list stayed open";
    return ::testing::AssertionSuccess();
}

class DeployModalTest : public ::testing::Test {
protected:
    void TearDown() override {
        while (AppAnchoredDropdownOverlay::dismissAnyOpen()) {
        }
        QApplication::processEvents();
    }
    void SetUp() override {
        testing_support::useCore(container, core);
        container.overrideWith(deploySettingsRepositoryProvider, [this](Ref&) { return repository; });
        store->entries[DeploySettingsRepository::entryKey(K::vercel)] = QStringLiteral(R"({"token":"v"})");
        ASSERT_TRUE(waitUntil([&] { return container.read(deploySettingsProvider).state().hasValue(); }));
    }
    std::unique_ptr<DeployMainPage> form(DeployMainPage::Callbacks callbacks = {}) {
        return std::make_unique<DeployMainPage>(container, 7, QStringLiteral("Travel notes"),
                                                QStringLiteral("sitrox/paper"), callbacks);
    }

    DeployCore core;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<DeploySettingsRepository> repository =
        std::make_shared<DeploySettingsRepository>(store, std::make_shared<MemoryPreferences>());
    ProviderContainer container;
};

TEST_F(DeployModalTest, TheNewestHistoryEntryPreselectsAndUnconfiguredPlatformsPointToSettings) {
    DeployLogEntry newest;
    newest.platform = QStringLiteral("edgeone");
    newest.remoteSiteId = QStringLiteral(" p-1 ");
    core.history = {newest};
    auto page = form();
    ASSERT_TRUE(waitUntil([&] { return page->platform().has_value(); }));
    EXPECT_EQ(page->platform(), K::edgeoneCn);
    EXPECT_EQ(page->remoteSiteId(), QStringLiteral("p-1"));
    EXPECT_TRUE(page->platformField()->displayText().endsWith(QStringLiteral("(Not configured)")));
    EXPECT_FALSE(page->platformField()->displayIsPlaceholder());
    EXPECT_FALSE(page->startButton()->isEnabled());
    EXPECT_FALSE(page->projectField()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("deployOpenSettings"))->isVisibleTo(page.get()));
}

TEST_F(DeployModalTest, AProjectListForAnEarlierPlatformChoiceIsDropped) {
    // Chosen again, a platform is a new choice too: the answer on its way belongs to the old one.
    for (const K next : {K::netlify, K::vercel}) {
        SCOPED_TRACE(int(next));
        auto page = form();
        page->show();
        page->selectPlatform(K::vercel);
        core.gate = std::make_shared<Completer<bool>>();
        QPointer<AppRemoteDropdownField> field = page->projectField();
        ASSERT_TRUE(waitUntil([&] { return field->width() > 0; }));
        ui_events::mouseClick(field);
        ASSERT_TRUE(field->isLoading());
        page->selectPlatform(next);
        core.gate->complete(true);
        ASSERT_TRUE(waitUntil([&] { return !field || !field->isLoading(); }));
        QApplication::processEvents();
        EXPECT_FALSE(AppAnchoredDropdownOverlay::hasAnyOpen()) << "the late answer opens nothing";
        EXPECT_FALSE(page->remoteSiteId());
        page->selectPlatform(K::vercel);
        EXPECT_FALSE(page->projectField()->isLoading());
        EXPECT_EQ(page->projectField()->displayText(), QStringLiteral("Select a project"));
        EXPECT_TRUE(page->projectField()->displayIsPlaceholder());
    }
}

TEST_F(DeployModalTest, PlatformAndProjectArePickedWithTheKeyboardAndAFailedListingCanBeRetried) {
    auto page = form();
    ToastHost pageToasts(page.get());
    page->show();
    page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return page->isActiveWindow(); }));
    AppAnchoredDropdownField* platforms = page->platformField();
    EXPECT_EQ(platforms->displayText(), QStringLiteral("Select a platform"));
    platforms->setFocus();
    ui_events::keyClick(platforms, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return openPanel(platforms) != nullptr; }));
    QWidget* row = QApplication::focusWidget();
    ASSERT_TRUE(row && row != platforms);
    // Down to Vercel, whatever row the list starts on.
    for (int i = 0; i < 4 && QApplication::focusWidget()->accessibleName() != QStringLiteral("Vercel"); ++i)
        ui_events::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Vercel"));
    ui_events::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->platform() == K::vercel; }));
    EXPECT_EQ(platforms->displayText(), QStringLiteral("Vercel"));
    ASSERT_TRUE(waitUntil([&] { return platforms->hasFocus(); })) << "focus back on the field";

    // The first listing fails: the user reads why, and the list stays closed.
    AppRemoteDropdownField* projects = page->projectField();
    ASSERT_TRUE(waitUntil([&] { return projects->isVisible() && projects->width() > 0; }));
    core.failure = QStringLiteral("Vercel answered 401: bad token");
    ui_events::keyClick(platforms, Qt::Key_Tab);
    ASSERT_TRUE(projects->hasFocus());
    ui_events::keyClick(projects, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return core.listed.size() == 1 && !projects->isLoading(); }));
    QApplication::processEvents();
    EXPECT_FALSE(AppAnchoredDropdownOverlay::hasAnyOpen());
    QStringList shown;
    for (const auto& toast : pageToasts.visibleToasts())
        shown << toast.message;
    EXPECT_TRUE(shown.contains(
        QStringLiteral("Vercel did not accept the token. Check the token in Settings, then try again.")))
        << shown.join(u'|').toStdString();
    EXPECT_EQ(projects->displayText(), QStringLiteral("Select a project"));

    // Asked again, it loads anew and opens on the first project.
    ui_events::keyClick(projects, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return openPanel(projects) != nullptr; }));
    EXPECT_EQ(core.listed.size(), 2);
    ASSERT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("travel"));
    ui_events::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->remoteSiteId() == QStringLiteral("prj_1"); }));
    EXPECT_EQ(projects->displayText(), QStringLiteral("travel"));
    EXPECT_FALSE(projects->displayIsPlaceholder());
    EXPECT_TRUE(page->startButton()->isEnabled());
}

TEST_F(DeployModalTest, StartingShowsTheRunWhileItGoesAndItsResultAfter) {
    bool started = false;
    auto page = form({[&] { started = true; }, {}, {}});
    page->show();
    page->selectPlatform(K::vercel);
    ASSERT_TRUE(pickWithMouse(page->projectField(), QStringLiteral("travel")));
    ASSERT_TRUE(page->startButton()->isEnabled());
    page->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return started; }));
    EXPECT_FALSE(page->startButton()->isEnabled());

    // A progress page opened now, as the reopened dialog does, follows the live session.
    DeployProgressPage progress(container, 7, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return progress.shownText().contains(QStringLiteral("1.0 KB / 2.0 KB (50%)")); }))
        << progress.shownText().toStdString();
    EXPECT_TRUE(progress.shownText().startsWith(QStringLiteral("Vercel · travel")));
    core.release->complete(true);
    ASSERT_TRUE(waitUntil([&] { return progress.shownText().contains(QStringLiteral("Deploy succeeded")); }));
    EXPECT_TRUE(progress.shownText().contains(QStringLiteral("Duration: 1 min 5 sec")));
    EXPECT_TRUE(progress.shownText().contains(QStringLiteral("Artifact size: 2.0 KB")));
    // The form can start again once the run has ended.
    container.read(publishDeployRegistryProvider).acknowledgeTerminalSession(7);
    EXPECT_TRUE(page->startButton()->isEnabled());
}

TEST_F(DeployModalTest, TheProjectListSaysItLoadsAndStaysPutWhileARunReports) {
    auto page = form();
    page->show();
    page->selectPlatform(K::vercel);
    core.gate = std::make_shared<Completer<bool>>();
    AppRemoteDropdownField* projects = page->projectField();
    ASSERT_TRUE(waitUntil([&] { return projects->width() > 0; }));
    ui_events::mouseClick(projects);
    EXPECT_EQ(projects->displayText(), QStringLiteral("Loading…"));
    ui_events::mouseClick(projects);
    core.gate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return openPanel(projects) != nullptr; }));
    EXPECT_EQ(core.listed.size(), 1) << "a click while loading starts nothing";
    ui_events::mouseClick(rowOf(openPanel(projects), QStringLiteral("travel")));
    ASSERT_TRUE(waitUntil([&] { return page->remoteSiteId().has_value(); }));
    EXPECT_EQ(projects->displayText(), QStringLiteral("travel"));

    page->startButton()->click();
    DeployProgressPage progress(container, 7, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return progress.shownText().contains(QStringLiteral("(50%)")); }));
    // A spinner, not a text, while the run goes.
    EXPECT_TRUE(page->startButton()->text().isEmpty());
    EXPECT_FALSE(page->startButton()->findChild<QWidget*>(QStringLiteral("deployStartSpinner"))->isHidden());

    // An open list would lose its rows if a progress event rebuilt it.
    ui_events::mouseClick(projects);
    ASSERT_TRUE(waitUntil([&] { return openPanel(projects) != nullptr; }));
    const QPointer<QWidget> panel = openPanel(projects);
    core.release->complete(true);
    ASSERT_TRUE(waitUntil([&] { return progress.shownText().contains(QStringLiteral("Deploy succeeded")); }));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(rowOf(panel, QStringLiteral("travel")));
    EXPECT_EQ(page->projectField(), projects);
    EXPECT_EQ(projects->displayText(), QStringLiteral("travel"));
    AppAnchoredDropdownOverlay::dismissAnyOpen();
    container.read(publishDeployRegistryProvider).acknowledgeTerminalSession(7);
    EXPECT_EQ(page->startButton()->text(), QStringLiteral("Start deploy"));
    EXPECT_TRUE(page->startButton()->findChild<QWidget*>(QStringLiteral("deployStartSpinner"))->isHidden());
}

TEST_F(DeployModalTest, AFailedRunReadsAsASentenceInPlainTextAndOffersItsExportLog) {
    const QString log = QStringLiteral("/tmp/publish-export-7-a.log");
    core.script = {DeployEvent{DeployEvent::started{"l"}}, DeployEvent{DeployEvent::exportStarted{log}},
                   DeployEvent{DeployEvent::error{"CoreCallError(Netlify answered 502: <h1>Bad gateway</h1>)"}}};
    ASSERT_TRUE(runTask(container.read(publishDeployRegistryProvider)
                            .startDeploy(K::netlify, 7, true, QStringLiteral("s"), QStringLiteral("S"), {})));
    DeployProgressPage progress(container, 7, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return progress.shownText().contains(QStringLiteral("Deploy failed")); }));
    EXPECT_TRUE(progress.shownText().contains(
        QStringLiteral("Netlify is not available right now (error 502). Try again later.")))
        << progress.shownText().toStdString();
    EXPECT_FALSE(progress.shownText().contains(QStringLiteral("CoreCallError")));
    for (const QLabel* label : progress.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    const auto* viewLog = progress.findChild<QPushButton*>(QStringLiteral("deployViewExportLog"));
    ASSERT_TRUE(viewLog);
    EXPECT_EQ(viewLog->text(), QStringLiteral("View export log"));
}

TEST_F(DeployModalTest, OpenSettingsShowsTheTokensInTheDialogAndBackReturnsToTheForm) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* navigator = new Navigator;
    layout->addWidget(navigator);
    auto* host = new QWidget;
    navigator->push(host, QStringLiteral("/"));
    window.resize(1000, 800);
    window.show();
    bool closed = false;
    fireAndForget(
        [](QWidget* host, ProviderContainer& c, bool* closed) -> QCoro::Task<void> {
            co_await DeployModal::show(host, c, 7, QStringLiteral("sitrox/paper"), QStringLiteral("Travel"));
            *closed = true;
        }(host, container, &closed),
        QStringLiteral("test"));
    const auto shown = [&](const QString& name) -> QWidget* {
        for (QWidget* w : window.findChildren<QWidget*>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("DeployMainPage")) != nullptr; }));
    auto* page = static_cast<DeployMainPage*>(shown(QStringLiteral("DeployMainPage")));
    page->selectPlatform(K::netlify);
    page->findChild<QPushButton*>(QStringLiteral("deployOpenSettings"))->click();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("DeploySettingsScreen")) != nullptr; }));
    EXPECT_FALSE(closed);
    // Escape asks about an unsaved token as Back does, and stays when told to.
    auto* settings = static_cast<DeploySettingsScreen*>(shown(QStringLiteral("DeploySettingsScreen")));
    settings->section(K::netlify)->tokenField()->setText(QStringLiteral("typing"));
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    int asked = 0;
    DeploySettingsScreen::leaveAnswerForTests() = [&asked] {
        ++asked;
        return asked > 1;
    };
    ui_events::keyClick(settings, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shown(QStringLiteral("DeploySettingsScreen")), settings);
    QToolButton* back = nullptr;
    for (QToolButton* b : window.findChildren<QToolButton*>())
        if (b->isVisible() && b->toolTip() == QStringLiteral("Back"))
            back = b;
    ASSERT_TRUE(back);
    back->click();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("DeployMainPage")) == page; }));
    EXPECT_EQ(asked, 2);
    DeploySettingsScreen::leaveAnswerForTests() = {};
    // The form kept the user's choice.
    EXPECT_EQ(page->platform(), K::netlify);
    AdaptiveModalScope::maybeOf(page)->dismiss({});
    ASSERT_TRUE(waitUntil([&] { return closed; }));
}

TEST_F(DeployModalTest, ReopenedAfterAFailedRunTheDialogShowsTheErrorAndBackLeadsToANewRun) {
    core.script = {DeployEvent{DeployEvent::started{"l"}},
                   DeployEvent{DeployEvent::error{"Vercel answered 401: bad token"}}};
    PublishDeployRegistry& registry = container.read(publishDeployRegistryProvider);
    ASSERT_TRUE(runTask(registry.startDeploy(K::vercel, 7, false, QStringLiteral("prj_1"),
                                             QStringLiteral("travel"), {})));
    ASSERT_TRUE(waitUntil([&] { return registry.state().sessionFor(7).phase == DeploySessionPhase::error; }));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* navigator = new Navigator;
    layout->addWidget(navigator);
    auto* host = new QWidget;
    navigator->push(host, QStringLiteral("/"));
    window.resize(1000, 800);
    window.show();
    bool closed = false;
    fireAndForget(
        [](QWidget* host, ProviderContainer& c, bool* closed) -> QCoro::Task<void> {
            co_await DeployModal::show(host, c, 7, QStringLiteral("sitrox/paper"), QStringLiteral("Travel"));
            *closed = true;
        }(host, container, &closed),
        QStringLiteral("test"));
    const auto shown = [&](const QString& name) -> QWidget* {
        for (QWidget* w : window.findChildren<QWidget*>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("DeployProgressPage")) != nullptr; }));
    const auto* progress = static_cast<DeployProgressPage*>(shown(QStringLiteral("DeployProgressPage")));
    EXPECT_TRUE(progress->shownText().contains(QStringLiteral("Deploy failed")));
    EXPECT_TRUE(progress->shownText().contains(
        QStringLiteral("Vercel did not accept the token. Check the token in Settings, then try again.")));
    QToolButton* back = nullptr;
    for (QToolButton* b : window.findChildren<QToolButton*>())
        if (b->isVisible() && b->toolTip() == QStringLiteral("Back"))
            back = b;
    ASSERT_TRUE(back);
    back->click();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("DeployMainPage")) != nullptr; }));
    EXPECT_EQ(registry.state().sessionFor(7).phase, DeploySessionPhase::idle);
    auto* page = static_cast<DeployMainPage*>(shown(QStringLiteral("DeployMainPage")));
    page->selectPlatform(K::vercel);
    ASSERT_TRUE(pickWithMouse(page->projectField(), QStringLiteral("travel")));
    EXPECT_TRUE(page->startButton()->isEnabled());
    AdaptiveModalScope::maybeOf(page)->dismiss({});
    ASSERT_TRUE(waitUntil([&] { return closed; }));
}

TEST(DeployUrl, OnlyWebAddressesOpen) {
    for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "", "smb://host/share"})
        EXPECT_FALSE(openDeployUrl(QString::fromUtf8(url))) << url;
}

TEST_F(DeployModalTest, TheDialogLeavesTheSiteTextsItWasGivenIntact) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* navigator = new Navigator;
    layout->addWidget(navigator);
    auto* host = new QWidget;
    navigator->push(host, QStringLiteral("/"));
    window.resize(1000, 800);
    window.show();
    // Texts of their own, as the site list holds them; a literal's data is never freed.
    QString title = QStringLiteral("Travel ") + QString::number(7);
    QString theme = QStringLiteral("sitrox/") + QStringLiteral("paper");
    for (int round = 0; round < 2; ++round) {
        bool closed = false;
        fireAndForget(
            [](QWidget* host, ProviderContainer& c, QString theme, QString title,
               bool* closed) -> QCoro::Task<void> {
                co_await DeployModal::show(host, c, 7, theme, title);
                *closed = true;
            }(host, container, theme, title, &closed),
            QStringLiteral("test"));
        // The page shown now; the closed round's page may linger hidden until deleted.
        const auto page = [&]() -> QWidget* {
            for (QWidget* w : window.findChildren<QWidget*>(QStringLiteral("DeployMainPage")))
                if (w->isVisible())
                    return w;
            return nullptr;
        };
        ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
        AdaptiveModalScope::maybeOf(page())->dismiss({});
        ASSERT_TRUE(waitUntil([&] { return closed; }));
    }
    // Closed pages go on a later turn; then nothing but these holds the texts, and a copy
    // released twice would have left them shared with nobody.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.findChild<QWidget*>(QStringLiteral("DeployMainPage")));
    EXPECT_TRUE(title.isDetached());
    EXPECT_TRUE(theme.isDetached());
    EXPECT_EQ(theme, QStringLiteral("sitrox/paper"));
}

} // namespace
