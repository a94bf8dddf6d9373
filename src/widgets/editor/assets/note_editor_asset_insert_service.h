#pragma once

#include "widgets/editor/note_editor_content_parts.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class AssetUploadService;
class QMimeData;
class QWidget;

// Turns images and files pasted into or dropped onto one editor into stored assets and inserts
// Markdown links to them at the caret. Files of one batch are stored one after another; a file
// that fails is left out and named in a message, the others are still inserted.
class NoteEditorAssetInsertService final : public NoteEditorAssetInsertPart {
    Q_DECLARE_TR_FUNCTIONS(NoteEditorAssetInsertService)

public:
    // At most this many files go into one paste or drop; more are cut to the first ones.
    static constexpr int kMaxFilesPerBatch = 9;

    struct Inputs {
        std::function<QWidget*()> contextProvider;
        // False while the view is gone or the note is in the trash.
        std::function<bool()> canInsert;
        std::function<bool()> isMounted;
        std::function<void(const QString&)> insertMarkdown;
        // The asset store; null once it is gone (the application quits).
        std::function<AssetUploadService*()> store;
        // The clipboard's content; the system clipboard's when unset.
        std::function<const QMimeData*()> clipboard;
        int overlayDelayMs = 300;
        // The gallery insert speaks of images rather than files.
        bool imageTexts = false;
    };

    explicit NoteEditorAssetInsertService(Inputs inputs);

    // True when the clipboard held an image or local files and they were handled here (also
    // when storing failed: the failure is shown); false leaves the paste to the editor.
    QCoro::Task<bool> handlePasteFromClipboard() override;
    // True when something was inserted.
    QCoro::Task<bool> handleDroppedItems(QList<QUrl> items) override;
    // Stores the files (the first nine) and inserts their links; true when something was.
    QCoro::Task<bool> insertFiles(QStringList paths);

private:
    struct BatchResult {
        QStringList snippets;
        // "name: reason" for each file that could not be stored.
        QStringList failures;
    };

    // What the clipboard holds, asked for once on the interface thread; decoding and encoding
    // wait for the background.
    struct ClipboardAssets {
        // Bytes of a format the store takes as they are.
        QByteArray imageBytes;
        // Bytes of another image format, or an image held in this process: stored as PNG.
        QByteArray otherImageBytes;
        QImage bitmap;
        QStringList paths;
        bool hasImage() const {
            return !imageBytes.isEmpty() || !otherImageBytes.isEmpty() || !bitmap.isNull();
        }
    };
    // The clipboard's image, else its local files (none when it holds only text).
    ClipboardAssets readClipboard() const;
    // The image's bytes as the store takes them: converted to PNG on a worker thread where it
    // has to be; empty when it cannot be decoded.
    static QCoro::Task<QByteArray> storableImageBytes(ClipboardAssets found);
    QCoro::Task<BatchResult> storeFiles(QStringList paths);
    QCoro::Task<BatchResult> storeImageBytes(QByteArray bytes);
    QCoro::Task<BatchResult> storeClipboardImage(ClipboardAssets found);
    // Runs one batch with the delayed progress overlay, then inserts what was stored and tells
    // the user about what was not.
    using Work = std::function<QCoro::Task<BatchResult>()>;
    QCoro::Task<bool> processAndInsert(Work work);
    bool isViewMounted() const;
    QWidget* context() const;
    AssetUploadService& store() const;

    Inputs m_inputs;
};
