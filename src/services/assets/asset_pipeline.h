#pragma once

#include "services/assets/asset_upload_service.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class CoreLibApi;

// The asset store on the core library: stages a copy under <documents>/cache with a name of its
// own, lets the core shrink images, names the result by the SHA-256 of its bytes (read in
// pieces, never whole), moves it to <documents>/uploads/<hh>/<hh>/<digest>.<ext> unless that
// content is there already, and asks the core for thumbnails without waiting for them.
class AssetPipeline final : public AssetUploadService {
public:
    using CoreAccess = std::function<CoreLibApi&()>;
    using DocumentsFolder = std::function<QString()>;

    AssetPipeline(CoreAccess core, DocumentsFolder documentsFolder);

    QCoro::Task<StoredAsset> storeFile(QString sourcePath) override;
    QCoro::Task<StoredAsset> storeImageBytes(QByteArray bytes) override;

    // Thumbnail requests still running (tests wait for 0).
    int pendingThumbnails() const { return m_pendingThumbnails->load(); }

private:
    QCoro::Task<StoredAsset> storeStaged(QString staged, QString documents, QString displayName,
                                         bool isImage);
    void startThumbnails(const QString& documents, const QString& storedPath);

    CoreAccess m_core;
    DocumentsFolder m_documentsFolder;
    std::shared_ptr<std::atomic<int>> m_pendingThumbnails = std::make_shared<std::atomic<int>>(0);
};
