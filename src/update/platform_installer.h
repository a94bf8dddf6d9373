#pragma once

#include "platform/service_provider.h"
#include "services/desktop_open.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// What became of a package handed to the desktop.
enum class PackageHandOver {
    // The package installer took the .deb: the application may quit.
    taken,
    // Nothing on this computer installs a .deb: no program opens the type, or the one that
    // does installs no packages (an archive manager).
    noInstaller,
    // The package installer (or, for any other file, its default handler) could not open it.
    failed,
    // Any other file: its default handler opened it.
    opened,
    // An archive: its folder is open in the file manager.
    folderShown,
    // An archive: no file manager showed its folder.
    folderNotShown,
};

// Whether a desktop entry installs packages: its categories say so (PackageManager), or it is
// one of the known package installers. An archive manager opens a .deb but installs nothing.
bool installsPackages(const DesktopHandler& handler);

// What the system offers to run a command as root.
struct AdminTools {
    // The user is root already.
    bool root = false;
    // sudo is installed and the user is in its group.
    bool sudo = false;
    // pkexec is installed.
    bool pkexec = false;
};
// The command that installs the .deb at `path` by hand, quoted for a shell: with sudo, pkexec,
// or su when the system has neither, plain when the user is root.
QString manualInstallCommand(const QString& path, const AdminTools& tools);
// Looks the tools up for the user running the application. Reads the disk.
AdminTools detectAdminTools();

// Hands a verified package to the desktop. Nothing downloaded is ever run by the application:
// a .deb goes to the desktop's package installer (the default handler of its type, when that
// installs packages) and the caller quits once the installer took it; a .tar.gz is shown in
// the file manager; anything else is opened with its default handler. Tests replace the
// provider, or the desktop.
class PlatformInstaller {
public:
    virtual ~PlatformInstaller() = default;

    static constexpr const char* debianPackageType = "application/vnd.debian.binary-package";

    QCoro::Task<PackageHandOver> installByPlatform(QString path);
    // Opens a folder in the file manager; false when there is none or it failed.
    QCoro::Task<bool> showFolder(QString folder);

    // The command that installs the .deb at `path` by hand on this system.
    virtual QCoro::Task<QString> manualInstallCommandFor(QString path);
    virtual bool openLocalInstaller(const QString& path);
    virtual bool openStoreUri(const QUrl& url);
    // Asks the application to quit the ordinary way (the window saves before it closes).
    virtual void quitApplication();

    // The desktop's handlers; tests put a fake in its place or point its tools at fakes.
    std::shared_ptr<DesktopOpener> desktop = std::make_shared<DesktopOpener>();
};

inline const ServiceProvider<PlatformInstaller> platformInstallerProvider;
