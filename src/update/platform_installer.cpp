#include "update/platform_installer.h"

#include "platform/logger.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>

namespace {

const QString kTag = QStringLiteral("[AppUpdate] ");
constexpr std::chrono::milliseconds kQueryTimeout{10000};

// The program's full path, or empty when it is not installed. A program that cannot start only
// reports so once the wait for its start has timed out.
QString findProgram(const QString& program) {
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).isExecutable() ? program : QString();
    return QStandardPaths::findExecutable(program);
}

} // namespace

QCoro::Task<PackageHandOver> PlatformInstaller::installByPlatform(QString path) {
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".deb"))) {
        const PackageHandOver result =
            co_await handOverPackage(path, QString::fromLatin1(debianPackageType));
        if (result == PackageHandOver::taken) {
            appLog().info(kTag + QStringLiteral("the package installer took ") +
                          QFileInfo(path).fileName() + QStringLiteral(", quitting normally"));
            quitApplication();
        }
        co_return result;
    }
    if (lower.endsWith(QLatin1String(".tar.gz")))
        co_return openFolder(QFileInfo(path).absolutePath()) ? PackageHandOver::taken
                                                             : PackageHandOver::failed;
    co_return openLocalInstaller(path) ? PackageHandOver::taken : PackageHandOver::failed;
}

QCoro::Task<PackageHandOver> PlatformInstaller::handOverPackage(QString path, QString mimeType) {
    QString handler;
    const QString xdgMime = findProgram(xdgMimeProgram);
    const QString xdgOpen = findProgram(xdgOpenProgram);
    if (xdgMime.isEmpty() || xdgOpen.isEmpty()) {
        appLog().warning(kTag + QStringLiteral("xdg-utils is not installed"));
    } else {
        QProcess query;
        query.setProgram(xdgMime);
        query.setArguments({QStringLiteral("query"), QStringLiteral("default"), mimeType});
        query.setStandardInputFile(QProcess::nullDevice());
        query.start(QIODevice::ReadOnly);
        if (co_await qCoro(query).waitForStarted(kQueryTimeout) &&
            co_await qCoro(query).waitForFinished(kQueryTimeout) &&
            query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0)
            handler = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
        else
            appLog().warning(kTag + QStringLiteral("asking the desktop for the handler of ") +
                             mimeType + QStringLiteral(" failed: ") + query.errorString());
    }
    if (handler.isEmpty()) {
        appLog().warning(kTag + QStringLiteral("no program opens ") + mimeType +
                         QStringLiteral(", the package stays at ") + path);
        co_return PackageHandOver::noHandler;
    }

    // Owned by nobody once it outlives the wait: the installer it runs must survive our quit.
    auto* opener = new QProcess;
    opener->setProgram(xdgOpen);
    opener->setArguments({path});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start();
    if (!co_await qCoro(opener).waitForStarted(kQueryTimeout)) {
        appLog().error(kTag + QStringLiteral("starting ") + xdgOpenProgram +
                       QStringLiteral(" failed: ") + opener->errorString());
        delete opener;
        co_return PackageHandOver::failed;
    }
    if (!co_await qCoro(opener).waitForFinished(std::chrono::milliseconds(handlerSettleMs))) {
        appLog().info(kTag + handler + QStringLiteral(" is open with ") +
                      QFileInfo(path).fileName());
        QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
        co_return PackageHandOver::taken;
    }
    const bool ok = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
    if (!ok)
        appLog().error(kTag + handler + QStringLiteral(" could not open ") + path +
                       QStringLiteral(" (exit code %1)").arg(opener->exitCode()));
    delete opener;
    co_return ok ? PackageHandOver::taken : PackageHandOver::failed;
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
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

QString manualInstallCommand(const QString& path) {
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("sudo apt install '") + quoted + QLatin1Char('\'');
}
