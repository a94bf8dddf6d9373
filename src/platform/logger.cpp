#include "platform/logger.h"

#include "platform/app_error.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cstdio>
#include <utility>
#include <vector>

struct Logger::Private {
    QMutex mutex;
    bool console = false;
    QString logDir;
    QString openFileName;
    QFile file;
    Observer observer;
    // The log file whose failure was last reported, so a broken folder is reported once.
    QString reportedFailure;

    // Lines of info and above logged before a folder was set, for the first file.
    static constexpr size_t kMaxPendingLines = 200;
    std::vector<QByteArray> pending;

    void writeToFile(const QByteArray& bytes);
    // A line for the observer and standard error only; for problems with the log file itself,
    // which standard error shows even where the console is off.
    void emitWithoutFile(LogLevel level, const QString& text);
};

// Process-wide, not in the container: lines come from every thread, from code that runs before
// the container exists and after it is gone (start-up, crash and exit paths, the core's callback
// threads), and the log file is one per process anyway.
Logger& Logger::instance()
{
    static Logger logger;
    return logger;
}

Logger::Logger() : d(new Private)
{
#ifdef TULM_DEVELOPMENT_BUILD
    d->console = true;
#endif
}

static const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
    }
    return "";
}

void Logger::error(const QString& prefix, const std::exception& e)
{
    log(LogLevel::Error, prefix + errorText(e), errorStackTrace(e));
}

void Logger::warning(const QString& prefix, const std::exception& e)
{
    log(LogLevel::Warning, prefix + errorText(e), errorStackTrace(e));
}

void Logger::Private::emitWithoutFile(LogLevel level, const QString& text)
{
    if (observer)
        observer(level, text);
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    const QByteArray bytes =
        QStringLiteral("%1 [%2] %3\n").arg(stamp, QLatin1String(levelName(level)), text).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void Logger::log(LogLevel level, const QString& text, const std::optional<StackTrace>& stack)
{
    const QString traceLine =
        stack ? QStringLiteral("stack trace: ") + stack->toString() : QString();
    QMutexLocker lock(&d->mutex);
    if (d->observer)
        d->observer(level, text);
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    QString out = QStringLiteral("%1 [%2] %3\n").arg(stamp, QLatin1String(levelName(level)), text);
    if (stack)
        out += traceLine + u'\n';
    const QByteArray bytes = out.toUtf8();
    if (d->console) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
    if (level == LogLevel::Debug)
        return;
    if (d->logDir.isEmpty()) {
        // Start-up logs before it knows the folder; those lines go to the first file.
        if (d->pending.size() < Private::kMaxPendingLines)
            d->pending.push_back(bytes);
        return;
    }
    d->writeToFile(bytes);
}

void Logger::Private::writeToFile(const QByteArray& bytes)
{
    const QString name = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + ".log";
    if (name != openFileName || !file.isOpen()) {
        file.close();
        QDir().mkpath(logDir);
        file.setFileName(QDir(logDir).filePath(name));
        openFileName = name;
        if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) {
            if (reportedFailure != file.fileName()) {
                reportedFailure = file.fileName();
                emitWithoutFile(LogLevel::Warning,
                                QStringLiteral("cannot write the log file, file logging paused: ") +
                                    file.fileName() + QStringLiteral(": ") + file.errorString());
            }
            return;
        }
        reportedFailure.clear();
    }
    file.write(bytes);
    file.flush();
}

void Logger::setLogDirectory(const QString& folder)
{
    QMutexLocker lock(&d->mutex);
    d->file.close();
    d->openFileName.clear();
    d->reportedFailure.clear();
    d->logDir = folder;
    const QFileInfo info(folder);
    if (!folder.isEmpty() && info.exists() && !info.isDir()) {
        // Reported here once; the failing writes then stay quiet.
        d->reportedFailure = QDir(folder).filePath(
            QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + ".log");
        d->emitWithoutFile(
            LogLevel::Warning,
            QStringLiteral("the log folder is not a folder, cannot write the log file: ") + folder);
    }
    if (!folder.isEmpty()) {
        const std::vector<QByteArray> pending = std::exchange(d->pending, {});
        for (const QByteArray& bytes : pending)
            d->writeToFile(bytes);
    }
}

void Logger::setConsoleEnabled(bool enabled)
{
    QMutexLocker lock(&d->mutex);
    d->console = enabled;
}

void Logger::setObserver(Observer observer)
{
    QMutexLocker lock(&d->mutex);
    d->observer = std::move(observer);
}
