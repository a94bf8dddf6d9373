#include "services/bootstrap_files.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/app_documents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

// Q_INIT_RESOURCE has to name the resource outside any namespace. Calling it also makes the
// linker keep the resource object, which lives in a static library.
static void registerShippedResources()
{
    Q_INIT_RESOURCE(tulm_app_resources);
}

namespace {

constexpr qint64 kStaleLogAgeMs = 30LL * 24 * 60 * 60 * 1000;

const QString kVersionSuffix = QStringLiteral(".version");

QString joinPath(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

QString lastSegment(const QString& assetPath)
{
    return assetPath.section(u'/', -1);
}

// Names of the version markers directly in the documents folder (never in subfolders).
QStringList listVersionMarkerNames(const QString& documentsPath)
{
    const QDir dir(documentsPath);
    if (!dir.exists() || !dir.isReadable())
        throw GenericError(QStringLiteral("无法读取目录: %1").arg(documentsPath));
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

void removeCacheFolder(const QString& documentsPath, Logger& logger)
{
    const QString cache = joinPath(documentsPath, QStringLiteral("cache"));
    const QFileInfo info(cache);
    if (!info.isDir())
        return;
    try {
        // A linked cache folder loses only the link: a recursive delete must not follow it
        // out of the documents folder.
        const bool removed =
            info.isSymLink() ? QFile::remove(cache) : QDir(cache).removeRecursively();
        if (!removed)
            throw GenericError(QStringLiteral("无法完全删除目录: %1").arg(cache));
        logger.info(QStringLiteral("已删除缓存目录: ") + cache);
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("删除缓存目录失败: "), e);
    }
}

void removeVersionMarkers(const QString& documentsPath, Logger& logger)
{
    QStringList names;
    try {
        names = listVersionMarkerNames(documentsPath);
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("遍历旧版本文件失败: "), e);
        return;
    }
    for (const QString& name : names) {
        const QString path = joinPath(documentsPath, name);
        QFile file(path);
        if (file.remove()) {
            logger.info(QStringLiteral("已删除旧版本文件: ") + path);
        } else {
            logger.warning(QStringLiteral("删除旧版本文件失败: ") + path + QStringLiteral(", err=") +
                               file.errorString(),
                           StackTrace::current());
        }
    }
}

void writeFileReplacing(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw GenericError(QStringLiteral("无法写入 %1: %2").arg(path, out.errorString()));
    if (out.write(bytes) != bytes.size() || !out.commit())
        throw GenericError(QStringLiteral("无法写入 %1: %2").arg(path, out.errorString()));
}

QByteArray readWholeFile(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw GenericError(QStringLiteral("无法读取 %1: %2").arg(path, in.errorString()));
    QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw GenericError(QStringLiteral("无法读取 %1: %2").arg(path, in.errorString()));
    return bytes;
}

void copyGroup(const CopyTarget& group, const QString& documentsPath, Logger& logger,
               const QString& assetRoot)
{
    const QString target = group.targetFolder.isEmpty()
                               ? documentsPath
                               : joinPath(documentsPath, group.targetFolder);
    if (!QFileInfo(target).isDir()) {
        if (!QDir().mkpath(target))
            throw GenericError(QStringLiteral("无法创建目录: %1").arg(target));
        logger.debug(QStringLiteral("创建资源目录: ") + target);
    }
    for (const QString& assetPath : group.assetPaths) {
        const QString fileName = lastSegment(assetPath);
        const QString destination = joinPath(target, fileName);
        try {
            if (group.skipExisting && QFileInfo::exists(destination)) {
                logger.debug(QStringLiteral("资源文件已存在，跳过: ") + fileName);
                continue;
            }
            writeFileReplacing(destination, readWholeFile(joinPath(assetRoot, assetPath)));
            logger.debug(QStringLiteral("成功复制资源文件: ") + assetPath + QStringLiteral(" -> ") +
                         destination);
        } catch (const std::exception& e) {
            logger.error(QStringLiteral("复制资源文件失败: ") + assetPath);
            logger.error(QStringLiteral("错误: "), e);
        }
    }
}

} // namespace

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
    static const bool registered = (registerShippedResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/");
}

BootstrapSource BootstrapSource::shipped()
{
    return {QString::fromUtf8(TULM_APP_VERSION), QString::fromUtf8(TULM_BUILD_NUMBER),
            shippedAssetRoot()};
}

namespace bootstrap_files_detail {

QByteArray versionMarkerContent(const QString& version, const QString& buildNumber)
{
    return (QStringLiteral("version=") + version + QStringLiteral("\nbuildNumber=") + buildNumber +
            u'\n')
        .toUtf8();
}

BootstrapVersionCheckResult _checkAndResetBootstrapFilesIfNeeded(const QString& buildNumber,
                                                                 const QString& documentsPath,
                                                                 Logger& logger,
                                                                 const QString& version)
{
    const QString expectedName = version + u'-' + buildNumber + kVersionSuffix;
    const QString expectedPath = joinPath(documentsPath, expectedName);

    bool reset = true;
    try {
        const QStringList found = listVersionMarkerNames(documentsPath);
        reset = !(found.size() == 1 && found.first() == expectedName &&
                  QFileInfo::exists(expectedPath));
        if (reset) {
            logger.info(QStringLiteral("资源版本不一致，需要重置。当前期望: ") + expectedName +
                        QStringLiteral("，已有: ") + listText(found));
        } else {
            logger.debug(QStringLiteral("资源版本一致，跳过重置: ") + expectedName);
        }
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("检索版本文件失败，将执行重置: "), e);
        reset = true;
    }

    if (reset) {
        removeCacheFolder(documentsPath, logger);
        removeVersionMarkers(documentsPath, logger);
    }
    return {QFileInfo(expectedPath), expectedName, expectedPath, reset};
}

} // namespace bootstrap_files_detail

void bootstrapDocumentsFiles(const QString& documentsPath, Logger& logger)
{
    bootstrapDocumentsFiles(documentsPath, logger, BootstrapSource::shipped());
}

void bootstrapDocumentsFiles(const QString& documentsPath, Logger& logger,
                             const BootstrapSource& source)
{
    using namespace bootstrap_files_detail;
    const BootstrapVersionCheckResult check = _checkAndResetBootstrapFilesIfNeeded(
        source.buildNumber, documentsPath, logger, source.version);
    if (!check.shouldResetBootstrapFiles)
        return;

    copyPredefinedAssetsToDocumentsDirectory(bootstrapCopyTargets(), documentsPath, logger,
                                             source.assetRoot);

    if (QFileInfo::exists(check.expectedVersionFilePath))
        return;
    try {
        writeFileReplacing(check.expectedVersionFilePath,
                           versionMarkerContent(source.version, source.buildNumber));
        logger.info(QStringLiteral("已写入版本文件: ") + check.expectedVersionFilePath);
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("写入版本文件失败: "), e);
    }
}

void copyPredefinedAssetsToDocumentsDirectory(const std::vector<CopyTarget>& targets,
                                              const QString& documentsPath, Logger& logger,
                                              const QString& assetRoot)
{
    try {
        for (const CopyTarget& group : targets)
            copyGroup(group, documentsPath, logger, assetRoot);
    } catch (const std::exception& e) {
        logger.error(QStringLiteral("复制预定义资源文件过程出错: "), e);
    }
}

AppLogsCleanupResult cleanupStaleAppLogs(const QString& documentsPath, const QDateTime& now)
{
    const QString logs = appLogsDirectory(documentsPath);
    if (!QFileInfo(logs).isDir())
        return {};
    const QDir dir(logs);
    if (!dir.isReadable())
        throw GenericError(QStringLiteral("无法读取目录: %1").arg(logs));

    const QDateTime cutoff = now.addMSecs(-kStaleLogAgeMs);
    AppLogsCleanupResult result;
    const auto entries = dir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // Links are not followed: only plain files directly in the folder are pruned.
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid()) {
            ++result.failedCount;
            continue;
        }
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

struct CleanupOutcome {
    AppLogsCleanupResult result;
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
        std::rethrow_exception(outcome.error);
    } catch (const std::exception& e) {
        onError(e, errorStackTrace(e));
    } catch (...) {
        const GenericError e(QStringLiteral("未知错误"));
        onError(e, e.stackTrace());
    }
}

} // namespace

void scheduleStaleAppLogsCleanup(const QString& documentsPath, AppLogsCleanupDone onDone,
                                 AppLogsCleanupFailed onError)
{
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
    if (QCoreApplication* app = QCoreApplication::instance())
        future.then(app, std::move(deliver));
    else
        future.then(std::move(deliver));
}
