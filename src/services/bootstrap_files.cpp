/*
 * Seeds shipped asset files into the documents folder when the version marker there does not match
 * the running build, and prunes old log files on a worker thread. On a mismatch the earlier seeded
 * cache files and all markers are deleted, the assets are copied again, and the list of seeded
 * files and then the new marker are written. The marker follows the copy, so a start cut short
 * while copying is normally repeated next time. What one run has to tell the next lies on disk, in
 * the marker's name and in the seeded-files list. Most file failures are logged and passed over.
 */
#include "services/bootstrap_files.h"

#include "platform/app_error.h"
#include "platform/app_version.h"
#include "platform/logger.h"
#include "services/app_documents.h"
#include "services/recent_opened_notes_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFuture>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

// Q_INIT_RESOURCE has to name the resource outside any namespace. Calling it also makes the
// linker keep the resource object, which lives in a static library.
static void registerShippedResources()
{
    Q_INIT_RESOURCE(tulm_app_resources);
}

namespace {

// 30 days: 30 * 24 * 60 * 60 * 1000 = 2,592,000,000 ms. That is more than a 32-bit int can hold,
// so the LL on the first factor is needed to compute the product in 64 bits.
constexpr qint64 kStaleLogAgeMs = 30LL * 24 * 60 * 60 * 1000;

// Markers are found by this suffix alone; with another suffix the markers of earlier builds would
// be neither seen nor deleted.
const QString kVersionSuffix = QStringLiteral(".version");
// The files the last seeding copied, one path relative to the documents folder per line.
const QString kSeededListName = QStringLiteral("cache/.seeded-files");

QString joinPath(const QString& folder, const QString& name)
{
    // filePath() returns an absolute `name` unchanged and ignores `folder`, so a path read from
    // disk has to pass isSeededPath() before it comes here.
    return QDir(folder).filePath(name);
}

// "assets/fonts/PTSerif-Bold.ttf" gives "PTSerif-Bold.ttf"; a path without a slash comes back
// whole.
QString lastSegment(const QString& assetPath)
{
    return assetPath.section(u'/', -1);
}

// Names of the version markers directly in the documents folder (never in subfolders).
QStringList listVersionMarkerNames(const QString& documentsPath)
{
    const QDir dir(documentsPath);
    // entryInfoList() would return an empty list for an unreadable folder, which looks the same as
    // a folder without markers; the exception keeps the two apart.
    if (!dir.exists() || !dir.isReadable())
        throw GenericError(QStringLiteral("cannot read the folder: %1").arg(documentsPath));
    QStringList names;
    const auto entries =
        dir.entryInfoList({QStringLiteral("*") + kVersionSuffix},
                          QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Name);
    for (const QFileInfo& entry : entries)
        names << entry.fileName();
    return names;
}

QString listText(const QStringList& names)
{
    return u'[' + names.join(QStringLiteral(", ")) + u']';
}

// Relative paths of the files a copy of `targets` makes below the cache folder.
QStringList seededPaths(const std::vector<CopyTarget>& targets)
{
    // Builds each path by the same rule as copyGroup(): target folder plus the last segment of the
    // asset path. If the two rules drift apart, a reset looks for files in places where nothing
    // was copied.
    QStringList paths;
    for (const CopyTarget& group : targets) {
        for (const QString& assetPath : group.assetPaths) {
            const QString path = group.targetFolder.isEmpty()
                                     ? lastSegment(assetPath)
                                     : group.targetFolder + u'/' + lastSegment(assetPath);
            // A group aimed at the documents folder itself gives a bare file name and drops out
            // here, so a reset never deletes files outside the cache folder through this list.
            if (path.startsWith(QStringLiteral("cache/")))
                paths << path;
        }
    }
    return paths;
}

// A path from the seeded-files list may only name a file below the cache folder.
bool isSeededPath(const QString& path)
{
    // The prefix alone is not enough: "cache/../notes.md" starts with "cache/" but cleans to
    // "notes.md", so the comparison with the cleaned path rejects it. Doubled or trailing slashes
    // fail the same comparison.
    return path.startsWith(QStringLiteral("cache/")) && !QDir::isAbsolutePath(path) &&
           QDir::cleanPath(path) == path && !path.split(u'/').contains(QStringLiteral(".."));
}

// What an earlier version recorded having seeded; files it shipped that this version does not
// ship are known only from there.
QStringList readSeededList(const QString& documentsPath, Logger& logger)
{
    const QString path = joinPath(documentsPath, kSeededListName);
    // No list is the normal state before the first seeding, so this case is not logged.
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logger.warning(QStringLiteral("cannot read the seeded files list: ") + path +
                           QStringLiteral(", err=") + file.errorString(),
                       StackTrace::current());
        return {};
    }
    QStringList paths;
    // Reads at most 1 MiB (1 << 20 bytes), so a damaged, huge list cannot fill the memory;
    // whatever lies beyond that is ignored.
    const QString text = QString::fromUtf8(file.read(1 << 20));
    // Empty lines are skipped silently, and trimming removes the '\r' of a CRLF line end. A line
    // of blanks only is not empty to split(), so it is reported as invalid.
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (isSeededPath(line.trimmed()))
            paths << line.trimmed();
        else
            logger.warning(QStringLiteral("invalid path in the seeded files list, ignored: ") +
                               line,
                           StackTrace::current());
    }
    return paths;
}

// Deletes the files the application seeded into the cache folder and leaves everything else
// there (the user's own files, files of other parts of the application).
void removeSeededFiles(const QString& documentsPath, Logger& logger)
{
    const QString cache = joinPath(documentsPath, QStringLiteral("cache"));
    // isDir() follows links, so the link test has to come before it; otherwise a linked cache
    // folder would pass as a real one and the files behind the link would be deleted.
    const QFileInfo info(cache);
    if (info.isSymLink()) {
        // A linked cache folder loses only the link, never what it points to.
        if (QFile::remove(cache))
            logger.info(QStringLiteral("removed the cache folder link: ") + cache);
        else
            logger.warning(QStringLiteral("removing the cache folder link failed: ") + cache,
                           StackTrace::current());
        // Once the link is gone there is nothing left to remove here, and copyGroup() makes a real
        // cache folder. The seeded-files list behind the link stays where it is.
        return;
    }
    if (!info.isDir())
        return;
    const QStringList shipped = seededPaths(bootstrapCopyTargets());
    // A linked seeded folder loses the link, as the cache folder does: seeding then makes a
    // real folder instead of writing through the link.
    for (const QString& relative : shipped) {
        // The parent of "cache/fonts/PTSerif-Bold.ttf" is "cache/fonts". Several files share a
        // folder, but after the first has removed the link the others find none.
        const QString folder = joinPath(documentsPath, QFileInfo(relative).path());
        if (QFileInfo(folder).isSymLink() && QFile::remove(folder))
            logger.info(QStringLiteral("removed the seeded folder link: ") + folder);
    }
    // The shipped paths alone still clear the current set of files when the list is missing or
    // cannot be read.
    QStringList paths = shipped + readSeededList(documentsPath, logger);
    paths.removeDuplicates();
    // Resolves links in the documents path itself. If that path is a link to /data/docs, the
    // folder "cache/fonts" has to resolve to /data/docs/cache/fonts to pass the comparison in the
    // loop; against the unresolved path each file would be skipped.
    const QString root = QDir(documentsPath).canonicalPath();
    QStringList folders;
    int removed = 0;
    for (const QString& relative : paths) {
        const QString path = joinPath(documentsPath, relative);
        const QFileInfo file(path);
        // A parent folder that no longer exists has an empty canonical path and fails the
        // comparison too, so list entries from vanished folders are skipped without a warning.
        const QString folder = QFileInfo(relative).path();
        // Only through real folders: a linked subfolder of the cache is not followed.
        if (QFileInfo(file.absolutePath()).canonicalFilePath() != root + u'/' + folder)
            continue;
        // isFile() follows links and is false for a dangling one, hence the separate link test: a
        // link in place of a seeded file is deleted itself. A folder that bears the name of a
        // seeded file stays.
        if (!file.isSymLink() && !file.isFile())
            continue;
        if (!QFile::remove(path)) {
            logger.warning(QStringLiteral("removing the seeded file failed: ") + path,
                           StackTrace::current());
            continue;
        }
        ++removed;
        // Only folders that lost a file in this run are candidates for removal, so an empty folder
        // without seeded files is left alone.
        if (!folders.contains(folder))
            folders << folder;
    }
    // Seeded folders left empty go too; deepest first, and never the cache folder itself.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // A subfolder's path is longer than its parent's, so sorting by length handles it first.
    // rmdir() refuses a folder that still holds something, and this refusal is what keeps the
    // user's files; its result is therefore not checked.
    for (const QString& folder : folders)
        if (folder != QStringLiteral("cache"))
            QDir(documentsPath).rmdir(folder);
    // The list goes only after its paths have been worked through; a run stopped earlier still
    // finds it next time.
    QFile::remove(joinPath(documentsPath, kSeededListName));
    logger.info(QStringLiteral("removed %1 seeded files: %2").arg(removed).arg(cache));
}

// Deletes the marker of the current build as well when it stands beside others, so that
// bootstrapDocumentsFiles() writes it anew after the copy.
void removeVersionMarkers(const QString& documentsPath, Logger& logger)
{
    QStringList names;
    try {
        names = listVersionMarkerNames(documentsPath);
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("listing the old version files failed: "), e);
        return;
    }
    for (const QString& name : names) {
        const QString path = joinPath(documentsPath, name);
        QFile file(path);
        // Removes through the object, not the static QFile::remove(), because the warning below
        // needs its errorString().
        if (file.remove()) {
            logger.info(QStringLiteral("removed the old version file: ") + path);
        } else {
            logger.warning(QStringLiteral("removing the old version file failed: ") + path +
                               QStringLiteral(", err=") + file.errorString(),
                           StackTrace::current());
        }
    }
}

// QSaveFile writes to a temporary file and commit() renames it over `path`, so a failure leaves
// the old content in place and no reader sees half a file. The folder has to exist already.
void writeFileReplacing(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw GenericError(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()));
    // After a short write the commit is not reached, and the destructor of `out` discards the
    // temporary file.
    if (out.write(bytes) != bytes.size() || !out.commit())
        throw GenericError(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()));
}

QByteArray readWholeFile(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw GenericError(QStringLiteral("cannot read %1: %2").arg(path, in.errorString()));
    QByteArray bytes = in.readAll();
    // readAll() has no error result of its own: after a failed read it returns what it got so far,
    // possibly nothing. Without this test a damaged read would be copied as a complete or empty
    // file.
    if (in.error() != QFileDevice::NoError)
        throw GenericError(QStringLiteral("cannot read %1: %2").arg(path, in.errorString()));
    return bytes;
}

// Throws only when the target folder cannot be made; errors of single files are caught in the
// loop, so the next file still gets its turn.
void copyGroup(const CopyTarget& group, const QString& documentsPath, Logger& logger,
               const QString& assetRoot)
{
    const QString target = group.targetFolder.isEmpty()
                               ? documentsPath
                               : joinPath(documentsPath, group.targetFolder);
    if (!QFileInfo(target).isDir()) {
        // mkpath() also makes missing parents, so "cache/fonts" creates "cache" on the first
        // start.
        if (!QDir().mkpath(target))
            throw GenericError(QStringLiteral("cannot create the folder: %1").arg(target));
        logger.debug(QStringLiteral("creating the asset folder: ") + target);
    }
    for (const QString& assetPath : group.assetPaths) {
        const QString fileName = lastSegment(assetPath);
        const QString destination = joinPath(target, fileName);
        try {
            // With skipExisting a file already there keeps its content; without it, as in the
            // shipped groups, it is replaced.
            if (group.skipExisting && QFileInfo::exists(destination)) {
                logger.debug(QStringLiteral("asset file exists, skipped: ") + fileName);
                continue;
            }
            // The asset is read completely before the destination is opened, so a missing asset
            // leaves an existing destination untouched.
            writeFileReplacing(destination, readWholeFile(joinPath(assetRoot, assetPath)));
            logger.debug(QStringLiteral("copied the asset file: ") + assetPath +
                         QStringLiteral(" -> ") + destination);
        } catch (const std::exception& e) {
            logger.error(QStringLiteral("copying the asset file failed: ") + assetPath);
            logger.error(QStringLiteral("error: "), e);
        }
    }
}

// A marker name taken by a folder or another special file can never be written, so every
// start would reset the seeded files without a word.
void warnAboutMarkersThatAreNotFiles(const QString& documentsPath, Logger& logger)
{
    // Unlike listVersionMarkerNames(), this takes all kinds of entries, so folders and, through
    // QDir::System, dangling links turn up too. It does not descend into subfolders.
    QDirIterator entries(documentsPath, {QStringLiteral("*") + kVersionSuffix},
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        // isFile() is true for a link to a file, so links need their own test to be reported.
        if (!entry.isFile() || entry.isSymLink())
            logger.warning(QStringLiteral("the version file is not a regular file, unusable: ") +
                               entry.filePath(),
                           StackTrace::current());
    }
}

} // namespace

// The reset, the copy and the seeded-files list all draw on this table. A file dropped from it is
// deleted at the next reset only because the list of the earlier run still names it. File names
// have to be unique within a target folder, since only the last segment of an asset path is kept.
std::vector<CopyTarget> bootstrapCopyTargets()
{
    return {
        {{QStringLiteral("assets/fonts/PTSerif-Regular.ttf"),
          QStringLiteral("assets/fonts/PTSerif-Bold.ttf"),
          QStringLiteral("assets/fonts/PTSerif-Italic.ttf"),
          QStringLiteral("assets/fonts/PTSerif-BoldItalic.ttf"),
          QStringLiteral("assets/fonts/SourceCodePro-Regular.otf"),
          QStringLiteral("assets/fonts/SourceCodePro-Bold.otf"),
          QStringLiteral("assets/fonts/SourceCodePro-It.otf"),
          QStringLiteral("assets/fonts/SourceCodePro-BoldIt.otf"),
          QStringLiteral("assets/fonts/NotoEmoji-VariableFont_wght.ttf")},
         QStringLiteral("cache/fonts"),
         false},
        {{QStringLiteral("assets/system_commands.yaml")}, QStringLiteral("cache"), false},
        {{QStringLiteral("assets/markdown-theme/quodo-light.yaml"),
          QStringLiteral("assets/markdown-theme/quodo-dark.yaml"),
          QStringLiteral("assets/markdown-theme/atom-one-light.yaml"),
          QStringLiteral("assets/markdown-theme/atom-one-dark.yaml")},
         QStringLiteral("cache/markdown-theme"),
         false},
    };
}

QString shippedAssetRoot()
{
    // The static makes the registration run once, even with several threads calling; the comma
    // expression gives the void call a value to initialise it with.
    static const bool registered = (registerShippedResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/");
}

BootstrapSource BootstrapSource::shipped()
{
    // The fields are filled by position: version, build number, asset root. All three are strings,
    // so a swapped pair would still compile.
    return {app_version::version(), app_version::buildNumber(),
            shippedAssetRoot()};
}

namespace bootstrap_files_detail {

// Version "1.2.0" and build "45" give the lines "version=1.2.0" and "buildNumber=45". The check
// goes by the marker's file name and does not read this text.
QByteArray versionMarkerContent(const QString& version, const QString& buildNumber)
{
    return (QStringLiteral("version=") + version + QStringLiteral("\nbuildNumber=") + buildNumber +
            u'\n')
        .toUtf8();
}

// Decides and clears, but copies nothing: the caller has to seed the files and write the marker
// when shouldResetBootstrapFiles is true.
BootstrapVersionCheckResult _checkAndResetBootstrapFilesIfNeeded(
    const QString& buildNumber, const QString& documentsPath, Logger& logger,
    const QString& version, const std::function<void()>& beforeReset)
{
    // Version "1.2.0" and build "45" expect "1.2.0-45.version", so a new build of the same version
    // also resets.
    const QString expectedName = version + u'-' + buildNumber + kVersionSuffix;
    const QString expectedPath = joinPath(documentsPath, expectedName);
    warnAboutMarkersThatAreNotFiles(documentsPath, logger);

    bool reset = true;
    try {
        const QStringList found = listVersionMarkerNames(documentsPath);
        // Only a single marker with the expected name counts as a match. "1.1.0-40.version" beside
        // "1.2.0-45.version" resets although the right one is there, because two markers leave
        // open which build the cache came from.
        reset = !(found.size() == 1 && found.first() == expectedName &&
                  QFileInfo::exists(expectedPath));
        if (reset) {
            logger.info(QStringLiteral("asset version mismatch, resetting. Expected: ") +
                        expectedName + QStringLiteral(", found: ") + listText(found));
        } else {
            logger.debug(QStringLiteral("asset version matches, reset skipped: ") + expectedName);
        }
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("looking for the version file failed, resetting: "), e);
        // Not knowing the version is treated as a mismatch: the price is one more copy, while the
        // opposite could keep outdated files.
        reset = true;
    }

    if (reset) {
        // Calling an empty std::function throws, and the default argument is an empty one. The
        // callback runs before anything is deleted, so it still finds the cache folder as it was,
        // and an exception from it leaves the files untouched.
        if (beforeReset)
            beforeReset();
        // The files go while the markers still show a mismatch, so a run stopped during this
        // removal resets again at the next start.
        removeSeededFiles(documentsPath, logger);
        removeVersionMarkers(documentsPath, logger);
    }
    return {QFileInfo(expectedPath), expectedName, expectedPath, reset};
}

} // namespace bootstrap_files_detail

void bootstrapDocumentsFiles(const QString& documentsPath, Logger& logger)
{
    // The lambda may capture by reference because it is called, if at all, before this call
    // returns.
    bootstrapDocumentsFiles(documentsPath, logger, BootstrapSource::shipped(), [&] {
        // The recent notes list still at its older place in the cache folder moves first.
        try {
            RecentOpenedNotesRepository::migrateOlderFile(documentsPath,
                                                          getAppSupportDirectory());
        } catch (const std::exception& e) {
            // Uncaught, this error would leave bootstrapDocumentsFiles() before any file was
            // copied; a failed move therefore only warns.
            logger.warning(QStringLiteral("moving the old recently opened notes file failed: "), e);
        }
    });
}

void bootstrapDocumentsFiles(const QString& documentsPath, Logger& logger,
                             const BootstrapSource& source,
                             const std::function<void()>& beforeReset)
{
    using namespace bootstrap_files_detail;
    const BootstrapVersionCheckResult check = _checkAndResetBootstrapFilesIfNeeded(
        source.buildNumber, documentsPath, logger, source.version, beforeReset);
    // The usual start ends here, having done no more than list the documents folder.
    if (!check.shouldResetBootstrapFiles)
        return;

    const std::vector<CopyTarget> targets = bootstrapCopyTargets();
    copyPredefinedAssetsToDocumentsDirectory(targets, documentsPath, logger, source.assetRoot);
    try {
        // Has to follow the copy, which creates the cache folder that QSaveFile needs. The list
        // names all the files of the groups, including any whose copy failed; a later removal
        // skips those that do not exist.
        writeFileReplacing(joinPath(documentsPath, kSeededListName),
                           seededPaths(targets).join(u'\n').toUtf8() + '\n');
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("writing the seeded files list failed: "), e);
    }

    // Still there when the reset could not delete it, or when a folder holds the name.
    if (QFileInfo::exists(check.expectedVersionFilePath))
        return;
    try {
        writeFileReplacing(check.expectedVersionFilePath,
                           versionMarkerContent(source.version, source.buildNumber));
        logger.info(QStringLiteral("wrote the version file: ") + check.expectedVersionFilePath);
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("writing the version file failed: "), e);
    }
}

void copyPredefinedAssetsToDocumentsDirectory(const std::vector<CopyTarget>& targets,
                                              const QString& documentsPath, Logger& logger,
                                              const QString& assetRoot)
{
    try {
        // The try encloses the loop, so a group whose folder cannot be made also ends the copying
        // of the groups after it.
        for (const CopyTarget& group : targets)
            copyGroup(group, documentsPath, logger, assetRoot);
    } catch (const std::exception& e) {
        logger.error(QStringLiteral("copying the predefined asset files failed: "), e);
    }
}

AppLogsCleanupResult cleanupStaleAppLogs(const QString& documentsPath, const QDateTime& now)
{
    const QString logs = appLogsDirectory(documentsPath);
    // No logs folder means nothing to prune: both counts are zero and no error is raised.
    if (!QFileInfo(logs).isDir())
        return {};
    const QDir dir(logs);
    if (!dir.isReadable())
        throw GenericError(QStringLiteral("cannot read the folder: %1").arg(logs));

    const QDateTime cutoff = now.addMSecs(-kStaleLogAgeMs);
    AppLogsCleanupResult result;
    const auto entries = dir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // Links are not followed: only plain files directly in the folder are pruned.
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const QDateTime modified = entry.lastModified();
        // Without a valid time the age is unknown, so the file stays and is counted as failed.
        if (!modified.isValid()) {
            ++result.failedCount;
            continue;
        }
        // A file modified exactly at the cutoff stays; one a millisecond older is deleted.
        if (modified >= cutoff)
            continue;
        if (QFile::remove(entry.filePath()))
            ++result.deletedCount;
        else
            ++result.failedCount;
    }
    return result;
}

namespace {

// Carries either the counts or the exception of the worker as a plain value. The future itself
// thus never fails, which matters because a continuation taking a value is skipped when its future
// holds an exception.
struct CleanupOutcome {
    AppLogsCleanupResult result;
    // Null means success; `result` counts only then.
    std::exception_ptr error;
};

void deliverCleanupOutcome(const CleanupOutcome& outcome, const AppLogsCleanupDone& onDone,
                           const AppLogsCleanupFailed& onError)
{
    if (!outcome.error) {
        if (onDone)
            onDone(outcome.result);
        return;
    }
    if (!onError)
        return;
    try {
        // Rethrowing is the way to get from an exception_ptr back to a typed reference. The
        // handler runs inside the catch block, where that reference is still valid.
        std::rethrow_exception(outcome.error);
    } catch (const std::exception& e) {
        onError(e, errorStackTrace(e));
    } catch (...) {
        // The handler takes a std::exception, so anything else that was thrown is replaced by a
        // GenericError.
        const GenericError e(QStringLiteral("unknown error"));
        onError(e, e.stackTrace());
    }
}

} // namespace

void scheduleStaleAppLogsCleanup(const QString& documentsPath, AppLogsCleanupDone onDone,
                                 AppLogsCleanupFailed onError)
{
    // Copies the path into the task, since the caller's string may be gone before the worker runs.
    QFuture<CleanupOutcome> future = QtConcurrent::run([documentsPath] {
        CleanupOutcome outcome;
        try {
            outcome.result = cleanupStaleAppLogs(documentsPath);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    auto deliver = [onDone = std::move(onDone),
                    onError = std::move(onError)](const CleanupOutcome& outcome) {
        deliverCleanupOutcome(outcome, onDone, onError);
    };
    // With the application as context the handlers run in its thread, delivered by its event loop.
    // Without an application object they run on the worker, or in the calling thread when the work
    // is already done.
    if (QCoreApplication* app = QCoreApplication::instance())
        future.then(app, std::move(deliver));
    else
        future.then(std::move(deliver));
}
