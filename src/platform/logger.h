#pragma once

#include "platform/stack_trace.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

enum class LogLevel { Debug, Info, Warning, Error };

// The leveled logger. Development builds print every line to standard error; release builds
// print none. Independently of that, lines of level info and above go to a daily file in the
// logs folder once one is set. A line that carries a stack trace is followed by a second line
// "堆栈跟踪: " + the trace.
class Logger {
public:
    static Logger& instance();

    void debug(const QString& text) { log(LogLevel::Debug, text); }
    void info(const QString& text) { log(LogLevel::Info, text); }
    void warning(const QString& text, const std::optional<StackTrace>& stack = {})
    {
        log(LogLevel::Warning, text, stack);
    }
    void error(const QString& text, const std::optional<StackTrace>& stack = {})
    {
        log(LogLevel::Error, text, stack);
    }
    // "<prefix><error text>" followed by "堆栈跟踪: <where the error was raised>".
    void error(const QString& prefix, const std::exception& error);
    void warning(const QString& prefix, const std::exception& error);

    void log(LogLevel level, const QString& text, const std::optional<StackTrace>& stack = {});

    // Folder for the daily log files; empty stops file logging. Lines logged while no folder
    // was set (the first 200) are written when one is.
    void setLogDirectory(const QString& folder);
    // Whether lines print to standard error (on in development builds by default).
    void setConsoleEnabled(bool enabled);

    // Tests observe lines here; each call receives one complete line (without the trace line).
    using Observer = std::function<void(LogLevel, const QString& line)>;
    void setObserver(Observer observer);

private:
    Logger();
    struct Private;
    Private* d;
};

inline Logger& appLog() { return Logger::instance(); }
