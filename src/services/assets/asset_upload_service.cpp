#include "services/assets/asset_upload_service.h"

#include "core_bridge/core_lib.h"
#include "services/app_documents.h"
#include "services/assets/asset_pipeline.h"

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

std::shared_ptr<AssetUploadService> createAssetUploadService(Ref& ref)
{
    ProviderContainer* container = &ref.container();
    // The core is looked up per call: the service may be made before the bridge is up.
    return std::make_shared<AssetPipeline>(
        [container]() -> CoreLibApi& { return container->read(coreLibApiProvider); },
        [] { return getAppDocumentsDirectory(); });
}
