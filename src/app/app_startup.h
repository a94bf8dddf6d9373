#pragma once

#include "platform/stack_trace.h"
#include "providers/core_library_bootstrap_provider.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class ProviderContainer;
class QMainWindow;
struct CoreLibraryBootstrapState;

// The start-up sequence that runs before the application root: the core library, the documents
// folder and its seeded files, the highlight themes, the web view, the window, and the start-up
// state of the core library. A core failure never stops it: the root then shows the fatal screen.
class AppStartup {
public:
    // Each step of the sequence. Tests replace steps to inject failures; later parts of the
    // application plug in here where their step is only a seam today.
    struct Steps {
        std::function<QCoro::Task<void>()> initCoreLib;
        std::function<QCoro::Task<void>()> initTimeZone;
        std::function<QString()> appDocumentsDirectory;
        std::function<void(const QString& documentsPath)> useLogsFolder;
        std::function<void(const QString& documentsPath)> bootstrapDocumentsFiles;
        std::function<QCoro::Task<void>()> loadMdStyles;
        std::function<QCoro::Task<void>(const QString& documentsPath)> initLibrary;
        std::function<QCoro::Task<QString>()> localApiStart;
        std::function<void(const QString& documentsPath)> scheduleStaleLogsCleanup;
        std::function<QCoro::Task<void>()> ensureWebViewEnvironment;
        std::function<QCoro::Task<void>()> initExternalKeyboard;
        std::function<QCoro::Task<void>()> bootstrapDesktopLayout;
        std::function<QCoro::Task<void>(QMainWindow* window)> bootstrapWindow;
        std::function<QCoro::Task<void>(QMainWindow* window)> restoreAndShowWindow;
        std::function<QCoro::Task<void>(ProviderContainer& container)> bootstrapLastEditorSession;
        std::function<QCoro::Task<void>(ProviderContainer& container)> refreshRecentNotes;
        std::function<QCoro::Task<void>(ProviderContainer& container)> bootstrapRemoteFonts;
        std::function<void(std::exception_ptr error, StackTrace stackTrace)> seedInitFailure;
    };
    // The application's steps; they reach the services of `container`, which outlives them.
    static Steps defaultSteps(ProviderContainer& container);

    explicit AppStartup(Steps steps);

    // Runs the sequence up to the application root: the container must already exist (it lives
    // for the application) but is read only once the start-up state is known.
    QCoro::Task<void> run(ProviderContainer& container, QMainWindow* window);

    // What run() recorded (for tests and the root).
    bool coreReady() const { return m_coreReady; }
    std::optional<QString> documentsPath() const { return m_documentsPath; }
    bool failureRecorded() const { return bool(m_failure); }

private:
    struct Failure {
        std::exception_ptr error;
        StackTrace stackTrace;
        CoreStartStep step = CoreStartStep::unknown;
    };
    CoreLibraryBootstrapState startupState();

    Steps m_steps;
    bool m_coreReady = false;
    std::optional<QString> m_documentsPath;
    std::optional<Failure> m_failure;
};

// Gives the window its application root, the pages inside the window's lifecycle host. The
// pages are made in the root before it goes into the window: made afterwards, the window's own
// focus handling took the keys from the editor of the first note.
void placeApplicationRoot(ProviderContainer& container, QMainWindow* window);

// Tells the user, once the window shows, that opening the store took back an import the
// application was killed in (what it wrote is gone; importing the file again is safe).
// `ask` answers how many notes were taken back; by default the core's answer.
QCoro::Task<void> tellOfTakenBackImport(ProviderContainer& container,
                                        std::function<QCoro::Task<quint64>()> ask = {});

