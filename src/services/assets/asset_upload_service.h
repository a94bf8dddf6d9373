#pragma once

#include "platform/app_error.h"
#include "platform/service_provider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

// One file kept in the documents folder's asset store ("uploads"), named by its content.
struct StoredAsset {
    QString url;         // "quodo://assets/<12 hex>.<ext>", what a note links
    QString storedPath;  // absolute path of the stored file under <documents>/uploads
    QString displayName; // the inserted file's own name (never a staging name)
    bool isImage = false;

    bool operator==(const StoredAsset&) const = default;
};

// Markdown that links a stored asset: "![](url)" for an image, "[name](url)" for any other
// file, with the name's Markdown punctuation escaped so it stays text.
QString assetMarkdown(const StoredAsset& asset);

// Storing failed; the message is meant for the user.
class AssetStoreError : public AppError {
public:
    enum class Stage {
        Staging, // the file could not be read or copied for storing
        Resize,  // the core could not decode or resize the image
        Save,    // the asset store could not be written
    };
    AssetStoreError(Stage stage, QString message);
    Stage stage() const { return m_stage; }
    QString typeName() const override { return QStringLiteral("AssetStoreError"); }
    QString toString() const override { return message(); }

private:
    Stage m_stage;
};

// Turns a user's file or pasted image bytes into a stored asset. Images (jpg, jpeg, png, gif,
// webp, bmp, heic, heif, avif, tif, tiff, svg) are shrunk by the core first and get thumbnails in
// the background; other files, and files without an extension, are stored as attachments. The
// same content is stored once. The user's own file is copied, never moved or changed. Runs on
// the interface thread; file work happens off it. Fails with AssetStoreError.
class AssetUploadService {
public:
    virtual ~AssetUploadService() = default;

    virtual QCoro::Task<StoredAsset> storeFile(QString sourcePath) = 0;
    // Bytes of an image (clipboard, drop of data); the stored extension follows the bytes' real
    // format. Bytes of no known image format fail with Stage::Staging.
    virtual QCoro::Task<StoredAsset> storeImageBytes(QByteArray bytes) = 0;
};

// The real pipeline, on the core library and <documents>.
std::shared_ptr<AssetUploadService> createAssetUploadService(Ref& ref);

// Tests put a fake here.
inline const ServiceProvider<AssetUploadService> assetUploadServiceProvider{
    &createAssetUploadService};
