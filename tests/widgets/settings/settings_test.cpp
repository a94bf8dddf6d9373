#include "app/app_routes.h"
#include "core_bridge/core_errors.h"
#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/async_task.h"
#include "platform/navigator.h"
#include "platform/router.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/locale_notifier.h"
#include "providers/router_provider.h"
#include "providers/search_index_rebuild_status_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "providers/open_app_settings.h"
#include "services/settings/notes_exchange_service.h"
#include "providers/widget_shell_context.h"
#include "support/app_update_test_support.h"
#include "support/loopback_http_server.h"
#include "support/stored_preference.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "services/legal_documents_config.h"
#include "theme/app_theme.h"
#include "update/update_settings.h"
#include "widgets/app/my_app.h"
#include "widgets/common/settings/settings_external_pages.h"
#include "widgets/common/settings/settings_tiles.h"
#include "widgets/common/toast_host.h"
#include "widgets/settings/desktop_settings_modal.h"
#include "widgets/settings/exchange_widgets.h"
#include "widgets/settings/export_notes_settings_screen.h"
#include "widgets/settings/import_notes_settings_screen.h"
#include "widgets/settings/settings_action_tiles.h"
#include "widgets/settings/settings_choice_list.h"
#include "widgets/settings/settings_home_list_body.h"
#include "widgets/settings/theme_settings_screen.h"
#include "widgets/common/tag_input_widget.h"
#include "widgets/ui_events.h"
#include "utils/save_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScrollArea>
#include <QStandardPaths>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <coroutine>
#include <memory>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// A window with a page on its own navigator, a toast host and a container with the
// application's routes and the real core.
class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        documents = testing_support::startRealCore();
        container = std::make_unique<ProviderContainer>();
        provideAppRoutes(*container);
        testing_support::useRealCore(*container);
        testing_support::setCoreBootstrap(*container, CoreLibraryBootstrapState::ready(documents));
    }
    void TearDown() override {
        window.reset();
        // A dialog closed with its window finishes on a later turn, still reading the container.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        container.reset();
    }
    void showAt(int width) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator;
        layout->addWidget(navigator);
        page = new QWidget;
        navigator->push(page, QStringLiteral("/"));
        toasts = new ToastHost(window.get());
        window->resize(width, 800);
        window->show();
        QCoreApplication::processEvents();
    }
    std::optional<AppModalSurfaceId> openSurface() {
        return container->read(appModalLayerCoordinatorProvider).state().openSurface;
    }
    template <typename T> T* find() { return window->findChild<T*>(); }
    QStringList toastTexts() const {
        QStringList texts;
        for (const auto& toast : toasts->visibleToasts())
            texts << toast.message;
        return texts;
    }

    QString documents;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    QWidget* page = nullptr;
    ToastHost* toasts = nullptr;
};

// A deploy page with unsaved edits: it answers the leave question as the test says.
class GuardedPage final : public QWidget, public SettingsLeaveGuard {
public:
    int asked = 0;
    bool answer = false;
    QCoro::Task<bool> confirmLeave() override {
        ++asked;
        co_return answer;
    }
};

} // namespace

TEST_F(SettingsWindow, SettingsAreADialogFrom600PixelsAndARouteBelow) {
    struct Case {
        int width;
        bool dialog;
    } cases[] = {{599, false}, {600, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SetUp();
        showAt(c.width);
        WidgetShellContext shell(page, *container);
        OpenAppSettings::show(shell);
        if (c.dialog) {
            ASSERT_TRUE(waitUntil([&] { return find<SettingsHomeListBody>() != nullptr; }));
            EXPECT_EQ(openSurface(), AppModalSurfaceId::desktopSettings);
            EXPECT_NE(container->read(routerProvider).path(), QStringLiteral("/settings"));
            // Asking again while it is open closes it.
            OpenAppSettings::show(shell);
            ASSERT_TRUE(waitUntil([&] { return find<SettingsHomeListBody>() == nullptr; }));
            EXPECT_EQ(openSurface(), std::nullopt);
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(container->read(routerProvider).path(), QStringLiteral("/settings"));
            EXPECT_EQ(openSurface(), std::nullopt);
        }
        TearDown();
    }
}

TEST_F(SettingsWindow, DialogPagesGoBackToTheListAndCloseWhole) {
    showAt(1000);
    fireAndForget(DesktopSettingsModal::show(page, *container), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return find<SettingsHomeListBody>() != nullptr; }));
    auto* list = find<SettingsHomeListBody>();
    // No address for help or contact in this build: their rows are left out.
    EXPECT_EQ(list->helpRow(), nullptr);
    EXPECT_EQ(list->contactRow(), nullptr);
    Q_EMIT list->row(SettingsPage::language)->tapped();
    ASSERT_TRUE(waitUntil([&] {
        auto* top = qobject_cast<DesktopSettingsSubpage*>(
            find<SettingsHomeListBody>()->window()->findChildren<Navigator*>().last()->topWidget());
        return top && top->objectName() == QLatin1String("desktopSettingsSubpage");
    }));
    Navigator* modal = window->findChildren<Navigator*>().last();
    auto* language = qobject_cast<DesktopSettingsSubpage*>(modal->topWidget());
    ASSERT_NE(language->backButton(), nullptr);
    QTest::mouseClick(language->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return modal->routes().size() == 1; }));
    EXPECT_EQ(openSurface(), AppModalSurfaceId::desktopSettings);
    Q_EMIT find<SettingsHomeListBody>()->row(SettingsPage::theme)->tapped();
    ASSERT_TRUE(waitUntil([&] { return modal->routes().size() == 2; }));
    auto* theme = qobject_cast<DesktopSettingsSubpage*>(modal->topWidget());
    QTest::mouseClick(theme->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return openSurface() == std::nullopt; }));
}

TEST_F(SettingsWindow, DeployPageAsksBeforeItIsLeft) {
    auto* deploy = new GuardedPage;
    container->overrideWith(settingsExternalPagesProvider, [deploy](Ref&) {
        auto pages = std::make_shared<SettingsExternalPages>();
        pages->deploy = [deploy](bool embedded) -> QWidget* {
            EXPECT_TRUE(embedded);
            return deploy;
        };
        return pages;
    });
    showAt(1000);
    WidgetShellContext shell(page, *container);
    OpenAppSettings::showDeploy(shell);
    ASSERT_TRUE(waitUntil([&] { return deploy->isVisible(); }));
    Navigator* modal = window->findChildren<Navigator*>().last();
    auto* subpage = qobject_cast<DesktopSettingsSubpage*>(modal->topWidget());
    ASSERT_NE(subpage, nullptr);
    EXPECT_EQ(modal->routes().size(), 2); // the list lies below

    // Close, back and Escape each ask; "Cancel" keeps the dialog on the page.
    QTest::mouseClick(subpage->closeButton(), Qt::LeftButton);
    QTest::mouseClick(subpage->backButton(), Qt::LeftButton);
    QTest::keyClick(subpage, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return deploy->asked == 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(modal->topWidget(), subpage);
    EXPECT_EQ(openSurface(), AppModalSurfaceId::desktopSettings);

    deploy->answer = true;
    QTest::mouseClick(subpage->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return modal->routes().size() == 1; }));
    EXPECT_EQ(openSurface(), AppModalSurfaceId::desktopSettings);
}

TEST_F(SettingsWindow, ThemeChoiceRepaintsAnOpenWindowAndIsStored) {
    // The application root applies the theme; its pages need no core here.
    auto root = std::make_unique<ProviderContainer>();
    provideAppRoutes(*root);
    testing_support::setCoreBootstrap(*root, CoreLibraryBootstrapState{});
    MyApp app(*root);
    app.resize(800, 600);
    app.show();
    ThemeSettingsScreen screen(*root, true);
    screen.show();
    QCoreApplication::processEvents();
    const QList<QRadioButton*> rows = screen.choices()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0]->isChecked()); // light until chosen
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_TRUE(AppTheme::current().isDark());
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.5);
    EXPECT_EQ(testing_support::storedPreference(QStringLiteral("app_theme_mode")).toString(), "dark");
    QTest::mouseClick(rows[0], Qt::LeftButton);
    EXPECT_FALSE(AppTheme::current().isDark());
}

namespace {

// A core whose rebuild takes as long as the test wants, and says it runs meanwhile.
class SlowRebuildCore final : public CoreLibApiUnimplemented {
public:
    bool running = false;
    int rebuilds = 0;
    int statusQueries = 0;
    std::coroutine_handle<> held;

    QCoro::Task<bool> searchIndexRebuildInProgress() override {
        ++statusQueries;
        co_return running;
    }
    QCoro::Task<quint32> rebuildSearchIndex() override {
        ++rebuilds;
        running = true;
        struct Hold {
            SlowRebuildCore* core;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) { core->held = h; }
            void await_resume() const noexcept {}
        };
        co_await Hold{this};
        running = false;
        co_return quint32(7);
    }
    void finish() { std::exchange(held, nullptr).resume(); }
};

} // namespace

TEST_F(SettingsWindow, RebuildRowShowsARunningRebuildAndItsCount) {
    SlowRebuildCore core;
    auto own = std::make_unique<ProviderContainer>();
    testing_support::useCore(*own, core);
    showAt(800);
    auto* tile = new SettingsRebuildSearchIndexTile(*own);
    page->setLayout(new QVBoxLayout);
    page->layout()->addWidget(tile);
    tile->show();
    EXPECT_TRUE(tile->isPolling());
    Q_EMIT tile->tile()->tapped();
    ASSERT_TRUE(waitUntil([&] { return core.rebuilds == 1; }));
    // The next poll learns of the rebuild: the row turns busy and takes no second tap.
    ASSERT_TRUE(waitUntil([&] { return !tile->tile()->isTileEnabled(); }));
    EXPECT_NE(qobject_cast<SettingsListTileBusyIndicator*>(tile->tile()->trailing()), nullptr);
    QTest::mouseClick(tile->tile(), Qt::LeftButton);
    core.finish();
    ASSERT_TRUE(waitUntil([&] { return toastTexts().contains("Search index rebuilt (7 notes)"); }));
    EXPECT_EQ(core.rebuilds, 1);
    ASSERT_TRUE(waitUntil([&] { return tile->tile()->isTileEnabled(); }));

    // A rebuild someone else started is caught by the tap's own status query.
    core.running = true;
    Q_EMIT tile->tile()->tapped();
    ASSERT_TRUE(waitUntil(
        [&] { return toastTexts().contains("Search index is rebuilding, please wait"); }));
    EXPECT_EQ(core.rebuilds, 1);
    tile->hide();
    EXPECT_FALSE(tile->isPolling());
    delete tile;
    window.reset();
    own.reset();
}

namespace {

// The update row over an update host at `baseUrl` (empty: a build that names none).
void useUpdateHost(ProviderContainer& container, const QString& baseUrl, const QString& cache) {
    container.overrideWith(updateSettingsProvider, [baseUrl, cache](Ref&) {
        auto settings = std::make_shared<UpdateSettings>();
        settings->baseUrl = baseUrl;
        settings->runningVersion = QStringLiteral("1.0.0");
        settings->runningBuild = QStringLiteral("10");
        settings->allowLoopbackHttp = true;
        settings->updateCacheDir = [cache] { return cache; };
        settings->variant = [] { return DistributionVariant::setup; };
        return settings;
    });
}

} // namespace

TEST_F(SettingsWindow, UpdateRowNeedsAnUpdateHost) {
    testing_support::LoopbackHttpServer server;
    server.serve("GET", "/app-pkgs/linux/latest.json", 200,
                 R"({"version":"1.0.0","build_number":10,"mandatory":false,)"
                 R"("rollout_percent":100,"release_notes":"","app_store_url":"https://store.test/x"})");
    struct Case {
        const char* name;
        QString baseUrl;
        bool enabled;
        QString toast;
    } cases[] = {
        {"no host", QString(), false, QString()},
        {"loopback host", server.baseUrl(), true, QStringLiteral("You are on the latest version")},
    };
    showAt(800);
    page->setLayout(new QVBoxLayout);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A build of its own: the update settings are read once per run.
        ProviderContainer own;
        testing_support::useRealCore(own);
        useUpdateHost(own, c.baseUrl, QDir(documents).filePath("update-cache"));
        auto* tile = new SettingsCheckForUpdatesTile(own);
        page->layout()->addWidget(tile);
        EXPECT_EQ(tile->tile()->isTileEnabled(), c.enabled);
        EXPECT_EQ(tile->tile()->subtitle().contains("Updates are not available in this build"),
                  !c.enabled);
        const size_t asked = server.requests().size();
        QTest::mouseClick(tile->tile(), Qt::LeftButton);
        Q_EMIT tile->tile()->tapped();
        if (c.enabled) {
            ASSERT_TRUE(waitUntil([&] { return toastTexts().contains(c.toast); }));
            EXPECT_GT(server.requests().size(), asked);
        } else {
            QTest::qWait(50);
            EXPECT_EQ(server.requests().size(), asked);
            EXPECT_TRUE(toastTexts().isEmpty()) << toastTexts().join('|').toStdString();
        }
        delete tile;
    }
}

TEST_F(SettingsWindow, UpdateRowMadeDuringAManualCheckShowsItBusy) {
    useUpdateHost(*container, QStringLiteral("http://127.0.0.1:9"), documents);
    auto& controller = testing_support::useSettableUpdateController(*container);
    AppUpdateSessionState checking;
    checking.manualCheckBusy = true;
    controller.set(checking);
    showAt(800);
    // Reopened during the check: the row shows the check, not an idle row.
    auto* tile = new SettingsCheckForUpdatesTile(*container, page);
    EXPECT_FALSE(tile->tile()->isTileEnabled());
    EXPECT_NE(qobject_cast<SettingsListTileBusyIndicator*>(tile->tile()->trailing()), nullptr);
    controller.set(AppUpdateSessionState{});
    EXPECT_TRUE(tile->tile()->isTileEnabled());
    EXPECT_NE(qobject_cast<SettingsCopyTrailing*>(tile->tile()->trailing()), nullptr);
}

TEST_F(SettingsWindow, LegalLinksNeedASite) {
    showAt(800);
    page->setLayout(new QVBoxLayout);
    for (const char* host : {"", "site.test"}) {
        SCOPED_TRACE(host);
        LegalDocumentsConfig::overrideSiteHost(QString::fromLatin1(host));
        auto* list = new SettingsHomeListBody(
            *container,
            std::make_unique<RouteSettingsSubpageNavigation>(container->read(routerProvider)),
            true, page);
        page->layout()->addWidget(list);
        const bool shown = *host != 0;
        EXPECT_EQ(list->privacyLink() != nullptr, shown);
        EXPECT_EQ(list->termsLink() != nullptr, shown);
        if (shown)
            EXPECT_EQ(list->privacyLink()->label(), QStringLiteral("Privacy policy"));
        delete list;
    }
    LegalDocumentsConfig::overrideSiteHost(std::nullopt);
}

TEST_F(SettingsWindow, FooterLinksWrapOnANarrowWindowAndStayCentred) {
    LegalDocumentsConfig::overrideSiteHost(QStringLiteral("site.test"));
    showAt(800);
    page->setLayout(new QVBoxLayout);
    auto* list = new SettingsHomeListBody(
        *container,
        std::make_unique<RouteSettingsSubpageNavigation>(container->read(routerProvider)), true,
        page);
    page->layout()->addWidget(list);
    QList<SettingsFooterLink*> links{list->privacyLink(), list->termsLink()};
    if (list->homeLink())
        links << list->homeLink();
    ASSERT_NE(links[0], nullptr);
    int together = 0;
    for (SettingsFooterLink* link : links)
        together += link->sizeHint().width();
    for (const int width : {800, together / 2 + 40}) {
        SCOPED_TRACE(width);
        window->setMinimumSize(0, 0);
        window->resize(width, 800);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const bool narrow = width < 800;
        ASSERT_LE(list->width(), width);
        auto* footer = list->findChild<QWidget*>(QStringLiteral("settingsFooter"));
        ASSERT_NE(footer, nullptr);
        int left = footer->width(), right = 0;
        for (SettingsFooterLink* link : links) {
            ASSERT_TRUE(link->isVisible());
            const QRect at(link->mapTo(list, QPoint(0, 0)), link->size());
            // Whole, and inside the list: never cut off at its edge.
            EXPECT_EQ(link->width(), link->sizeHint().width());
            EXPECT_GE(at.left(), 0);
            EXPECT_LE(at.right(), list->width());
            const QRect inFooter(link->mapTo(footer, QPoint(0, 0)), link->size());
            left = std::min(left, inFooter.left());
            right = std::max(right, inFooter.right() + 1);
        }
        const int firstY = links[0]->mapTo(list, QPoint(0, 0)).y();
        const int lastY = links.last()->mapTo(list, QPoint(0, 0)).y();
        if (narrow) {
            EXPECT_GT(lastY, firstY) << "the last link goes to a row of its own";
        } else {
            EXPECT_EQ(lastY, firstY);
            EXPECT_NEAR(left, footer->width() - right, 2) << "one centred row";
        }
    }
    delete list;
    LegalDocumentsConfig::overrideSiteHost(std::nullopt);
}

TEST_F(SettingsWindow, HomeListSubtitlesFollowTheChoices) {
    showAt(800);
    auto* list = new SettingsHomeListBody(
        *container, std::make_unique<RouteSettingsSubpageNavigation>(container->read(routerProvider)),
        true, page);
    page->setLayout(new QVBoxLayout);
    page->layout()->addWidget(list);
    EXPECT_EQ(list->row(SettingsPage::language)->subtitle(), "Follow system");
    EXPECT_EQ(list->row(SettingsPage::font)->subtitle(), QStringLiteral("Follow system · 14"));
    struct Case {
        std::optional<AppLocale> locale;
        QString subtitle;
    } cases[] = {
        {AppLocale(QStringLiteral("en"), QStringLiteral("US")), QStringLiteral("English")},
        {AppLocale(QStringLiteral("zh")), QStringLiteral("Follow system")},
        {std::nullopt, QStringLiteral("Follow system")},
    };
    for (const Case& c : cases) {
        container->read(localeProvider).setLocale(c.locale);
        EXPECT_EQ(list->row(SettingsPage::language)->subtitle(), c.subtitle);
    }
    container->read(themeModeProvider).setTheme(ThemeMode::Dark);
    EXPECT_EQ(list->row(SettingsPage::theme)->subtitle(), "Dark theme");
    Q_EMIT list->row(SettingsPage::importNotes)->tapped();
    EXPECT_EQ(container->read(routerProvider).path(), QStringLiteral("/settings/import"));
    container->read(themeModeProvider).setTheme(ThemeMode::Light);
}

namespace {

// Records what the pages hand to the core and answers as the test says.
class FakeExchange final : public NotesExchangeService {
public:
    using NotesExchangeService::NotesExchangeService;
    std::optional<ExportNotesOptions> exported;
    std::optional<ImportNotesOptions> imported;
    QString archive;
    ImportNotesResult counts;
    QCoro::Task<QString> exportNotes(ExportNotesOptions options) override {
        exported = options;
        co_return archive;
    }
    QCoro::Task<ImportNotesResult> importNotes(QString, ImportNotesOptions options) override {
        imported = options;
        if (importError)
            throw CoreCallError(*importError);
        co_return counts;
    }
    // The core's refusal of an import.
    std::optional<QString> importError;
};

class FakeDialogs final : public ExchangeFileDialogs {
public:
    std::optional<QString> saveAs;
    std::optional<QString> source;
    QString suggested;
    QCoro::Task<std::optional<QString>> chooseSaveFile(QWidget*, QString,
                                                       QString suggestedPath) override {
        suggested = suggestedPath;
        co_return std::optional<QString>(saveAs); // a copy: the member stays
    }
    QCoro::Task<std::optional<QString>> chooseSourceFile(QWidget*, QString) override {
        co_return std::optional<QString>(source);
    }
};

} // namespace

TEST_F(SettingsWindow, ExportSavesACopyOfTheCoresArchive) {
    std::shared_ptr<FakeExchange> exchange;
    auto dialogs = std::make_shared<FakeDialogs>();
    container->overrideWith(notesExchangeServiceProvider, [&exchange](Ref& ref) {
        exchange = std::make_shared<FakeExchange>(ref);
        return exchange;
    });
    container->overrideWith(exchangeFileDialogsProvider, [dialogs](Ref&) { return dialogs; });
    showAt(800);
    auto* screen = new ExportNotesSettingsScreen(*container, true, page);
    page->setLayout(new QVBoxLayout);
    page->layout()->addWidget(screen);
    const QString folder = testing_support::makeTempDir();
    const QString core = folder + QStringLiteral("/notes_export_20240101-000000.zip");
    {
        QFile file(core);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK archive bytes");
    }
    container->read(notesExchangeServiceProvider);
    exchange->archive = core;

    // A start after the end is refused before anything runs.
    screen->startDateField()->setDate(QDate(2024, 5, 3));
    Q_EMIT screen->startDateField()->dateChanged(QDate(2024, 5, 3));
    screen->endDateField()->setDate(QDate(2024, 5, 2));
    Q_EMIT screen->endDateField()->dateChanged(QDate(2024, 5, 2));
    runTask(screen->_runExport());
    EXPECT_EQ(screen->inlineError(), "Start date cannot be later than end date");
    EXPECT_FALSE(exchange->exported);

    // A tag still typed in the filter is not sent.
    screen->_resetForm();
    screen->tagFilterInput()->newTagField()->setText(QStringLiteral("pending"));
    dialogs->saveAs = folder + QStringLiteral("/mine.zip");
    runTask(screen->_runExport());
    ASSERT_TRUE(exchange->exported);
    EXPECT_EQ(exchange->exported->tags, std::nullopt);
    EXPECT_EQ(exchange->exported->byDir, std::nullopt);
    QFile saved(*dialogs->saveAs);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly))
        << (screen->resultCard() ? screen->resultCard()->message().toStdString() : "no card");
    EXPECT_EQ(saved.readAll(), "PK archive bytes");
    ASSERT_NE(screen->resultCard(), nullptr);
    // The file the user saved, not the core's copy in the cache.
    EXPECT_EQ(screen->resultCard()->message(), "File name: mine.zip");
    EXPECT_TRUE(QFile::exists(core));

    // A cancelled dialog leaves no card.
    dialogs->saveAs.reset();
    runTask(screen->_runExport());
    EXPECT_EQ(screen->resultCard(), nullptr);
    EXPECT_FALSE(screen->isBusy());
}

TEST_F(SettingsWindow, ImportSendsPendingTagsAndShowsExactCounts) {
    std::shared_ptr<FakeExchange> exchange;
    auto dialogs = std::make_shared<FakeDialogs>();
    container->overrideWith(notesExchangeServiceProvider, [&exchange](Ref& ref) {
        exchange = std::make_shared<FakeExchange>(ref);
        return exchange;
    });
    container->overrideWith(exchangeFileDialogsProvider, [dialogs](Ref&) { return dialogs; });
    container->read(notesExchangeServiceProvider);
    showAt(800);
    auto* screen = new ImportNotesSettingsScreen(*container, true, page);
    page->setLayout(new QVBoxLayout);
    page->layout()->addWidget(screen);

    runTask(screen->_runImport());
    EXPECT_EQ(screen->inlineError(), "Please choose a zip, folder, or markdown file first");
    EXPECT_FALSE(exchange->imported);

    dialogs->source = QStringLiteral("C:\\Users\\me\\notes.zip");
    runTask(screen->_pickSourceFile());
    EXPECT_EQ(screen->sourceText()->text(), "notes.zip");
    screen->appendTagsInput()->newTagField()->setText(QStringLiteral("Work/Imported"));
    screen->tagPathRootInput()->newTagField()->setText(QStringLiteral("not valid/"));
    exchange->counts = {(quint64(1) << 53) + 1, 0, 18446744073709551615ull, 2};
    runTask(screen->_runImport());
    ASSERT_TRUE(exchange->imported);
    EXPECT_EQ(exchange->imported->appendTags, QStringList{QStringLiteral("Work/Imported")});
    EXPECT_EQ(exchange->imported->tagPathRoot, std::nullopt);
    EXPECT_EQ(exchange->imported->defaultDir, std::nullopt);
    EXPECT_EQ(exchange->imported->forceDir, std::nullopt);
    EXPECT_EQ(exchange->imported->idConflict, ImportNoteIdConflict::skip);
    ASSERT_NE(screen->resultCard(), nullptr);
    const auto metrics = screen->resultCard()->metrics();
    ASSERT_EQ(metrics.size(), 4);
    EXPECT_EQ(metrics[0].value, "9007199254740993");
    EXPECT_EQ(metrics[2].value, "18446744073709551615");
    EXPECT_EQ(metrics[3].label, "Copies");
    EXPECT_FALSE(screen->isBusy());
}

// The card showed "CoreCallError(a note in the archive is larger than 16 MiB: …)".
TEST_F(SettingsWindow, AFailedImportShowsTheCoresMessageAlone) {
    std::shared_ptr<FakeExchange> exchange;
    auto dialogs = std::make_shared<FakeDialogs>();
    container->overrideWith(notesExchangeServiceProvider, [&exchange](Ref& ref) {
        exchange = std::make_shared<FakeExchange>(ref);
        return exchange;
    });
    container->overrideWith(exchangeFileDialogsProvider, [dialogs](Ref&) { return dialogs; });
    container->read(notesExchangeServiceProvider);
    showAt(800);
    auto* screen = new ImportNotesSettingsScreen(*container, true, page);
    page->setLayout(new QVBoxLayout);
    page->layout()->addWidget(screen);
    dialogs->source = QStringLiteral("/home/me/notes.zip");
    runTask(screen->_pickSourceFile());
    const QString message =
        QStringLiteral("a note in the archive is larger than 16 MiB: big.md");
    exchange->importError = message;
    runTask(screen->_runImport());
    ASSERT_NE(screen->resultCard(), nullptr);
    EXPECT_EQ(screen->resultCard()->message(), message);
    EXPECT_FALSE(screen->isBusy());
}

namespace {

// The result comes into view below a form taller than the window; the save dialog starts in
// the documents folder, then where the user saved last.
TEST_F(SettingsWindow, ExportResultIsScrolledIntoViewAndTheDialogStartsWhereTheUserSaved) {
    QSettings().remove(SaveFolder::kPreferenceKey);
    // An existing documents folder; a missing one gives the home folder instead.
    ASSERT_TRUE(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    std::shared_ptr<FakeExchange> exchange;
    auto dialogs = std::make_shared<FakeDialogs>();
    container->overrideWith(notesExchangeServiceProvider, [&exchange](Ref& ref) {
        exchange = std::make_shared<FakeExchange>(ref);
        return exchange;
    });
    container->overrideWith(exchangeFileDialogsProvider, [dialogs](Ref&) { return dialogs; });
    container->read(notesExchangeServiceProvider);
    showAt(800);
    // Embedded as in the settings dialog: the dialog's scroll area scrolls the page.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* screen = new ExportNotesSettingsScreen(*container, true);
    scroll->setWidget(screen);
    page->setLayout(new QVBoxLayout);
    page->layout()->addWidget(scroll);
    window->resize(800, 260);
    QCoreApplication::processEvents();
    const QString folder = testing_support::makeTempDir();
    const QString core = folder + QStringLiteral("/notes_export_20240101-000000.zip");
    {
        QFile file(core);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK");
    }
    exchange->archive = core;
    const QString mine = testing_support::makeTempDir() + QStringLiteral("/mine.zip");
    dialogs->saveAs = mine;
    runTask(screen->_runExport());
    ASSERT_NE(screen->resultCard(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return screen->isResultCardInView(); }));
    EXPECT_EQ(QFileInfo(dialogs->suggested).absolutePath(),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));

    runTask(screen->_runExport());
    EXPECT_EQ(QFileInfo(dialogs->suggested).absolutePath(), QFileInfo(mine).absolutePath());
}

// The import's pickers start where the save dialogs start, not in the folder the application
// happened to be started from.
TEST_F(SettingsWindow, TheImportPickersStartInTheDocumentsFolderThenWhereTheUserSaved) {
    QSettings().remove(SaveFolder::kPreferenceKey);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString saved = testing_support::makeTempDir();
    ASSERT_NE(QDir::currentPath(), documents);
    showAt(800);
    ExchangeFileDialogs dialogs;
    using Pick = QCoro::Task<std::optional<QString>> (ExchangeFileDialogs::*)(QWidget*, QString);
    const struct {
        const char* name;
        Pick pick;
    } pickers[] = {{"file", &ExchangeFileDialogs::chooseSourceFile},
                   {"folder", &ExchangeFileDialogs::chooseSourceFolder}};
    for (const auto& picker : pickers) {
        for (const QString& expected : {documents, saved}) {
            SCOPED_TRACE(std::string(picker.name) + " " + expected.toStdString());
            if (expected == saved) {
                SaveFolder::rememberSavedFile(saved + QStringLiteral("/notes.zip"));
                runTask(preferenceWritesDone());
            } else {
                QSettings().remove(SaveFolder::kPreferenceKey);
            }
            QString started;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
                        started = dialog->directory().absolutePath();
                        dialog->reject();
                    }
                }
            });
            poll.start(10);
            const auto chosen = runTask((dialogs.*picker.pick)(window.get(), QStringLiteral("Pick")));
            EXPECT_FALSE(chosen.has_value());
            EXPECT_EQ(started.toStdString(), QDir(expected).absolutePath().toStdString());
        }
    }
    QSettings().remove(SaveFolder::kPreferenceKey);
}

QCoro::Task<void> pickInto(QWidget* context, QDate initial, std::optional<QDate>* picked,
                           bool* done) {
    *picked = co_await showExchangeDatePicker(context, initial, QDate(2020, 1, 1),
                                              QDate(2030, 12, 31));
    *done = true;
}

// The date picker is a card inside the window: OK hands the chosen day over, Cancel nothing.
TEST(ExchangeDatePicker, PicksInACardInsideTheWindow) {
    QWidget window;
    window.resize(900, 700);
    auto* field = new QLabel(QStringLiteral("field"), &window);
    window.show();
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        std::optional<QDate> picked;
        bool done = false;
        auto picking = pickInto(field, QDate(2024, 5, 6), &picked, &done);
        QWidget* card = nullptr;
        ASSERT_TRUE(testing_support::waitUntil([&] {
            card = nullptr;
            for (QWidget* found : window.findChildren<QWidget*>(QStringLiteral("exchangeDatePicker")))
                if (found->isVisible())
                    card = found;
            return card != nullptr;
        }));
        EXPECT_EQ(card->window(), &window);
        card->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2024, 5, 9));
        QPushButton* button = nullptr;
        for (QPushButton* b : card->findChildren<QPushButton*>())
            if (b->text() == (ok ? QStringLiteral("OK") : QStringLiteral("Cancel")))
                button = b;
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(testing_support::waitUntil([&] { return done; }));
        EXPECT_EQ(picked, ok ? std::optional(QDate(2024, 5, 9)) : std::nullopt);
    }
}

} // namespace
