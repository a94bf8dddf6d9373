/*
 * Brings the application up in a fixed order and records why the core library could not start, if
 * it could not. The work is split into replaceable steps, which run calls in turn: core bridge,
 * documents folder and logs, store opening, window, then the editor session and recent notes. A
 * core failure does not stop the window from being shown; it is kept in m_failure, published
 * through startupState and passed to analytics at the end. Afterwards tellOfTakenBackImport can
 * inform the user of an import that was undone, and placeApplicationRoot fills the main window.
 */
#include "app/app_startup.h"

#include "analytics/analytics_service.h"
#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "markdown_highlight/highlight_style.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/desktop_layout_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/fonts/remote_fonts_controller.h"
#include "services/app_documents.h"
#include "services/bootstrap_files.h"
#include "services/desktop_window_service.h"
#include "services/external_keyboard_service.h"
#include "providers/last_editor_session_bootstrap.h"
#include "services/quodo_scheme_hosts.h"
#include "services/quodo_web_view_environment.h"
#include "services/repositories/system_repository.h"
#include "services/system_time_zone.h"
#include "utils/show_toast.h"
#include "widgets/app/desktop_window_lifecycle.h"
#include "widgets/app/my_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>


// Only assembles the steps and runs none of them. Services are read from the container when a step
// is called, so the container has to outlive the returned object.
AppStartup::Steps AppStartup::defaultSteps(ProviderContainer& container)
{
    ProviderContainer* c = &container;
    Steps s;
    s.initCoreLib = [c] { return c->read(coreLibProvider).init(); };
    s.initTimeZone = [c] { return c->read(systemTimeZoneProvider).initTimeZone(); };
    s.appDocumentsDirectory = [] { return getAppDocumentsDirectory(); };
    s.useLogsFolder = [](const QString& path) {
        // A relative or blank path leaves the log where it is, rather than creating a folder
        // relative to the working directory.
        if (QDir::isAbsolutePath(path.trimmed()))
            Logger::instance().setLogDirectory(appLogsDirectory(path.trimmed()));
    };
    s.bootstrapDocumentsFiles = [](const QString& path) {
        bootstrapDocumentsFiles(path, Logger::instance());
    };
    s.loadMdStyles = [c] { return c->read(highlightThemesProvider).loadMdStyles(); };
    s.initLibrary = [c](const QString& path) {
        return c->read(coreLibApiProvider).initLibrary(path);
    };
    s.localApiStart = [c] { return c->read(coreLibApiProvider).localApiStart(); };
    s.scheduleStaleLogsCleanup = [](const QString& path) {
        scheduleStaleAppLogsCleanup(
            path,
            [](const AppLogsCleanupResult& result) {
                // A cleanup that found nothing to do leaves no line in the log.
                if (result.deletedCount == 0 && result.failedCount == 0)
                    return;
                QString line =
                    QStringLiteral("removed %1 expired log files").arg(result.deletedCount);
                if (result.failedCount >= 1)
                    line += QStringLiteral(", %1 failed").arg(result.failedCount);
                appLog().debug(line);
            },
            [](const std::exception& e, const StackTrace& stack) {
                appLog().warning(
                    QStringLiteral("removing expired log files failed: ") + errorText(e), stack);
            });
    };
    // The resolver is set ahead of prepare, so it is in place before the environment is ready for
    // use.
    s.ensureWebViewEnvironment = [c] {
        // Note images in the preview are looked up by the core.
        QuodoWebViewEnvironment::schemeHosts().setImagePathResolver(
            QuodoSchemeHosts::coreImagePathResolver(c));
        return QuodoWebViewEnvironment::prepare();
    };
    s.initExternalKeyboard = [c] { return c->read(externalKeyboardServiceProvider).init(); };
    s.bootstrapDesktopLayout = [c] { return c->read(desktopLayoutProvider).bootstrap(); };
    s.bootstrapWindow = [c](QMainWindow* window) {
        return c->read(desktopWindowServiceProvider).bootstrap(window);
    };
    s.restoreAndShowWindow = [c](QMainWindow* window) {
        // The first frame already has the chosen theme's colours, not the toolkit's grey.
        MyApp::applyStoredTheme(*c);
        return c->read(desktopWindowServiceProvider).restoreAndShowOnColdStart(window);
    };
    s.bootstrapLastEditorSession = [](ProviderContainer& container) {
        return bootstrapDesktopLastEditorSession(container);
    };
    s.refreshRecentNotes = [](ProviderContainer& container) {
        return container.read(recentOpenedNotesProvider).refresh();
    };
    s.bootstrapRemoteFonts = [](ProviderContainer& container) -> QCoro::Task<void> {
        auto& fonts = container.read(remoteFontsControllerProvider);
        // The local state at once; the sync, which downloads, once the privacy policy is
        // accepted.
        co_await fonts.load();
        co_await fonts.runBootstrap();
    };
    s.seedInitFailure = [c](std::exception_ptr error, StackTrace stack) {
        c->read(analyticsServiceProvider)
            .queueInitLibraryFailure(std::move(error), std::move(stack));
    };
    return s;
}

AppStartup::AppStartup(Steps steps) : m_steps(std::move(steps)) {}

// Both arguments are used across the waits, so they have to live until the task has finished.
QCoro::Task<void> AppStartup::run(ProviderContainer& container, QMainWindow* window)
{
    Logger& log = Logger::instance();

    // Block A: the bridge and the documents folder. Block B inside it: the core's own start.
    CoreStartStep step = CoreStartStep::coreLibrary;
    // Stays empty when the start fails before the store is opened; the block after the window is
    // then skipped.
    std::optional<QCoro::Task<void>> storeOpening;
    // Call it only inside a catch block: elsewhere std::current_exception returns null and the
    // cause would be lost.
    auto storeFailed = [&](const std::exception& e) {
        log.error(QStringLiteral("initLibrary failed: "), e);
        m_failure =
            Failure{std::current_exception(), errorStackTrace(e), CoreStartStep::notesStore};
    };
    try {
        co_await m_steps.initCoreLib();
        // Moves on only after the bridge is up, so the outer catch can tell a bridge failure from
        // a later one.
        step = CoreStartStep::documentsFolder;

        // Start-up does not wait for the time zone, and a failure is only logged. The function is
        // passed as a parameter, not captured: parameters are kept in the coroutine's frame, while
        // captures would vanish with the temporary lambda at the first suspension.
        fireAndForget(
            [](std::function<QCoro::Task<void>()> initTimeZone) -> QCoro::Task<void> {
                try {
                    co_await initTimeZone();
                    appLog().debug(QStringLiteral("time zone initialised"));
                } catch (const std::exception& e) {
                    appLog().error(QStringLiteral("time zone initialisation failed: "), e);
                }
            }(m_steps.initTimeZone),
            QStringLiteral("initTimeZone"));

        const QString documents = m_steps.appDocumentsDirectory();
        // Kept before the later steps can throw, so that startupState can name the folder even for
        // a failed start.
        m_documentsPath = documents;
        log.debug(QStringLiteral("documents folder: ") + documents);
        // Switching the log first lets the messages of the next step reach the new folder.
        m_steps.useLogsFolder(documents);

        // A failure here is logged and no more; the store can still be opened.
        try {
            m_steps.bootstrapDocumentsFiles(documents);
        } catch (const std::exception& e) {
            log.error(QStringLiteral("initialising the start-up files failed: "), e);
        }

        // An exception here goes to the outer catch, so the store is not opened.
        co_await m_steps.loadMdStyles();

        // The core opens the store on its own thread while the window is made and shown: with
        // a large store that takes longer than everything else before the window.
        try {
            // This catch sees only what is thrown while the task is being created. An error inside
            // the running task is held back and thrown where the task is awaited, after the window
            // is shown.
            storeOpening.emplace(m_steps.initLibrary(documents));
        } catch (const std::exception& e) {
            storeFailed(e);
        }
    } catch (const std::exception& e) {
        log.error(QStringLiteral("CoreLib.init() failed: "), e);
        // A cause already recorded is kept, as it is the earlier one.
        if (!m_failure)
            m_failure = Failure{std::current_exception(), errorStackTrace(e), step};
    }

    // From here to the shown window the steps run whether or not the core started, so the user
    // gets a window in either case.
    co_await m_steps.ensureWebViewEnvironment();
    co_await m_steps.initExternalKeyboard();
    co_await m_steps.bootstrapDesktopLayout();
    co_await m_steps.bootstrapWindow(window);
    co_await m_steps.restoreAndShowWindow(window);

    if (storeOpening) {
        try {
            co_await std::move(*storeOpening);
            // Set before the local API is started, because a failure of that API is only logged
            // and leaves the core ready.
            m_coreReady = true;
            log.debug(QStringLiteral("initLibrary done"));
            try {
                const QString started = co_await m_steps.localApiStart();
                log.debug(QStringLiteral("local_api started: ") + started);
            } catch (const std::exception& e) {
                log.error(QStringLiteral("local_api_start failed: "), e);
            }
            // The path has a value here: storeOpening is filled only after m_documentsPath has
            // been set.
            m_steps.scheduleStaleLogsCleanup(*m_documentsPath);
        } catch (const std::exception& e) {
            storeFailed(e);
        }
    }

    // Published before the session and the recent notes are restored, so that whatever asks for
    // the core's state from then on gets the outcome.
    container.read(coreLibraryBootstrapProvider).setStartupState(startupState());

    co_await m_steps.bootstrapLastEditorSession(container);
    co_await m_steps.refreshRecentNotes(container);

    // Runs in the background with its own error handling. It holds a pointer to the container,
    // which therefore has to outlive this task as well as run.
    fireAndForget(
        [](std::function<QCoro::Task<void>(ProviderContainer&)> fonts,
           ProviderContainer* c) -> QCoro::Task<void> {
            try {
                co_await fonts(*c);
            } catch (const std::exception& e) {
                appLog().error(QStringLiteral("starting the remote fonts failed: "), e);
            }
        }(m_steps.bootstrapRemoteFonts, &container),
        QStringLiteral("bootstrapRemoteFonts"));

    // Has to follow startupState, which may itself fill m_failure when the core is not ready and
    // no cause was recorded.
    if (m_failure)
        m_steps.seedInitFailure(m_failure->error, m_failure->stackTrace);
}

// Ready needs both an opened store and a non-blank path. If no path was kept, the folder is asked
// for once more, and an exception from that counts as no path.
CoreLibraryBootstrapState AppStartup::startupState()
{
    QString path = m_documentsPath.value_or(QString()).trimmed();
    if (path.isEmpty()) {
        try {
            path = m_steps.appDocumentsDirectory().trimmed();
        } catch (...) {
            path.clear();
        }
    }
    if (m_coreReady && !path.isEmpty())
        return CoreLibraryBootstrapState::ready(path);
    // Makes up a cause only when none was recorded: a blank path points to the documents folder,
    // otherwise the step is unknown. Storing it in m_failure lets run report it too.
    if (!m_failure) {
        const StateError error(
            path.isEmpty()
                ? QCoreApplication::translate(
                      "AppStartup",
                      "The app's documents folder could not be found, so the core library "
                      "cannot start")
                : QCoreApplication::translate("AppStartup",
                                              "The core library did not finish starting"));
        m_failure =
            Failure{std::make_exception_ptr(error), error.stackTrace(),
                    path.isEmpty() ? CoreStartStep::documentsFolder : CoreStartStep::unknown};
    }
    return CoreLibraryBootstrapState::failed(path, m_failure->error, m_failure->stackTrace,
                                             m_failure->step);
}

QCoro::Task<void> tellOfTakenBackImport(ProviderContainer& container,
                                        std::function<QCoro::Task<quint64>()> ask)
{
    // Depends on the state that run publishes, so before that, or after a failed start, nothing is
    // asked.
    if (!container.read(coreLibraryBootstrapProvider).state().isReady)
        co_return;
    // An empty function selects the real repository; a caller can pass its own instead.
    if (!ask) {
        ProviderContainer* c = &container;
        ask = [c] { return c->read(systemRepositoryProvider).takenBackImportNotes(); };
    }
    quint64 notes = 0;
    try {
        notes = co_await ask();
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("asking for a taken-back import failed: "), e);
        co_return;
    }
    // Zero means that no import was taken back, so the user is not disturbed.
    if (notes == 0)
        co_return;
    appLog().info(QStringLiteral("an import cut short was taken back: %1 notes").arg(notes));
    // One note has a sentence of its own without a number; a count of 3 gives "The 3 notes it had
    // written were taken back".
    const QString message =
        notes == 1 ? QCoreApplication::translate(
                         "AppStartup", "An import was cut short when the app last closed. The note "
                                       "it had written was taken back; import the file again.")
                   : QCoreApplication::translate(
                         "AppStartup", "An import was cut short when the app last closed. The %1 "
                                       "notes it had written were taken back; import the file "
                                       "again.")
                         .arg(notes);
    showToast(message, ToastType::Warning, 10000);
}

// The window takes ownership of its central widget and deletes the previous one, so a second call
// replaces the whole widget tree.
void placeApplicationRoot(ProviderContainer& container, QMainWindow* window) {
    window->setCentralWidget(new DesktopWindowLifecycle(container, window, new MyApp(container)));
}
