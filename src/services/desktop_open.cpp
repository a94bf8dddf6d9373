#include "services/desktop_open.h"

#include "platform/logger.h"

#include <QCoroFuture>
#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent>

#include <chrono>

namespace {

const QString kTag = QStringLiteral("[Desktop] ");
constexpr std::chrono::milliseconds kQueryTimeout{10000};
// A desktop entry is a few kilobytes; nothing past this is read.
constexpr qint64 kEntryReadLimit = 256 * 1024;
// An id with more dashes is looked up as it is: each dash doubles the candidates.
constexpr int kMaxSubfolderDashes = 6;

// The program's full path, or empty when it is not installed.
QString findProgram(const QString& program) {
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).isExecutable() ? program : QString();
    return QStandardPaths::findExecutable(program);
}

// Every relative path `id` may name: each dash kept or turned into a folder separator.
QStringList entryPathCandidates(const QString& id) {
    QStringList candidates{id};
    if (id.count(QLatin1Char('-')) > kMaxSubfolderDashes)
        return candidates;
    for (qsizetype i = 0; i < id.size(); ++i) {
        if (id.at(i) != QLatin1Char('-'))
            continue;
        const qsizetype count = candidates.size();
        for (qsizetype j = 0; j < count; ++j) {
            QString split = candidates.at(j);
            split[i] = QLatin1Char('/');
            candidates << split;
        }
    }
    return candidates;
}

// The Categories of a desktop entry file's [Desktop Entry] group.
QStringList readCategories(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.read(kEntryReadLimit).split('\n');
    bool inEntry = false;
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || !line.startsWith("Categories"))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != "Categories")
            continue;
        QStringList categories =
            QString::fromUtf8(line.mid(equals + 1)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& category : categories)
            category = category.trimmed();
        categories.removeAll(QString());
        return categories;
    }
    return {};
}

} // namespace

QStringList desktopApplicationFolders() {
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    folders << home;
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    folders << system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (QString& folder : folders)
        folder = QDir(folder).filePath(QStringLiteral("applications"));
    return folders;
}

std::optional<QStringList> desktopEntryCategories(const QString& id, const QStringList& folders) {
    // An id names a file below the folder, never a path out of it.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QStringList candidates = entryPathCandidates(id);
    for (const QString& folder : folders) {
        for (const QString& candidate : candidates) {
            const QString path = QDir(folder).filePath(candidate);
            if (QFileInfo(path).isFile())
                return readCategories(path);
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<DesktopHandler>> DesktopOpener::defaultHandler(QString mimeType) {
    const QString xdgMime = findProgram(xdgMimeProgram);
    if (xdgMime.isEmpty()) {
        appLog().warning(kTag + QStringLiteral("xdg-utils is not installed"));
        co_return std::nullopt;
    }
    QProcess query;
    query.setProgram(xdgMime);
    query.setArguments({QStringLiteral("query"), QStringLiteral("default"), mimeType});
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(QIODevice::ReadOnly);
    if (!(co_await qCoro(query).waitForStarted(kQueryTimeout) &&
          co_await qCoro(query).waitForFinished(kQueryTimeout) &&
          query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0)) {
        appLog().warning(kTag + QStringLiteral("asking the desktop for the handler of ") +
                         mimeType + QStringLiteral(" failed: ") + query.errorString());
        co_return std::nullopt;
    }
    // xdg-mime prints one id; a list names the preferred one first.
    const QString id = QString::fromUtf8(query.readAllStandardOutput())
                           .split(QRegularExpression(QStringLiteral("[;\\s]+")),
                                  Qt::SkipEmptyParts)
                           .value(0);
    if (id.isEmpty())
        co_return std::nullopt;
    auto read = [id] { return desktopEntryCategories(id, desktopApplicationFolders()); };
    const std::optional<QStringList> categories = co_await QtConcurrent::run(read);
    if (!categories)
        appLog().warning(kTag + QStringLiteral("the desktop entry ") + id +
                         QStringLiteral(" of the handler of ") + mimeType +
                         QStringLiteral(" was not found"));
    co_return DesktopHandler{id, categories.value_or(QStringList())};
}

QCoro::Task<bool> DesktopOpener::open(QString path) {
    const QString xdgOpen = findProgram(xdgOpenProgram);
    if (xdgOpen.isEmpty()) {
        appLog().warning(kTag + QStringLiteral("xdg-utils is not installed"));
        co_return false;
    }
    // Owned by nobody once it outlives the wait: the program it runs must survive our quit.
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
        co_return false;
    }
    if (!co_await qCoro(opener).waitForFinished(std::chrono::milliseconds(handlerSettleMs))) {
        QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
        co_return true;
    }
    const bool ok = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
    if (!ok)
        appLog().error(kTag + QStringLiteral("the desktop could not open ") + path +
                       QStringLiteral(" (exit code %1)").arg(opener->exitCode()));
    delete opener;
    co_return ok;
}

QCoro::Task<bool> DesktopOpener::openFolder(QString folder) {
    const std::optional<DesktopHandler> manager =
        co_await defaultHandler(QString::fromLatin1(folderType));
    if (!manager) {
        appLog().warning(kTag + QStringLiteral("no file manager opens folders, ") + folder +
                         QStringLiteral(" is not shown"));
        co_return false;
    }
    if (co_await open(folder))
        co_return true;
    appLog().error(kTag + manager->id + QStringLiteral(" could not open ") + folder);
    co_return false;
}
