#include "widgets/publish/publish_site_delivery.h"

#include "l10n/app_localizations.h"
#include "platform/async_task.h"
#include "platform/state_container.h"
#include "providers/publish/publish_deploy_registry.h"
#include "providers/publish/publish_site_list_notifier.h"
#include "widgets/publish/deploy_modal.h"
#include "widgets/publish/publish_site_export_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>

void openPublishSiteExport(QWidget* context, ProviderContainer& container, qint32 siteId) {
    fireAndForget(PublishSiteExportDialog::show(context, container, siteId),
                  QStringLiteral("[PublishPreview] export"));
}

void openPublishSiteDeploy(QWidget* context, ProviderContainer& container, qint32 siteId) {
    QString title, theme;
    for (const PublishSiteListItem& item : container.read(publishSiteListProvider).state().items)
        if (item.id == siteId) {
            title = item.title;
            theme = item.theme;
        }
    fireAndForget(DeployModal::show(context, container, siteId, theme, title),
                  QStringLiteral("[PublishPreview] deploy"));
}

QWidget* createPublishDeployIndicator(ProviderContainer& container, qint32 siteId, QWidget* parent) {
    // Always there, showing its spinner only while the site's deploy runs.
    auto* slot = new QWidget(parent);
    slot->setObjectName(QStringLiteral("publishDeploySlot"));
    auto* layout = new QHBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QWidget> host(slot);
    ProviderContainer* owner = &container;
    auto* indicator = new DeployInProgressIndicator(
        QCoreApplication::translate("PublishSiteDelivery", "Deploy in progress — click to view"),
        [host, owner, siteId] {
            if (host)
                openPublishSiteDeploy(host, *owner, siteId);
        },
        slot);
    layout->addWidget(indicator);
    const auto refresh = [indicator, siteId](const std::set<int32_t>& running) {
        indicator->setVisible(running.count(siteId) > 0);
    };
    refresh(container.read(runningDeploySiteIdsProvider));
    container.listen(runningDeploySiteIdsProvider, slot,
                     [refresh](const auto&, const std::set<int32_t>& next) { refresh(next); });
    return slot;
}
