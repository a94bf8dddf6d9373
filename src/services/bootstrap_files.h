#pragma once

#include "platform/stack_trace.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <vector>

class Logger;

// One group of shipped files to copy into the documents folder.
struct CopyTarget {
    QStringList assetPaths; // "/"-separated paths inside the application bundle
    QString targetFolder;   // relative to the documents folder; empty = the folder itself
    bool skipExisting = false;
};

// The shipped groups, in copy order: fonts, system commands, highlight themes.
std::vector<CopyTarget> bootstrapCopyTargets();

// Where the shipped files come from. The defaults are the application's own build; tests
// replace them with their own version and an asset folder on disk.
struct BootstrapSource {
    QString version;     // app_version::version()
    QString buildNumber; // app_version::buildNumber()
    QString assetRoot;   // ":/", the application's resources

    static BootstrapSource shipped();
};

// The application's resources root (":/"), registered before first use.
QString shippedAssetRoot();

// Checks the version marker and, when it is missing, duplicated or of another version, runs
// `beforeReset`, removes the files an earlier seeding copied into the cache folder (other files
// there stay) and the old markers, copies the shipped files again and writes the new marker and
// the list of seeded files. A failure of a single file is logged and does not stop the step.
// The first form moves the recent notes list out of the cache folder before a reset.
void bootstrapDocumentsFiles(const QString& documentsPath, Logger& logger);
void bootstrapDocumentsFiles(const QString& documentsPath, Logger& logger,
                             const BootstrapSource& source,
                             const std::function<void()>& beforeReset = {});

// Copies the groups in order from `assetRoot` (asset paths are relative to it). Never throws:
// failures are logged.
void copyPredefinedAssetsToDocumentsDirectory(const std::vector<CopyTarget>& targets,
                                              const QString& documentsPath, Logger& logger,
                                              const QString& assetRoot = shippedAssetRoot());

struct AppLogsCleanupResult {
    int deletedCount = 0;
    int failedCount = 0;

    friend bool operator==(const AppLogsCleanupResult&, const AppLogsCleanupResult&) = default;
};

// Deletes the files directly in the logs folder that were last modified more than 30 days
// before `now`. Throws when the folder exists but cannot be listed.
AppLogsCleanupResult cleanupStaleAppLogs(const QString& documentsPath,
                                         const QDateTime& now = QDateTime::currentDateTime());

// Runs cleanupStaleAppLogs on a worker thread and returns at once; exactly one handler is then
// called on the thread of the application object.
using AppLogsCleanupDone = std::function<void(const AppLogsCleanupResult&)>;
using AppLogsCleanupFailed = std::function<void(const std::exception&, const StackTrace&)>;
void scheduleStaleAppLogsCleanup(const QString& documentsPath, AppLogsCleanupDone onDone,
                                 AppLogsCleanupFailed onError);

namespace bootstrap_files_detail {

struct BootstrapVersionCheckResult {
    QFileInfo expectedVersionFile;
    QString expectedVersionFileName;
    QString expectedVersionFilePath;
    bool shouldResetBootstrapFiles = false;
};

// The marker check and, when it fails, the reset of the seeded files and of every marker.
BootstrapVersionCheckResult _checkAndResetBootstrapFilesIfNeeded(
    const QString& buildNumber, const QString& documentsPath, Logger& logger,
    const QString& version, const std::function<void()>& beforeReset = {});

// Text of the version marker file.
QByteArray versionMarkerContent(const QString& version, const QString& buildNumber);

} // namespace bootstrap_files_detail
