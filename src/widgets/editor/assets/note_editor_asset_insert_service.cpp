/*
 * Stores images and files from the clipboard, a drop or a list of paths, and inserts Markdown for
 * them. Each entry point reduces its input to a Work function that returns a BatchResult, and
 * processAndInsert runs it under the delayed overlay, inserts the snippets and reports the
 * failures. Storing errors are caught inside the batch and become failure texts, so one bad file
 * does not stop the rest. The coroutines use `this` throughout, so the service has to outlive any
 * task it has started.
 */
#include "widgets/editor/assets/note_editor_asset_insert_service.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/assets/asset_upload_service.h"
#include "utils/show_toast.h"
#include "widgets/editor/assets/asset_progress_overlay.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QWidget>
#include <QtConcurrent>
#include <QCoroFuture>

namespace {

const QString kLog = QStringLiteral("[NoteEditorAssetInsertService] ");

// The clipboard's image formats, in the order they are preferred.
// The store names the bytes by their real format, whatever the clipboard claims.
constexpr const char* kClipboardImageFormats[] = {"image/png", "image/jpeg", "image/webp",
                                                  "image/gif"};

// Web addresses, folders and empty paths are dropped, so a drop of only such items gives an empty
// list and counts as not handled.
QStringList localFiles(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // A dropped folder is no file to attach.
        if (path.isEmpty() || QFileInfo(path).isDir())
            continue;
        paths << path;
    }
    return paths;
}

} // namespace

NoteEditorAssetInsertService::NoteEditorAssetInsertService(Inputs inputs)
    : m_inputs(std::move(inputs)) {}

// An unset isMounted counts as mounted, but a context widget is required in either case.
bool NoteEditorAssetInsertService::isViewMounted() const {
    return (!m_inputs.isMounted || m_inputs.isMounted()) && context();
}

QWidget* NoteEditorAssetInsertService::context() const {
    return m_inputs.contextProvider ? m_inputs.contextProvider() : nullptr;
}

// Throws instead of returning null, so a store that has gone is handled by the same catch blocks
// as a failed write.
AssetUploadService& NoteEditorAssetInsertService::store() const {
    AssetUploadService* store = m_inputs.store ? m_inputs.store() : nullptr;
    if (!store)
        throw GenericError(QStringLiteral("the asset store is gone"));
    return *store;
}

// Tries the sources in order and stops at the first that delivers: a preferred image format,
// another image format, an in-process image, then file paths. A clipboard with both a PNG and a
// file list therefore gives the PNG.
NoteEditorAssetInsertService::ClipboardAssets NoteEditorAssetInsertService::readClipboard() const {
    ClipboardAssets found;
    const QMimeData* mime =
        m_inputs.clipboard ? m_inputs.clipboard() : QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return found;
    // Each read of another process's clipboard is a round trip that blocks this thread until
    // the owner has sent everything, so the list of formats is asked for once and at most one
    // image is fetched.
    const QStringList formats = mime->formats();
    for (const char* format : kClipboardImageFormats) {
        if (!formats.contains(QLatin1String(format)))
            continue;
        found.imageBytes = mime->data(QLatin1String(format));
        // A format can be listed and still deliver nothing; the next one is then tried.
        if (!found.imageBytes.isEmpty())
            return found;
    }
    for (const QString& format : formats) {
        // SVG is passed over here, so a clipboard with an SVG and its file path falls through to
        // the path.
        if (!format.startsWith(QLatin1String("image/")) || format.contains(QLatin1String("svg")))
            continue;
        found.otherImageBytes = mime->data(format);
        if (!found.otherImageBytes.isEmpty())
            return found;
    }
    if (formats.contains(QLatin1String("application/x-qt-image"))) {
        // An image this process put there itself: no transfer, only the encoding is left.
        found.bitmap = qvariant_cast<QImage>(mime->imageData());
        if (!found.bitmap.isNull())
            return found;
    }
    if (formats.contains(QLatin1String("text/uri-list")))
        found.paths = localFiles(mime->urls());
    return found;
}

QCoro::Task<QByteArray> NoteEditorAssetInsertService::storableImageBytes(ClipboardAssets found) {
    if (!found.imageBytes.isEmpty())
        co_return found.imageBytes;
    // An image the clipboard holds only in another format is stored as PNG.
    auto encode = [raw = found.otherImageBytes, image = found.bitmap]() {
        // The closure owns copies of the bytes and the image, so the worker thread shares no
        // members with the interface thread.
        const QImage decoded = image.isNull() ? QImage::fromData(raw) : image;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Empty bytes stand for failure, whether decoding or encoding failed; storeClipboardImage
        // turns them into a message.
        if (decoded.isNull() || !decoded.save(&buffer, "PNG"))
            return QByteArray();
        return png;
    };
    co_return co_await QtConcurrent::run(std::move(encode));
}

QCoro::Task<bool> NoteEditorAssetInsertService::handlePasteFromClipboard() {
    if (m_inputs.canInsert && !m_inputs.canInsert())
        co_return false;
    ClipboardAssets found;
    try {
        found = readClipboard();
    } catch (const std::exception& error) {
        // The found assets stay empty after a failed read, so the method returns false below.
        appLog().error(kLog + QStringLiteral("reading the clipboard failed: "), error);
    }
    if (found.hasImage()) {
        // Named, not a temporary of the awaited call: GCC 12 destroys those twice.
        Work work = [this, found]() -> QCoro::Task<BatchResult> {
            return storeClipboardImage(found);
        };
        co_await processAndInsert(std::move(work));
        co_return true;
    }
    if (found.paths.isEmpty())
        co_return false;
    co_await insertFiles(found.paths);
    co_return true;
}

QCoro::Task<NoteEditorAssetInsertService::BatchResult>
NoteEditorAssetInsertService::storeClipboardImage(ClipboardAssets found) {
    const QByteArray bytes = co_await storableImageBytes(std::move(found));
    // Reported as a failed batch rather than thrown, so processAndInsert shows it like any other
    // failure.
    if (bytes.isEmpty()) {
        BatchResult result;
        appLog().error(kLog + QStringLiteral("the pasted image could not be decoded"));
        result.failures << tr("The pasted image could not be read.");
        co_return result;
    }
    co_return co_await storeImageBytes(bytes);
}

QCoro::Task<bool> NoteEditorAssetInsertService::handleDroppedItems(QList<QUrl> items) {
    if ((m_inputs.canInsert && !m_inputs.canInsert()) || items.isEmpty())
        co_return false;
    const QStringList paths = localFiles(items);
    if (paths.isEmpty())
        co_return false;
    co_return co_await insertFiles(paths);
}

QCoro::Task<bool> NoteEditorAssetInsertService::insertFiles(QStringList paths) {
    if (paths.isEmpty())
        co_return false;
    // Of 12 paths, the first 9 are stored and the user is told of the limit; the batch goes on
    // without waiting for an answer.
    if (paths.size() > kMaxFilesPerBatch) {
        paths = paths.mid(0, kMaxFilesPerBatch);
        if (isViewMounted())
            showToast(tr("Up to %1 files at a time").arg(kMaxFilesPerBatch), ToastType::Warning);
    }
    Work work = [this, paths] { return storeFiles(paths); };
    co_return co_await processAndInsert(std::move(work));
}

// Snippets keep the order of the paths. With three files of which the second is gone, the result
// has two snippets and one failure that starts with the second file's name.
QCoro::Task<NoteEditorAssetInsertService::BatchResult>
NoteEditorAssetInsertService::storeFiles(QStringList paths) {
    BatchResult result;
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        try {
            // Picked paths arrive here without the folder check that drops and pastes get, and a
            // file can vanish while earlier ones are being stored.
            if (!QFileInfo(path).isFile())
                throw GenericError(QStringLiteral("the file is gone"));
            // The store is asked for anew for each file, because it can go away during an earlier
            // wait.
            StoredAsset asset = co_await store().storeFile(path);
            // The link shows the user's own file name, never a staging name.
            asset.displayName = name;
            result.snippets << assetMarkdown(asset);
        } catch (const std::exception& error) {
            appLog().error(kLog + QStringLiteral("storing ") + path + QStringLiteral(" failed: "),
                           error);
            result.failures << name + QStringLiteral(": ") + errorText(error);
        }
    }
    co_return result;
}

// Pasted bytes have no file name, so the failure text is the reason alone.
QCoro::Task<NoteEditorAssetInsertService::BatchResult>
NoteEditorAssetInsertService::storeImageBytes(QByteArray bytes) {
    BatchResult result;
    try {
        const StoredAsset asset = co_await store().storeImageBytes(bytes);
        result.snippets << assetMarkdown(asset);
    } catch (const std::exception& error) {
        appLog().error(kLog + QStringLiteral("storing the pasted image failed: "), error);
        result.failures << errorText(error);
    }
    co_return result;
}

QCoro::Task<bool>
NoteEditorAssetInsertService::processAndInsert(Work work) {
    // Without a view the work is never started, so nothing is stored that could not be inserted.
    if (!isViewMounted())
        co_return false;
    BatchResult result;
    {
        // The inner block ends the overlay before the insert and the message, also when the work
        // throws.
        DelayedAssetProgressOverlay overlay(
            context(), m_inputs.imageTexts ? tr("Processing images...") : tr("Processing files..."),
            [this] { return isViewMounted(); }, m_inputs.overlayDelayMs);
        // `work` is a parameter and so lives in this coroutine's frame. The clipboard's closure is
        // itself a coroutine that reads its captures, so it must stay alive until the batch is
        // done.
        result = co_await work();
    }
    const bool inserted = !result.snippets.isEmpty();
    // The blank line makes each link its own paragraph: "a" and "b" are inserted as "a", an empty
    // line, then "b". One call carries the whole batch.
    if (inserted && m_inputs.insertMarkdown)
        m_inputs.insertMarkdown(result.snippets.join(QStringLiteral("\n\n")));
    // The view is checked again because it may have closed during the storing. The wording depends
    // on whether anything was inserted, so a partial success is not reported as a total failure.
    if (!result.failures.isEmpty() && isViewMounted()) {
        QString message;
        if (inserted)
            message = tr("Some files could not be stored: %1");
        else if (m_inputs.imageTexts)
            message = tr("Could not process any of the selected images: %1");
        else
            message = tr("Could not process any of the selected files: %1");
        showToast(message.arg(result.failures.join(QStringLiteral("; "))), ToastType::Error);
    }
    co_return inserted;
}
