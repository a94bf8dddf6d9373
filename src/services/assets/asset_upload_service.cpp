#include "services/assets/asset_upload_service.h"

AssetStoreError::AssetStoreError(Stage stage, QString message)
    : AppError(std::move(message)), m_stage(stage) {}

QString assetMarkdown(const StoredAsset& asset)
{
    if (asset.isImage)
        return QStringLiteral("![](") + asset.url + u')';
    // The name is link text: escape what Markdown would read as syntax.
    QString name;
    name.reserve(asset.displayName.size());
    for (const QChar c : asset.displayName) {
        if (QStringLiteral("\\`*_{}[]()<>#+!|~$").contains(c))
            name += u'\\';
        name += c;
    }
    return u'[' + name + QStringLiteral("](") + asset.url + u')';
}

namespace {
class UnavailableAssetUploadService final : public AssetUploadService {
public:
    QCoro::Task<StoredAsset> storeFile(QString) override
    {
        throw AssetStoreError(AssetStoreError::Stage::Staging,
                              QStringLiteral("The asset store is not available yet."));
        co_return {};
    }
    QCoro::Task<StoredAsset> storeImageBytes(QByteArray) override
    {
        throw AssetStoreError(AssetStoreError::Stage::Staging,
                              QStringLiteral("The asset store is not available yet."));
        co_return {};
    }
};
} // namespace

std::shared_ptr<AssetUploadService> createAssetUploadService(Ref&)
{
    return std::make_shared<UnavailableAssetUploadService>();
}
