#pragma once

#include "platform/stack_trace.h"
#include "platform/state_container.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>

// The start-up step that failed: loading the core library, opening the documents folder, or
// opening the notes store inside it; unknown when nothing says which.
enum class CoreStartStep { unknown, coreLibrary, documentsFolder, notesStore };

// Whether the core library started: ready with the documents folder it was initialised with, or
// the error (and where it was raised) that keeps it from being usable.
struct CoreLibraryBootstrapState {
    bool isReady = false;
    std::optional<QString> documentsPath;
    std::exception_ptr error;
    std::optional<StackTrace> stackTrace;
    CoreStartStep failedStep = CoreStartStep::unknown;

    static CoreLibraryBootstrapState ready(const QString& documentsPath);
    static CoreLibraryBootstrapState failed(const QString& documentsPath, std::exception_ptr error,
                                            StackTrace stackTrace,
                                            CoreStartStep step = CoreStartStep::unknown);

    bool hasError() const { return bool(error); }
    // The error's text form ("CoreCallError(…)", "StateError: …"), empty without an error.
    QString errorText() const;
    QString errorTypeName() const;
};

class CoreLibraryBootstrapNotifier final : public StateNotifier<CoreLibraryBootstrapState> {
public:
    explicit CoreLibraryBootstrapNotifier(CoreLibraryBootstrapState initial = {});

    // Start-up records here how the core library started, before the application root reads it.
    void setStartupState(CoreLibraryBootstrapState state);

    // Initialises the core again with the stored documents folder (trimmed). True when the core
    // is ready afterwards; false, with the state unchanged, when there is no folder to use.
    QCoro::Task<bool> retryInitLibrary();
};

inline const NotifierProvider<CoreLibraryBootstrapNotifier> coreLibraryBootstrapProvider;
