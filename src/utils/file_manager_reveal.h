#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// Shows a file in the platform's file manager. On Linux it asks the desktop's file-manager
// service (org.freedesktop.FileManager1.ShowItems over the session bus) and, when no file
// manager answers, opens the file's folder. The path always travels as one argument, never
// through a shell.
struct FileManagerReveal {
    struct ProcessResult {
        bool started = false;
        int exitCode = -1;
        QString standardError;
    };
    using ProcessRunner =
        std::function<QCoro::Task<ProcessResult>(QString program, QStringList arguments)>;
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    // Completes once the file manager was asked to show the file; throws StateError
    // ("File not found: <path>" when there is no such file).
    static QCoro::Task<void> reveal(QString path);

    // Tests see the processes that would run and the folder that would open.
    static void setProcessRunnerForTesting(ProcessRunner runner);
    static void setFolderOpenerForTesting(FolderOpener opener);
};

inline QCoro::Task<void> revealInFileManager(QString path) {
    return FileManagerReveal::reveal(std::move(path));
}
