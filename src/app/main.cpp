// Tulm Note: the entry point. Start-up runs in its fixed order (AppStartup), then the window gets
// its application root.
#include "app/app_routes.h"
#include "app/feature_links.h"
#include "app/app_startup.h"
#include "app/startup_key_hold.h"
#include "widgets/note_list/recent_opened_notes_switcher.h"
#include "core_bridge/reply_channels.h"
#include "platform/app_version.h"
#include "platform/async_task.h"
#include "platform/heap_trim.h"
#include "platform/logger.h"
#include "platform/preference_writer.h"
#include "platform/private_file_mode.h"
#include "platform/quit_signal_bridge.h"
#include "platform/state_container.h"
#include "platform/ui_stall_watchdog.h"
#include "platform/web_engine_sandbox.h"
#include "providers/app_language_provider.h"
#include "providers/core_library_bootstrap_provider.h"
#include "services/fonts/remote_fonts_bootstrap.h"
#include "services/preferences_file_check.h"
#include "services/quodo_web_view_environment.h"
#include "widgets/common/web_view/shared_quodo_web_view.h"
#include "widgets/common/web_view/web_view_pool.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

namespace {

QCoro::Task<void> startApplication(ProviderContainer* container, QMainWindow* window)
{
    // Taken before start-up: a preview screen it restores marks this session.
    const bool previewShownLastSession = SharedQuodoWebView::takePreviewShownMark();
    // The window maps long before the restored note is ready: what is typed meanwhile waits.
    KeyInputHold::Handle keys = StartupKeyHold::begin(window);
    AppStartup startup(AppStartup::defaultSteps(*container));
    co_await startup.run(*container, window);
    placeApplicationRoot(*container, window);
    fireAndForget(StartupKeyHold::handOnWhenReady(*container, window, std::move(keys)),
                  QStringLiteral("start-up keys"));
    fireAndForget(tellOfTakenBackImport(*container), QStringLiteral("taken-back import"));
    SharedQuodoWebView::prewarmPoolIfPreviewWasShown(container->read(webViewPoolProvider), window,
                                                     previewShownLastSession);
    // What start-up only needed for a while goes back to the system once the first screens
    // have settled; the recent-notes switcher is readied meanwhile.
    QTimer::singleShot(std::chrono::milliseconds(1500), window, [container, window] {
        OpenRecentOpenedNotes::prewarm(window, *container);
    });
    QTimer::singleShot(std::chrono::seconds(2), [] { releaseFreeHeapMemory(); });
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything writes a file or starts a thread: what the process creates is private.
    PrivateFileMode::applyToProcess();
    // The web view's sandbox and its deferred OpenGL context are settled before the application
    // object; the web-engine module is loaded, and the engine started, with the first web view.
    prepareWebViewEnvironment();
    applyWebEngineSandboxPolicy();
    QApplication app(argc, argv);
    // Preferences and the support folder live under ~/.config/TulmNote and ~/.local/share/TulmNote.
    QApplication::setOrganizationName(QStringLiteral("TulmNote"));
    QApplication::setApplicationName(QStringLiteral("TulmNote"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tulm Note"));
    // Docks and task bars find the installed desktop entry (and its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("tulm-note"));
    QApplication::setApplicationVersion(app_version::version());
    appLog().info(QStringLiteral("Tulm Note %1 (%2) starting")
                      .arg(app_version::version(), app_version::buildNumber()));
    warnIfPreferencesFileUnusable(appLog());
#ifdef TULM_DEVELOPMENT_BUILD
    // Any stall of the interface thread is logged with where it was stuck.
    UiStallWatchdog::startForApplication();
#endif

    ReplyChannels::instance();
    ProviderContainer container;
    provideAppRoutes(container);
    // The chosen language's catalogues before any window shows.
    container.read(appLanguageProvider);
    provideFeatureLinks(container);
    QMainWindow window;
    // A session that ends the process still gets the note and the window geometry saved.
    QuitSignalBridge quitSignals;

    // Connected before start-up connects the core's shutdown, so the font sync's requests are
    // aborted while the core shuts down; its thread is joined below.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { RemoteFontsBackgroundSync::stop(); });

    fireAndForget(startApplication(&container, &window), QStringLiteral("start-up"));
    const int exitCode = app.exec();
    RemoteFontsBackgroundSync::stopAndWait(std::chrono::milliseconds(1500));
    // A preference changed just before quitting still reaches the disk.
    waitForPreferenceWrites();
    return exitCode;
}
