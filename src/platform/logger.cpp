#include "platform/logger.h"

#include "platform/app_error.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <cstdio>

struct Logger::Private {
    QMutex mutex;
    bool console = false;
    QString logDir;
    QString openFileName;
    QFile file;
    Observer observer;
};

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

void Logger::log(LogLevel level, const QString& text, const std::optional<StackTrace>& stack)
{
    const QString traceLine =
        stack ? QStringLiteral("堆栈跟踪: ") + stack->toString() : QString();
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
    if (level == LogLevel::Debug || d->logDir.isEmpty())
        return;
    const QString name = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + ".log";
    if (name != d->openFileName || !d->file.isOpen()) {
        d->file.close();
        QDir().mkpath(d->logDir);
        d->file.setFileName(QDir(d->logDir).filePath(name));
        d->openFileName = name;
        if (!d->file.open(QIODevice::Append | QIODevice::WriteOnly))
            return;
    }
    d->file.write(bytes);
    d->file.flush();
}

void Logger::setLogDirectory(const QString& folder)
{
    QMutexLocker lock(&d->mutex);
    d->file.close();
    d->openFileName.clear();
    d->logDir = folder;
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
