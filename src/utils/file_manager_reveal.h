#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// Shows a file in the platform's file manager. On Linux it asks the desktop's file-manager
// service (org.freedesktop.FileManager1.ShowItems over the session bus) and, when no file
// manager answers, opens the file's folder with the desktop's handler of folders (none: an
// error). The path always travels as one argument, never through a shell.
class FileManagerReveal final {
public:
    struct ProcessResult {
        bool started = false;
        int exitCode = -1;
        QString standardError;
    };
    using ProcessRunner =
        std::function<QCoro::Task<ProcessResult>(QString program, QStringList arguments)>;
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    // Without a runner the programs really run; without an opener the desktop opens the
    // folder. Tests pass their own to see what would run and open.
    explicit FileManagerReveal(ProcessRunner runner = {}, FolderOpener opener = {})
        : m_runner(std::move(runner)), m_opener(std::move(opener)) {}

    // Completes once the file manager was asked to show the file; throws StateError
    // ("File not found: <path>" when there is no such file).
    QCoro::Task<void> reveal(QString path);

private:
    QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments);
    QCoro::Task<bool> openFolder(QUrl folder);

    ProcessRunner m_runner;
    FolderOpener m_opener;
};

inline const ServiceProvider<FileManagerReveal> fileManagerRevealProvider;
