#pragma once

#include "core_bridge/core_call_handler.h"
#include "platform/service_provider.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CommandsRepository;
class JsTextBridge;

// The notes with a user command running (interface thread only). A shared handle: a run that
// outlives its editor, or the container, still frees its note.
class RunningUserCommands {
public:
    bool contains(const QString& noteKey) const { return m_notes->contains(noteKey); }
    void insert(const QString& noteKey) { m_notes->insert(noteKey); }
    void remove(const QString& noteKey) { m_notes->remove(noteKey); }

private:
    std::shared_ptr<QSet<QString>> m_notes = std::make_shared<QSet<QString>>();
};

inline const ServiceProvider<RunningUserCommands> runningUserCommandsProvider;

// Runs one user command in the core against the editor of a text bridge: the core runs the
// command's script and sends its text commands back to the bridge. A result "find_replace" opens
// find and replace; a failure is logged and toasted for 8 s ("Command execution failed: …").
//
// While a command runs, a second one on the same note is refused with a message (a note is
// named by `noteKey`, the bridge when none is given). The text commands are refused once the
// bridge's owner is gone or `noteKey` names another note than at the start, so a command never
// edits a note it was not started on.
class EditorJsCommandRunner {
    Q_DECLARE_TR_FUNCTIONS(EditorJsCommandRunner)

public:
    // The core call; tests put a stand-in here.
    using RunCommand =
        std::function<QCoro::Task<std::optional<QString>>(QString runKey, CoreCallback callback)>;

    EditorJsCommandRunner(RunCommand runCommand, RunningUserCommands running, JsTextBridge& bridge,
                          QObject* bridgeOwner, std::function<void()> onOpenFindReplace,
                          std::function<QString()> noteKey = {});

    // The core's runCommand through `api`.
    static RunCommand coreRunCommand(CommandsRepository& commands);

    // Runs the command whose run key (the fourth text of the core's listing) is `runKey`.
    // Never fails. Nothing is shown or opened once `context` is gone; the runner itself may go
    // as soon as run() has returned its task.
    QCoro::Task<void> run(QPointer<QWidget> context, QString runKey);

    // The toast text of a failed run: the type word of a core error reads "Error".
    static QString failureText(const QString& errorText);
    static QString busyText();

    static constexpr int kFailureToastMs = 8000;

    // Takes every result of a run, lower-cased, in place of the find-and-replace rule.
    void setResultHandler(std::function<void(const QString&)> handler) {
        m_onResult = std::move(handler);
    }
    void setFailureToastMs(int ms) { m_failureToastMs = ms; }

private:
    RunCommand m_runCommand;
    RunningUserCommands m_running;
    JsTextBridge* m_bridge;
    QPointer<QObject> m_bridgeOwner;
    std::function<void()> m_onOpenFindReplace;
    std::function<QString()> m_noteKey;
    std::function<void(const QString&)> m_onResult;
    int m_failureToastMs = kFailureToastMs;
};
