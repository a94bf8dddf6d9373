#include "widgets/editor/editor_js_command_runner.h"

#include "bridge/commands.h"
#include "core_bridge/core_errors.h"
#include "platform/logger.h"
#include "services/repositories/commands_repository.h"
#include "utils/show_toast.h"
#include "widgets/editor/js_text_bridge.h"

namespace {

// Frees the note when the run ends, however it ends.
struct BusyNote {
    RunningUserCommands running;
    QString key;
    ~BusyNote() { running.remove(key); }
};

// One text command of a run. A coroutine with its arguments copied into its frame, so it
// outlives the callback object that started it.
QCoro::Task<std::optional<QString>> answerTextCommand(QPointer<QObject> bridgeOwner,
                                                      JsTextBridge* bridge,
                                                      std::function<QString()> noteKey,
                                                      QString startedOn, QString command) {
    if (!bridgeOwner)
        throw JsTextCommandError(QStringLiteral("the note's editor has closed"));
    if (noteKey && noteKey() != startedOn)
        throw JsTextCommandError(QStringLiteral("the editor shows another note now"));
    co_return bridge->handleCommandNow(command);
}

} // namespace

EditorJsCommandRunner::EditorJsCommandRunner(RunCommand runCommand, RunningUserCommands running,
                                             JsTextBridge& bridge, QObject* bridgeOwner,
                                             std::function<void()> onOpenFindReplace,
                                             std::function<QString()> noteKey)
    : m_runCommand(std::move(runCommand)), m_running(std::move(running)), m_bridge(&bridge),
      m_bridgeOwner(bridgeOwner),
      m_onOpenFindReplace(std::move(onOpenFindReplace)), m_noteKey(std::move(noteKey)) {}

EditorJsCommandRunner::RunCommand EditorJsCommandRunner::coreRunCommand(
    CommandsRepository& commands) {
    return [&commands](QString runKey, CoreCallback callback) {
        return commands.run(std::move(runKey), std::move(callback));
    };
}

QString EditorJsCommandRunner::failureText(const QString& errorText) {
    return tr("Command execution failed: %1").arg(userVisibleCoreError(errorText));
}

QString EditorJsCommandRunner::busyText() {
    return tr("Another command is still changing this note. Try again when it has finished.");
}

QCoro::Task<void> EditorJsCommandRunner::run(QPointer<QWidget> context, QString runKey) {
    // Everything the run needs lives in this frame: the runner may be gone after the first
    // suspension.
    const RunCommand runCommand = m_runCommand;
    RunningUserCommands running = m_running;
    const QPointer<QObject> bridgeOwner = m_bridgeOwner;
    JsTextBridge* const bridge = m_bridge;
    const std::function<void()> onOpenFindReplace = m_onOpenFindReplace;
    const std::function<QString()> noteKey = m_noteKey;
    const std::function<void(const QString&)> onResult = m_onResult;
    const int failureToastMs = m_failureToastMs;
    const QString note =
        noteKey ? noteKey() : QStringLiteral("bridge:") + QString::number(quintptr(bridge), 16);

    if (running.contains(note)) {
        appLog().info(QStringLiteral("[USER_CMD] refused \"%1\": another command runs on the note")
                          .arg(runKey));
        if (context)
            showToast(busyText(), ToastType::Warning);
        co_return;
    }
    running.insert(note);
    BusyNote busy{running, note};

    CoreCallback callback = [bridgeOwner, bridge, noteKey, note](QString command) {
        return answerTextCommand(bridgeOwner, bridge, noteKey, note, std::move(command));
    };
    std::optional<QString> result;
    std::optional<QString> failure;
    try {
        result = co_await runCommand(runKey, std::move(callback));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("[USER_CMD] running the command failed: "), e);
        failure = errorText(e);
    }
    if (!context)
        co_return;
    if (failure) {
        showToast(failureText(*failure), ToastType::Error, failureToastMs);
        co_return;
    }
    if (onResult) {
        if (result)
            onResult(result->toLower());
        co_return;
    }
    if (result && result->toLower() == QStringLiteral("find_replace") && onOpenFindReplace)
        onOpenFindReplace();
}
