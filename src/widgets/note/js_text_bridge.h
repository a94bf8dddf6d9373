#pragma once

#include "platform/app_error.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class EditorCommandManager;

// A text command that could not be carried out; the message names the command.
TULM_DECLARE_ERROR(JsTextCommandError)

// Carries out the JSON text commands a user command sends while it runs, on the editor that
// started the command: read the text or selection, replace, insert, set text or selection,
// scroll, locale, time zone, templates.
class JsTextBridge {
public:
    explicit JsTextBridge(EditorCommandManager& manager) : m_manager(manager) {}

    // Decodes and runs one command; the answer as JSON text, or none. Throws
    // JsTextCommandError on any failure. Usable as the callback of a user-command run.
    QCoro::Task<std::optional<QString>> handleCommand(QString command);
    std::optional<QString> handleCommandNow(const QString& command);

    // Asks the core for the system time zone once and caches it; "UTC" when that fails.
    static QCoro::Task<void> initTimeZone();
    // Empty until initTimeZone() has finished.
    static QString cachedTimeZone();
    static void setCachedTimeZoneForTesting(const QString& zone);

private:
    std::optional<QString> run(const QString& command);

    EditorCommandManager& m_manager;
    // The text as a command last read it, to notice typing in between.
    std::optional<QString> m_textSeenByCommand;
};
