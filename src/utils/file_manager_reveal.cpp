#include "utils/file_manager_reveal.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/desktop_open.h"

#include <QCoroProcess>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kProcessTimeout{10000};

} // namespace

QCoro::Task<FileManagerReveal::ProcessResult> FileManagerReveal::runProcess(QString program,
                                                                            QStringList arguments) {
    if (m_runner) {
        auto injected = m_runner(program, arguments);
        co_return co_await injected;
    }
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadOnly);
    result.started = co_await qCoro(process).waitForStarted(kProcessTimeout);
    if (!result.started) {
        result.standardError = process.errorString();
        co_return result;
    }
    if (!co_await qCoro(process).waitForFinished(kProcessTimeout)) {
        result.standardError = QStringLiteral("%1 did not finish").arg(program);
        co_return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardError = QString::fromUtf8(process.readAllStandardError()).trimmed();
    co_return result;
}

QCoro::Task<bool> FileManagerReveal::openFolder(QUrl folder) {
    if (m_opener)
        co_return m_opener(folder);
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    co_return QDesktopServices::openUrl(folder);
#else
    // xdg-open starts, and reports success, whether or not a file manager exists.
    DesktopOpener desktop;
    co_return co_await desktop.openFolder(folder.toLocalFile());
#endif
}

namespace {

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
// A file URI for the file manager service. dbus-send splits array items at commas, so commas
// are percent-encoded as well (a file URI decodes them back).
QString fileUriForDbusSend(const QString& absolutePath) {
    QString uri = QString::fromUtf8(QUrl::fromLocalFile(absolutePath).toEncoded());
    uri.replace(QLatin1Char(','), QStringLiteral("%2C"));
    return uri;
}

// The call of org.freedesktop.FileManager1.ShowItems through dbus-send.
QStringList showItemsArguments(const QString& absolutePath) {
    return {QStringLiteral("--session"),
            QStringLiteral("--print-reply"),
            QStringLiteral("--dest=org.freedesktop.FileManager1"),
            QStringLiteral("--type=method_call"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
            QStringLiteral("array:string:") + fileUriForDbusSend(absolutePath),
            QStringLiteral("string:")};
}

#endif

#if defined(Q_OS_WIN)
QStringList explorerArguments(const QString& absolutePath) {
    return {QStringLiteral("/select,") + QDir::toNativeSeparators(absolutePath)};
}
#endif

} // namespace

QCoro::Task<void> FileManagerReveal::reveal(QString path) {
    const QFileInfo info(path);
    if (!info.exists())
        throw StateError(QStringLiteral("File not found: ") + path);
    const QString absolute = info.absoluteFilePath();

#if defined(Q_OS_WIN)
    // Arguments are named first: temporaries inside a co_await expression are not safe here.
    const QString program = QStringLiteral("explorer.exe");
    const QStringList arguments = explorerArguments(absolute);
    auto run = runProcess(program, arguments);
    const ProcessResult result = co_await run;
    // The explorer reports a non-zero exit code even when it worked: only its error output counts.
    if (!result.started || (!result.standardError.isEmpty() && result.exitCode != 0))
        throw StateError(result.standardError);
    co_return;
#elif defined(Q_OS_MACOS)
    const QStringList openArguments{QStringLiteral("-R"), absolute};
    const QString program = QStringLiteral("open");
    auto run = runProcess(program, openArguments);
    const ProcessResult result = co_await run;
    if (result.started && result.exitCode == 0)
        co_return;
#else
    // Arguments are named first: temporaries inside a co_await expression are not safe here.
    const QString program = QStringLiteral("dbus-send");
    const QStringList arguments = showItemsArguments(absolute);
    auto run = runProcess(program, arguments);
    const ProcessResult result = co_await run;
    if (result.started && result.exitCode == 0)
        co_return;
    appLog().warning(
        QStringLiteral("the file manager service is unavailable, opening the folder instead: ") +
        result.standardError);
#endif
#if !defined(Q_OS_WIN)
    const QString folder = info.isDir() ? absolute : info.absolutePath();
    const bool opened = co_await openFolder(QUrl::fromLocalFile(folder));
    if (!opened)
        throw StateError(QStringLiteral("Could not open the folder: ") + folder);
#endif
}
