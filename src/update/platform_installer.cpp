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
            appLog().error(QStringLiteral("交给安装程序前的清理失败: "), error);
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
    appLog().error(QStringLiteral("打开本地安装包失败: ") + path);
    return false;
}

bool PlatformInstaller::openFolder(const QString& folder) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return true;
    appLog().error(QStringLiteral("打开更新包所在文件夹失败: ") + folder);
    return false;
}

bool PlatformInstaller::openStoreUri(const QUrl& url) {
    if (QDesktopServices::openUrl(url))
        return true;
    appLog().error(QStringLiteral("打开商店链接失败: ") + url.toString());
    return false;
}

void PlatformInstaller::quitApplication() {
    appLog().info(QStringLiteral("已交给系统安装程序，正常退出应用"));
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}
