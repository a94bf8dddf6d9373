#include "services/assets/asset_pipeline.h"

#include "bridge/images.h"
#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/private_file_mode.h"
#include "services/app_documents.h"
#include "services/assets/asset_paths.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent>

namespace {

// File work runs on the pool and answers its failure as a text.
struct FileResult {
    QString path;
    QString error;
};

QString stagingFolder(const QString& documents)
{
    return documents + QStringLiteral("/cache/uploads");
}

// A new name per staging, so two quick inserts never write over each other's input.
QString uniqueStagingPath(const QString& documents, const QString& prefix, const QString& extension)
{
    return stagingFolder(documents) + u'/' + prefix + u'_' +
           QUuid::createUuid().toString(QUuid::Id128) + u'.' + extension;
}

FileResult copyToStaging(const QString& source, const QString& target)
{
    if (!QDir().mkpath(QFileInfo(target).path()))
        return {{}, QStringLiteral("Cannot create the folder %1.").arg(QFileInfo(target).path())};
    const QFileInfo info(source);
    if (!info.isFile())
        return {{}, QStringLiteral("%1 is not a file that can be read.").arg(info.fileName())};
    // Not QFile::copy: the copy would keep the source's mode, often readable by everyone.
    QString error;
    if (!PrivateFileMode::copyPrivately(source, target, &error))
        return {{}, QStringLiteral("Cannot copy %1: %2").arg(info.fileName(), error)};
    return {target, {}};
}

FileResult writeStaging(const QByteArray& bytes, const QString& target)
{
    if (!QDir().mkpath(QFileInfo(target).path()))
        return {{}, QStringLiteral("Cannot create the folder %1.").arg(QFileInfo(target).path())};
    QFile out(target);
    if (!out.open(QIODevice::NewOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
        const QString error = out.errorString();
        out.remove();
        return {{}, QStringLiteral("Cannot write the image: %1").arg(error)};
    }
    return {target, {}};
}

// Reads the file in pieces: a large attachment never sits whole in memory.
FileResult sha256Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {{}, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())};
    return {QString::fromLatin1(hash.result().toHex()), {}};
}

// Moves `incoming` to its content's place; the same content already stored wins and `incoming`
// goes. Answers the stored path.
FileResult moveIntoStore(const QString& incoming, const QString& documents, const QString& extension)
{
    const FileResult digest = sha256Hex(incoming);
    if (!digest.error.isEmpty())
        return digest;
    const QString target = documents + u'/' + assetStoreRelativePath(digest.path, extension);
    if (!QDir().mkpath(QFileInfo(target).path()))
        return {{}, QStringLiteral("Cannot create the folder %1.").arg(QFileInfo(target).path())};
    if (QFileInfo::exists(target)) {
        QFile::remove(incoming);
        return {target, {}};
    }
    QFile file(incoming);
    if (file.rename(target))
        return {target, {}};
    // Stored meanwhile by another insert of the same content.
    if (QFileInfo::exists(target)) {
        QFile::remove(incoming);
        return {target, {}};
    }
    return {{}, QStringLiteral("Cannot store the file: %1").arg(file.errorString())};
}

template <typename F> QCoro::Task<FileResult> onPool(F job)
{
    co_return co_await QtConcurrent::run(std::move(job));
}

void removeQuietly(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
        appLog().warning(QStringLiteral("[ASSETS] cannot remove the staged file ") + path);
}

} // namespace

AssetPipeline::AssetPipeline(CoreAccess core, DocumentsFolder documentsFolder)
    : m_core(std::move(core)), m_documentsFolder(std::move(documentsFolder)) {}

QCoro::Task<StoredAsset> AssetPipeline::storeFile(QString sourcePath)
{
    const QString displayName = assetBaseName(sourcePath);
    const std::optional<QString> extension = assetExtensionFromPath(sourcePath);
    // A file without an extension is an attachment: nothing says it is an image.
    const bool isImage = extension && isAssetImageExtension(*extension);
    QString documents;
    try {
        documents = m_documentsFolder();
    } catch (const std::exception& error) {
        throw AssetStoreError(AssetStoreError::Stage::Staging, errorText(error));
    }
    const QString staged =
        uniqueStagingPath(documents, QStringLiteral("upload"), extension.value_or(QStringLiteral("bin")));
    auto copy = [sourcePath, staged] { return copyToStaging(sourcePath, staged); };
    const FileResult copied = co_await onPool(std::move(copy));
    if (!copied.error.isEmpty()) {
        appLog().error(QStringLiteral("[ASSETS] staging failed: ") + copied.error);
        throw AssetStoreError(AssetStoreError::Stage::Staging, copied.error);
    }
    co_return co_await storeStaged(staged, documents, displayName, isImage);
}

QCoro::Task<StoredAsset> AssetPipeline::storeImageBytes(QByteArray bytes)
{
    const std::optional<QString> extension = sniffImageExtension(bytes.left(1024));
    if (!extension)
        throw AssetStoreError(AssetStoreError::Stage::Staging,
                              QStringLiteral("The pasted data is not an image in a known format."));
    QString documents;
    try {
        documents = m_documentsFolder();
    } catch (const std::exception& error) {
        throw AssetStoreError(AssetStoreError::Stage::Staging, errorText(error));
    }
    const QString staged = uniqueStagingPath(documents, QStringLiteral("paste"), *extension);
    auto write = [bytes = std::move(bytes), staged] { return writeStaging(bytes, staged); };
    const FileResult written = co_await onPool(std::move(write));
    if (!written.error.isEmpty()) {
        appLog().error(QStringLiteral("[ASSETS] staging failed: ") + written.error);
        throw AssetStoreError(AssetStoreError::Stage::Staging, written.error);
    }
    co_return co_await storeStaged(staged, documents, QStringLiteral("image.") + *extension, true);
}

QCoro::Task<StoredAsset> AssetPipeline::storeStaged(QString staged, QString documents,
                                                    QString displayName, bool isImage)
{
    QString toStore = staged;
    const QString stagedExtension = assetExtensionFromPath(staged).value_or(QStringLiteral("bin"));
    // Every image goes through the core, svg too: it checks that the bytes are what the name
    // says before anything is stored (an svg comes back as it is).
    if (isImage) {
        QString failure;
        try {
            const QString resized = co_await bridge::resizeImage(m_core(), staged);
            if (QFileInfo(resized).isFile())
                toStore = resized;
            else
                failure = QStringLiteral("resizeImage failed: ") + resized;
        } catch (const AppError& error) {
            failure = error.message();
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        if (!failure.isEmpty()) {
            appLog().error(QStringLiteral("[ASSETS] resizing failed for ") + staged + QStringLiteral(": ") + failure);
            removeQuietly(staged);
            throw AssetStoreError(AssetStoreError::Stage::Resize,
                                  QStringLiteral("The image could not be processed: ") + failure);
        }
        // Staged copies are ours: the resized one replaces the staged input.
        if (toStore != staged)
            removeQuietly(staged);
    }
    const QString extension = isImage ? assetExtensionFromPath(toStore).value_or(QStringLiteral("jpg"))
                                      : stagedExtension;
    auto move = [toStore, documents, extension] { return moveIntoStore(toStore, documents, extension); };
    const FileResult stored = co_await onPool(std::move(move));
    if (!stored.error.isEmpty()) {
        appLog().error(QStringLiteral("[ASSETS] saving to uploads failed for ") + toStore + QStringLiteral(": ") +
                       stored.error);
        removeQuietly(toStore);
        throw AssetStoreError(AssetStoreError::Stage::Save, stored.error);
    }
    const QString digest = QFileInfo(stored.path).completeBaseName();
    if (isImage && !skipsAssetThumbnails(extension))
        startThumbnails(documents, stored.path);
    co_return StoredAsset{assetUrl(digest, extension), stored.path, displayName, isImage};
}

void AssetPipeline::startThumbnails(const QString& documents, const QString& storedPath)
{
    auto pending = m_pendingThumbnails;
    ++*pending;
    CoreLibApi* core = nullptr;
    try {
        core = &m_core();
    } catch (const std::exception& error) {
        --*pending;
        appLog().error(QStringLiteral("[ASSETS] thumbnails not made: "), error);
        return;
    }
    auto run = [](CoreLibApi* core, QString documents, QString storedPath,
                  std::shared_ptr<std::atomic<int>> pending) -> QCoro::Task<void> {
        // Only logged: the stored file serves every width meanwhile.
        try {
            co_await bridge::generateImageThumbnails(*core, documents, storedPath);
        } catch (const std::exception& error) {
            appLog().warning(QStringLiteral("[ASSETS] thumbnails failed for ") + storedPath + QStringLiteral(": ") +
                             errorText(error));
        }
        --*pending;
    };
    fireAndForget(run(core, documents, storedPath, std::move(pending)),
                  QStringLiteral("[ASSETS] thumbnails"));
}
