#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

// What became of a package handed to the desktop.
enum class PackageHandOver {
    // The installer took the file: the application may quit.
    taken,
    // Nothing on this computer opens the package's type.
    noHandler,
    // A handler exists but could not open the file.
    failed,
};

// Hands a verified package to the desktop. Nothing downloaded is ever run by the application:
// a .deb goes to the desktop's package installer (the default handler of its type) and only
// once that took it does the application quit, through its ordinary quit path, which saves the
// open note; a .tar.gz is shown in the file manager. Tests replace the provider, or point the
// launcher programs at fakes.
class PlatformInstaller {
public:
    virtual ~PlatformInstaller() = default;

    static constexpr const char* debianPackageType = "application/vnd.debian.binary-package";

    // A .deb: handed to its default handler, the application quits when the handler took it.
    // A .tar.gz: its folder is shown. Anything else: opened with its default handler.
    QCoro::Task<PackageHandOver> installByPlatform(QString path);

    // Asks the desktop which program opens `mimeType` and, when one does, opens the file with
    // it. `xdg-open` returns when the handler does, so one still running after a short while
    // has the file.
    virtual QCoro::Task<PackageHandOver> handOverPackage(QString path, QString mimeType);
    virtual bool openLocalInstaller(const QString& path);
    virtual bool openFolder(const QString& folder);
    virtual bool openStoreUri(const QUrl& url);
    // Asks the application to quit the ordinary way (the window saves before it closes).
    virtual void quitApplication();

    // The freedesktop tools the hand-over runs; tests point them at fakes.
    QString xdgMimeProgram = QStringLiteral("xdg-mime");
    QString xdgOpenProgram = QStringLiteral("xdg-open");
    // How long a handler that has not returned yet is given to fail.
    int handlerSettleMs = 3000;
};

// `sudo apt install '<path>'`: the command that installs a .deb by hand, quoted for a shell.
QString manualInstallCommand(const QString& path);

inline const ServiceProvider<PlatformInstaller> platformInstallerProvider;
