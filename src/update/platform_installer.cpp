#include "update/platform_installer.h"

#include "platform/logger.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>

bool PlatformInstaller::installByPlatform(const QString& path,
                                          const std::function<void()>& beforeExit) {
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".deb"))) {
        if (!openLocalInstaller(path))
            return false;
        try {
            if (beforeExit)
                beforeExit();
        } catch (const std::exception& error) {
            appLog().error(
                QStringLiteral("cleaning up before handing over to the installer failed: "), error);
        }
        quitApplication();
        return true;
    }
    if (lower.endsWith(QLatin1String(".tar.gz")))
        return openFolder(QFileInfo(path).absolutePath());
    return openLocalInstaller(path);
}

bool PlatformInstaller::openLocalInstaller(const QString& path) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    appLog().error(QStringLiteral("opening the local installer package failed: ") + path);
    return false;
}

bool PlatformInstaller::openFolder(const QString& folder) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return true;
    appLog().error(QStringLiteral("opening the update package's folder failed: ") + folder);
    return false;
}

bool PlatformInstaller::openStoreUri(const QUrl& url) {
    if (QDesktopServices::openUrl(url))
        return true;
    appLog().error(QStringLiteral("opening the store link failed: ") + url.toString());
    return false;
}

void PlatformInstaller::quitApplication() {
    appLog().info(QStringLiteral("handed over to the system installer, quitting normally"));
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}
