#pragma once

#include "widgets/editor/editor_js_command_runner.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

struct CommandOne;
class EditorCommandManager;
class JsTextBridge;
class ProviderContainer;
class QWidget;

// The user commands of one editor: lists them from the core and runs one by id on the editor
// through its own text bridge. Lives as long as the editor (its text bridge is refused to
// commands still running when it goes).
class EditorUserCommands final : public QObject {
    Q_OBJECT
public:
    // `editor` is the context of toasts; `noteKey` names the note the editor shows, so a command
    // never edits another note than the one it started on and two cannot edit one note at once.
    EditorUserCommands(ProviderContainer& container, EditorCommandManager& commands,
                       QWidget* editor, std::function<QString()> noteKey,
                       QObject* parent = nullptr);
    ~EditorUserCommands() override;

    // Runs the user command `id` (the palette id "editor.user_cmd.<id>" without its prefix;
    // the core's run key is the id). Returns at once; the run reports its own failures.
    void runById(const QString& id);
    // The same, for callers that wait for the run's end (tests, delayed progress).
    QCoro::Task<void> runByIdAndWait(QString id);

    // The core's user commands (shipped, then the user's own); empty when the core cannot list
    // them (logged).
    QCoro::Task<QList<CommandOne>> listCommands();

    // What a command answering "find_replace" opens.
    void setOpenFindReplace(std::function<void()> open) { m_openFindReplace = std::move(open); }
    // Takes every result (lower-cased) in place of the find-and-replace rule.
    void setResultHandler(std::function<void(const QString&)> handler) {
        m_onResult = std::move(handler);
    }
    void setFailureToastMs(int ms) { m_failureToastMs = ms; }
    // The core call that runs commands (tests put a stand-in here).
    void setRunCommand(EditorJsCommandRunner::RunCommand run) { m_runCommand = std::move(run); }

    JsTextBridge& textBridge() const { return *m_bridge; }


private:
    EditorJsCommandRunner makeRunner();

    ProviderContainer& m_container;
    QPointer<QWidget> m_editor;
    std::function<QString()> m_noteKey;
    std::unique_ptr<JsTextBridge> m_bridge;
    std::function<void()> m_openFindReplace;
    EditorJsCommandRunner::RunCommand m_runCommand;
    std::function<void(const QString&)> m_onResult;
    int m_failureToastMs = EditorJsCommandRunner::kFailureToastMs;
};
