#pragma once

#include "platform/app_error.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class EditorCommandManager;

// A text command that could not be carried out; the message names the command.
TULM_DECLARE_ERROR(JsTextCommandError)

// Carries out the JSON text commands a user command sends while it runs, on the editor that
// started the command: read the text or selection, replace, insert, set text or selection,
// scroll, locale, time zone, templates.
class JsTextBridge {
public:
    // `timeZone` names the system time zone (the start-up's SystemTimeZone service); empty
    // while it is not known.
    explicit JsTextBridge(EditorCommandManager& manager,
                          std::function<QString()> timeZone = {})
        : m_manager(manager), m_timeZone(std::move(timeZone)) {}

    // Decodes and runs one command; the answer as JSON text, or none. Throws
    // JsTextCommandError on any failure. Usable as the callback of a user-command run.
    QCoro::Task<std::optional<QString>> handleCommand(QString command);
    std::optional<QString> handleCommandNow(const QString& command);

private:
    std::optional<QString> run(const QString& command);

    EditorCommandManager& m_manager;
    std::function<QString()> m_timeZone;
    // The text as a command last read it, to notice typing in between.
    std::optional<QString> m_textSeenByCommand;
};
