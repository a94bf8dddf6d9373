#include "update/platform_installer.h"

#include "platform/logger.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent>

#include <grp.h>
#include <unistd.h>

#include <vector>

namespace {

const QString kTag = QStringLiteral("[AppUpdate] ");

// Package installers whose desktop entries do not all say PackageManager.
constexpr const char* kKnownInstallers[] = {
    "gdebi",
    "gdebi-kde",
    "org.gnome.Software",
    "gnome-software-local-file",
    "gnome-software-local-file-packagekit",
    "org.kde.discover",
    "qapt-deb-installer",
    "org.kde.apper_installer",
    "apper_installer",
    "deepin-deb-installer",
    "snap-store_ubuntu-software-local-file",
};

bool isDebianPackage(const QString& path) {
    return path.endsWith(QLatin1String(".deb"), Qt::CaseInsensitive);
}

bool isArchive(const QString& path) {
    return path.endsWith(QLatin1String(".tar.gz"), Qt::CaseInsensitive);
}

QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Whether the user is a member of `group` (as primary or supplementary group).
bool inGroup(const char* group) {
    const struct group* entry = getgrnam(group);
    if (!entry)
        return false;
    if (getegid() == entry->gr_gid)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int read = getgroups(count, groups.data());
    for (int i = 0; i < read; ++i)
        if (groups[static_cast<size_t>(i)] == entry->gr_gid)
            return true;
    return false;
}

} // namespace

bool installsPackages(const DesktopHandler& handler) {
    if (handler.categories.contains(QLatin1String("PackageManager")))
        return true;
    QString name = handler.id;
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(int(qstrlen(".desktop")));
    for (const char* known : kKnownInstallers)
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString manualInstallCommand(const QString& path, const AdminTools& tools) {
    const QString install = QStringLiteral("apt install ") + shellQuoted(path);
    if (tools.root)
        return install;
    if (tools.sudo)
        return QStringLiteral("sudo ") + install;
    if (tools.pkexec)
        return QStringLiteral("pkexec ") + install;
    // su runs its command through root's shell: the whole command is one argument, in double
    // quotes when nothing in it is special there.
    static const QRegularExpression specialInDoubleQuotes(QStringLiteral("[\"$`\\\\!]"));
    if (!install.contains(specialInDoubleQuotes))
        return QStringLiteral("su -c \"") + install + QLatin1Char('"');
    return QStringLiteral("su -c ") + shellQuoted(install);
}

AdminTools detectAdminTools() {
    AdminTools tools;
    tools.root = geteuid() == 0;
    tools.sudo = !QStandardPaths::findExecutable(QStringLiteral("sudo")).isEmpty() &&
                 (inGroup("sudo") || inGroup("admin") || inGroup("wheel"));
    tools.pkexec = !QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty();
    return tools;
}

QCoro::Task<PackageHandOver> PlatformInstaller::installByPlatform(QString path) {
    const QString name = QFileInfo(path).fileName();
    if (isDebianPackage(path)) {
        const QString type = QString::fromLatin1(debianPackageType);
        const std::optional<DesktopHandler> handler = co_await desktop->defaultHandler(type);
        if (!handler || !installsPackages(*handler)) {
            if (handler)
                appLog().warning(kTag + handler->id + QStringLiteral(" opens ") + type +
                                 QStringLiteral(" but installs no packages, ") + name +
                                 QStringLiteral(" is left to install by hand"));
            else
                appLog().warning(kTag + QStringLiteral("no program opens ") + type +
                                 QStringLiteral(", ") + name +
                                 QStringLiteral(" is left to install by hand"));
            co_return PackageHandOver::noInstaller;
        }
        if (!co_await desktop->open(path)) {
            appLog().error(kTag + handler->id + QStringLiteral(" could not open ") + name);
            co_return PackageHandOver::failed;
        }
        appLog().info(kTag + QStringLiteral("the package installer ") + handler->id +
                      QStringLiteral(" took ") + name);
        co_return PackageHandOver::taken;
    }
    if (isArchive(path)) {
        const bool shown = co_await showFolder(QFileInfo(path).absolutePath());
        co_return shown ? PackageHandOver::folderShown : PackageHandOver::folderNotShown;
    }
    co_return openLocalInstaller(path) ? PackageHandOver::opened : PackageHandOver::failed;
}

QCoro::Task<bool> PlatformInstaller::showFolder(QString folder) {
    co_return co_await desktop->openFolder(folder);
}

QCoro::Task<QString> PlatformInstaller::manualInstallCommandFor(QString path) {
    const AdminTools tools = co_await QtConcurrent::run(detectAdminTools);
    co_return manualInstallCommand(path, tools);
}

bool PlatformInstaller::openLocalInstaller(const QString& path) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    appLog().error(QStringLiteral("opening the local installer package failed: ") + path);
    return false;
}

bool PlatformInstaller::openStoreUri(const QUrl& url) {
    if (QDesktopServices::openUrl(url))
        return true;
    appLog().error(QStringLiteral("opening the store link failed: ") + url.toString());
    return false;
}

void PlatformInstaller::quitApplication() {
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}
