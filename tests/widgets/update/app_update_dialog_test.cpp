#include "widgets/update/app_update_dialog.h"
#include "widgets/update/app_update_dialog_host.h"

#include "analytics/analytics_service.h"
#include "l10n/app_localizations.h"
#include "platform/navigator.h"
#include "providers/router_provider.h"
#include "support/app_update_test_support.h"
#include "support/recording_installer.h"
#include "support/test_support.h"
#include "update/update_settings.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace testing_support;

namespace {

class RecordingClient final : public AnalyticsClient {
public:
    QCoro::Task<bool> sendEvent(QString name, QVariantMap data) override {
        events.append({name, data});
        co_return true;
    }
    QList<QPair<QString, QVariantMap>> events;
};

class AppUpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLocalizations::setCurrent(std::make_shared<AppLocalizationsEnUs>());
        container.overrideWith(platformInstallerProvider, [this](Ref&) { return installer; });
        settings->runningVersion = QStringLiteral("1.0.0");
        settings->runningBuild = QStringLiteral("1");
        container.overrideWith(updateSettingsProvider, [this](Ref&) { return settings; });
        controller = &useSettableUpdateController(container);
        container.read(analyticsServiceProvider).setClient(analytics);
        root = std::make_unique<Navigator>();
        root->setKey(&appRootNavigatorKey);
        host = new AppUpdateDialogHost(container, new QLabel(QStringLiteral("home")));
        root->push(host);
        root->resize(900, 700);
        root->show();
    }
    void TearDown() override {
        root.reset();
        AppLocalizations::setCurrent(nullptr);
    }

    // The dialog on screen; a closed one is hidden until it is deleted on a later turn.
    AppUpdateDialog* dialog() const {
        for (auto* found : root->findChildren<AppUpdateDialog*>())
            if (found->isVisible())
                return found;
        return nullptr;
    }
    // Sets the state and runs the turn after it, in which the host opens the dialog and a
    // closed dialog goes away.
    void set(AppUpdateSessionState state) {
        controller->set(std::move(state));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static AppUpdateSessionState inPhase(AppUpdatePhase phase, LatestRelease release) {
        AppUpdateSessionState state;
        state.phase = phase;
        state.release = std::move(release);
        return state;
    }
    QStringList visibleActions() const {
        QStringList actions;
        for (QPushButton* button : {dialog()->skipButton(), dialog()->laterButton(),
                                    dialog()->quitButton(), dialog()->primaryButton()})
            if (button->isVisible())
                actions << button->text();
        return actions;
    }

    ProviderContainer container;
    std::shared_ptr<UpdateSettings> settings = std::make_shared<UpdateSettings>();
    std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
    SettableAppUpdateController* controller = nullptr;
    std::shared_ptr<RecordingClient> analytics = std::make_shared<RecordingClient>();
    std::unique_ptr<Navigator> root;
    AppUpdateDialogHost* host = nullptr;
};

TEST_F(AppUpdateDialogTest, AMandatoryReleaseBlocksUntilItsPrimaryAction) {
    AppUpdateSessionState downloading =
        inPhase(AppUpdatePhase::sideloadDownloading, sampleRelease(true, QStringLiteral("Notes")));
    set(downloading);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("Update required"));
    EXPECT_EQ(dialog()->bodyLabel()->text(),
              QStringLiteral("This version is no longer supported. Please update to 2.1.0 to "
                             "continue."));
    EXPECT_EQ(visibleActions(), QStringList{"Downloading…"});
    EXPECT_FALSE(dialog()->primaryButton()->isEnabled());
    EXPECT_TRUE(dialog()->progressBar()->isVisible());
    EXPECT_EQ(dialog()->progressBar()->maximum(), 0); // no size known yet

    ui_events::keyClick(dialog(), Qt::Key_Escape);
    EXPECT_FALSE(root->maybePop());
    EXPECT_EQ(root->dialogCount(), 1);

    downloading.downloadProgress = 0.25;
    set(downloading);
    EXPECT_EQ(dialog()->progressBar()->value(), 250);

    AppUpdateSessionState ready = inPhase(AppUpdatePhase::sideloadReady, sampleRelease(true));
    ready.localPath = QStringLiteral("/nowhere/tulm.deb");
    set(ready);
    EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("Ready to install 2.1.0"));
    EXPECT_EQ(visibleActions(), QStringList{"Install now"});
    EXPECT_FALSE(root->maybePop());
    ASSERT_EQ(analytics->events.size(), 1);
    EXPECT_EQ(analytics->events[0].first, QStringLiteral("update_prompt"));
    EXPECT_EQ(analytics->events[0].second,
              (QVariantMap{{"channel", "sideloadDownloading"}, {"result", "show"}}));
}

TEST_F(AppUpdateDialogTest, AFailedDownloadStaysOnScreenWithRetry) {
    for (const bool mandatory : {true, false}) {
        SCOPED_TRACE(mandatory);
        set(inPhase(AppUpdatePhase::sideloadDownloading, sampleRelease(mandatory)));
        AppUpdateSessionState failed = inPhase(AppUpdatePhase::error, sampleRelease(mandatory));
        failed.errorMessage = QString::fromLatin1(AppUpdateErrors::downloadFailed);
        set(failed);
        ASSERT_TRUE(dialog());
        EXPECT_TRUE(dialog()->errorLabel()->isVisible());
        EXPECT_EQ(dialog()->errorLabel()->text(),
                  QStringLiteral("The update package could not be downloaded."));
        const QStringList expected =
            mandatory ? QStringList{"Retry"} : QStringList{"Later", "Retry"};
        EXPECT_EQ(visibleActions(), expected);
        EXPECT_TRUE(dialog()->primaryButton()->isEnabled());
        EXPECT_EQ(root->maybePop(), !mandatory);
        set({});
        EXPECT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
    }
}

// The installer's failure read "Click Install to update." beside a "Retry" button.
TEST_F(AppUpdateDialogTest, AFailedHandOverStillReadsAsReadyAndLaterKeepsThePackage) {
    AppUpdateSessionState failed = inPhase(AppUpdatePhase::error, sampleRelease());
    failed.localPath = QStringLiteral("/nowhere/tulm.deb");
    failed.installCommand = QStringLiteral("sudo apt install '/nowhere/tulm.deb'");
    failed.errorMessage = QString::fromLatin1(AppUpdateErrors::installFailed);
    set(inPhase(AppUpdatePhase::sideloadReady, sampleRelease()));
    set(failed);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("Ready to install 2.1.0"));
    EXPECT_EQ(dialog()->bodyLabel()->text(),
              QStringLiteral("The update package is kept on this computer:"));
    EXPECT_EQ(dialog()->errorLabel()->text(),
              QStringLiteral("The package could not be opened with the system's package "
                             "installer."));
    EXPECT_EQ(visibleActions(), (QStringList{"Later", "Retry"}));

    // "Later" on a verified package is the ready phase's Later: no suppression for this run.
    ui_events::mouseClick(dialog()->laterButton());
    EXPECT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
    EXPECT_EQ(controller->state().phase, AppUpdatePhase::idle);
    EXPECT_FALSE(controller->state().suppressOptionalDiscoveryThisSession);
}

// What each state of a package left to the user says: where it is, what to do with it, that
// the application is started again afterwards, and no button that does nothing.
TEST_F(AppUpdateDialogTest, EachByHandStateSaysWhereThePackageIsAndWhatToDo) {
    const QString folder = QStringLiteral("/home/ann/Documents/TulmNote/cache/app_update");
    const QString deb = folder + QStringLiteral("/tulm-note_2.1.0+21_amd64.deb");
    const QString archive = folder + QStringLiteral("/tulm-note-2.1.0+21-linux-x86_64.tar.gz");
    const QString command = QStringLiteral("su -c 'apt install '\\''") + deb +
                            QStringLiteral("'\\'''");
    const QString debHint = QStringLiteral(
        "To install it yourself, run this in a terminal, then quit and start Tulm Note again:");
    const QString archiveHint = QStringLiteral(
        "Unpack tulm-note-2.1.0+21-linux-x86_64.tar.gz from it, then quit and start tulm-note "
        "in the unpacked folder.");
    const QString kept = QStringLiteral("The update package is kept on this computer:");
    const QString inFolder = QStringLiteral("The update package is kept in this folder:");
    struct Case {
        const char* code;
        QString path;
        QString body;
        QString shownPath;
        QString hint;
        bool command;
        QString error;
        QStringList actions; // of a mandatory release
    } cases[] = {
        {AppUpdateErrors::noPackageInstaller, deb, kept, deb, debHint, true,
         QStringLiteral("No program on this computer installs the package."), {"Quit", "Retry"}},
        {AppUpdateErrors::installFailed, deb, kept, deb, debHint, true,
         QStringLiteral("The package could not be opened with the system's package installer."),
         {"Quit", "Retry"}},
        {AppUpdateErrors::installNotDone, deb, kept, deb, debHint, true,
         QStringLiteral("The package installer did not install the update."), {"Quit", "Retry"}},
        {AppUpdateErrors::unpackArchive, archive, inFolder, folder, archiveHint, false, QString(),
         {"Quit"}},
        {AppUpdateErrors::folderNotShown, archive, inFolder, folder, archiveHint, false,
         QStringLiteral("No file manager could show the folder."), {"Quit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        AppUpdateSessionState manual = inPhase(AppUpdatePhase::error, sampleRelease(true));
        manual.localPath = c.path;
        manual.errorMessage = QString::fromLatin1(c.code);
        if (c.command)
            manual.installCommand = command;
        set(manual);
        ASSERT_TRUE(dialog());
        EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("Ready to install 2.1.0"));
        EXPECT_EQ(dialog()->bodyLabel()->text(), c.body);
        EXPECT_TRUE(dialog()->manualInstallPanel()->isVisible());
        EXPECT_EQ(dialog()->packagePathLabel()->text(), c.shownPath);
        EXPECT_EQ(dialog()->installCommandLabel()->isVisible(), c.command);
        if (c.command)
            EXPECT_EQ(dialog()->installCommandLabel()->text(), command);
        EXPECT_EQ(dialog()->errorLabel()->isVisible(), !c.error.isEmpty());
        EXPECT_EQ(dialog()->errorLabel()->text(), c.error);
        EXPECT_EQ(visibleActions(), c.actions);
        bool hintShown = false;
        for (QLabel* label : dialog()->manualInstallPanel()->findChildren<QLabel*>())
            hintShown |= label->isVisible() && label->text() == c.hint;
        EXPECT_TRUE(hintShown) << c.hint.toStdString();
        // Nothing tells to click a button that is not there.
        for (QLabel* label : dialog()->findChildren<QLabel*>())
            EXPECT_FALSE(label->text().contains(QLatin1String("Click Install")));
        // The window has room for all of it: nothing is cut off behind a scroll bar, in either
        // language.
        for (const char* language : {"en_US", "zh_CN"}) {
            SCOPED_TRACE(language);
            ScopedAppLanguage shown(QString::fromLatin1(language));
            set({});
            ASSERT_TRUE(waitUntil([this] { return dialog() == nullptr && !host->isDialogShowing(); }));
            set(manual);
            ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
            auto* area = dialog()->findChild<QScrollArea*>();
            ASSERT_TRUE(area);
            EXPECT_FALSE(area->verticalScrollBar()->isVisible());
            EXPECT_GE(area->viewport()->height(),
                      area->widget()->heightForWidth(area->viewport()->width()));
        }
    }
}

// "Open folder" with no file manager did nothing and said nothing.
TEST_F(AppUpdateDialogTest, OpenFolderThatFailsSaysSo) {
    installer->fileManager.reset();
    AppUpdateSessionState manual = inPhase(AppUpdatePhase::error, sampleRelease());
    manual.localPath = QStringLiteral("/cache/app_update/tulm-note_2.1.0+21_amd64.deb");
    manual.installCommand = QStringLiteral("sudo apt install x");
    manual.errorMessage = QString::fromLatin1(AppUpdateErrors::noPackageInstaller);
    set(manual);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->errorLabel()->text(),
              QStringLiteral("No program on this computer installs the package."));
    ui_events::mouseClick(dialog()->openFolderButton());
    ASSERT_TRUE(waitUntil([this] {
        return dialog()->errorLabel()->text().contains(QLatin1String("No file manager"));
    }));
    EXPECT_EQ(dialog()->errorLabel()->text(),
              QStringLiteral("No program on this computer installs the package.\n"
                             "No file manager could show the folder."));
    EXPECT_TRUE(installer->folders.isEmpty());

    // Another package starts with a clean slate.
    manual.localPath = QStringLiteral("/cache/app_update/tulm-note_2.1.0+22_amd64.deb");
    set(manual);
    EXPECT_EQ(dialog()->errorLabel()->text(),
              QStringLiteral("No program on this computer installs the package."));
}

// A package that the installer did not install at an earlier run: the start opens the dialog
// on the way by hand, and a mandatory release keeps it from being dismissed.
TEST_F(AppUpdateDialogTest, APackageLeftToInstallByHandOpensTheDialogAtStart) {
    for (const bool mandatory : {true, false}) {
        SCOPED_TRACE(mandatory);
        AppUpdateSessionState manual = inPhase(AppUpdatePhase::error, sampleRelease(mandatory));
        manual.localPath = QStringLiteral("/cache/app_update/tulm-note_2.1.0+21_amd64.deb");
        manual.installCommand = QStringLiteral("sudo apt install x");
        manual.errorMessage = QString::fromLatin1(AppUpdateErrors::installNotDone);
        set(manual);
        ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
        EXPECT_EQ(dialog()->errorLabel()->text(),
                  QStringLiteral("The package installer did not install the update."));
        EXPECT_EQ(root->maybePop(), !mandatory);
        set({});
        EXPECT_TRUE(waitUntil([this] { return dialog() == nullptr && !host->isDialogShowing(); }));
    }
}

TEST_F(AppUpdateDialogTest, AShortBodyLeavesNoBlankSpaceAboveTheProgressBar) {
    set(inPhase(AppUpdatePhase::sideloadDownloading, sampleRelease(true)));
    ASSERT_TRUE(dialog());
    QLabel* body = dialog()->bodyLabel();
    QProgressBar* bar = dialog()->progressBar();
    const int bodyBottom = body->mapTo(dialog(), QPoint(0, body->height())).y();
    const int barTop = bar->mapTo(dialog(), QPoint(0, 0)).y();
    // The gap is the 16 pixels the layout puts there, give or take the body's rounding.
    EXPECT_LE(barTop - bodyBottom, 24) << bodyBottom << " " << barTop;
}

TEST_F(AppUpdateDialogTest, TheBannerLeadsToTheOptionalDialog) {
    set(bannerState());
    EXPECT_FALSE(dialog());
    controller->openDiscoveryDialogFromBanner();
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("New version 2.1.0"));
    EXPECT_EQ(dialog()->bodyLabel()->text(),
              QStringLiteral("Click Update now to download and verify the package."));
    EXPECT_EQ(visibleActions(), (QStringList{"Skip this version", "Later", "Update now"}));
    EXPECT_TRUE(dialog()->primaryButton()->isEnabled());
    ASSERT_EQ(analytics->events.size(), 1);
    EXPECT_EQ(analytics->events[0].second.value("channel"), QStringLiteral("sideloadPrompt"));

    ui_events::mouseClick(dialog()->laterButton());
    EXPECT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
    EXPECT_EQ(controller->state().phase, AppUpdatePhase::idle);
    EXPECT_TRUE(controller->state().suppressOptionalDiscoveryThisSession);
}

TEST_F(AppUpdateDialogTest, ReleaseNotesReplaceTheDefaultBodyOnlyWhereTheyMay) {
    struct Case {
        AppUpdatePhase phase;
        bool mandatory;
        const char* notes;
        const char* body;
    } cases[] = {
        {AppUpdatePhase::storeOffer, false, "", "A newer version is available in the app store."},
        {AppUpdatePhase::storeOffer, false, "Faster sync", "Faster sync"},
        {AppUpdatePhase::sideloadPrompt, false, "Faster sync", "Faster sync"},
        {AppUpdatePhase::sideloadDownloading, false, "", "Downloading update package…"},
        {AppUpdatePhase::sideloadDownloading, false, "Faster sync", "Faster sync"},
        {AppUpdatePhase::sideloadReady, false, "Faster sync",
         "The update package is ready. Click Install to update."},
        {AppUpdatePhase::sideloadPrompt, true, "Faster sync",
         "This version is no longer supported. Please update to 2.1.0 to continue."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        set(inPhase(c.phase, sampleRelease(c.mandatory, QString::fromUtf8(c.notes))));
        ASSERT_TRUE(dialog());
        EXPECT_EQ(dialog()->bodyLabel()->text(), QString::fromUtf8(c.body));
    }
}

TEST_F(AppUpdateDialogTest, AnOptionalDialogClosedByEscapeOpensAgainOnTheNextChange) {
    AppUpdateSessionState downloading =
        inPhase(AppUpdatePhase::sideloadDownloading, sampleRelease());
    set(downloading);
    ASSERT_TRUE(dialog());
    EXPECT_TRUE(root->maybePop());
    ASSERT_TRUE(waitUntil([this] { return dialog() == nullptr && !host->isDialogShowing(); }));
    EXPECT_EQ(controller->state().phase, AppUpdatePhase::sideloadDownloading);
    downloading.downloadProgress = 0.5;
    set(downloading);
    EXPECT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(analytics->events.size(), 2);
}

// "Install now" with nothing on the computer that installs a .deb: the dialog says where the
// package is and how to install it, and a mandatory release lets the user quit.
TEST_F(AppUpdateDialogTest, APackageNothingInstallsShowsWhereItIsAndHowToInstallIt) {
    const QString path =
        QStringLiteral("/home/ann/Documents/TulmNote/cache/app_update/tulm-note_2.1.0+21_amd64.deb");
    for (const bool mandatory : {true, false}) {
        SCOPED_TRACE(mandatory);
        installer->folders.clear();
        installer->quits = 0;
        AppUpdateSessionState ready = inPhase(AppUpdatePhase::sideloadReady, sampleRelease(mandatory));
        ready.localPath = path;
        set(ready);
        ASSERT_TRUE(dialog());
        EXPECT_FALSE(dialog()->manualInstallPanel()->isVisible());
        AppUpdateSessionState manual = ready;
        manual.phase = AppUpdatePhase::error;
        manual.errorMessage = QString::fromLatin1(AppUpdateErrors::noPackageInstaller);
        manual.installCommand = QStringLiteral("sudo apt install '") + path + QLatin1Char('\'');
        set(manual);
        ASSERT_TRUE(dialog());
        EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("Ready to install 2.1.0"));
        EXPECT_EQ(dialog()->errorLabel()->text(),
                  QStringLiteral("No program on this computer installs the package."));
        EXPECT_EQ(dialog()->bodyLabel()->text(),
                  QStringLiteral("The update package is kept on this computer:"));
        EXPECT_TRUE(dialog()->manualInstallPanel()->isVisible());
        EXPECT_EQ(dialog()->packagePathLabel()->text(), path);
        EXPECT_EQ(dialog()->installCommandLabel()->text(),
                  QStringLiteral("sudo apt install '") + path + QLatin1Char('\''));
        EXPECT_EQ(dialog()->openFolderButton()->text(), QStringLiteral("Open folder"));
        EXPECT_EQ(visibleActions(),
                  mandatory ? (QStringList{"Quit", "Retry"}) : (QStringList{"Later", "Retry"}));

        ui_events::mouseClick(dialog()->copyPathButton());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
        ui_events::mouseClick(dialog()->openFolderButton());
        EXPECT_EQ(installer->folders,
                  QStringList{QStringLiteral("/home/ann/Documents/TulmNote/cache/app_update")});
        if (mandatory) {
            EXPECT_FALSE(root->maybePop());
            ui_events::mouseClick(dialog()->quitButton());
            EXPECT_EQ(installer->quits, 1);
        } else {
            ui_events::mouseClick(dialog()->laterButton());
            EXPECT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
            EXPECT_EQ(installer->quits, 0);
        }
        set({});
        EXPECT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
    }
}

// Builds 1.0.0+1 and 1.0.0+2 both read "1.0.0": a rebuild of the running version is named by
// its build.
TEST_F(AppUpdateDialogTest, ARebuildOfTheRunningVersionIsNamedByItsBuild) {
    settings->runningVersion = QStringLiteral("2.1.0");
    struct Case {
        const char* language;
        AppUpdatePhase phase;
        const char* title;
        const char* body;
    } cases[] = {
        {"en_US", AppUpdatePhase::sideloadReady, "Ready to install 2.1.0 (build 21)",
         "The update package is ready. Click Install to update."},
        {"en_US", AppUpdatePhase::sideloadPrompt, "Update required",
         "This version is no longer supported. Please update to 2.1.0 (build 21) to continue."},
        {"zh_CN", AppUpdatePhase::sideloadReady, "新版本已就绪 2.1.0（构建 21）",
         "安装包已下载完成，点击立即安装完成更新。"},
        {"zh_CN", AppUpdatePhase::sideloadPrompt, "需要更新才能继续使用",
         "当前版本已不再受支持，请更新至 2.1.0（构建 21） 后继续。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScopedAppLanguage shown(QString::fromLatin1(c.language));
        AppUpdateSessionState state = inPhase(c.phase, sampleRelease(true));
        state.localPath = QStringLiteral("/nowhere/tulm.deb");
        set(state);
        ASSERT_TRUE(dialog());
        EXPECT_EQ(dialog()->titleLabel()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(dialog()->bodyLabel()->text(), QString::fromUtf8(c.body));
    }
}

} // namespace

