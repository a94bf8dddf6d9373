#pragma once

#include "bridge/publishing.h"
#include "models/publish/publish_site_list_state.h"
#include "platform/state_container.h"

#include <QCoroTask>

#include <exception>
#include <optional>

// The publish-site list and the one site preview session. Every create, update and delete of a
// site, and every start, restart and stop of the preview, goes through here.
//
// A save of the open note (saving to saved) during an active session makes the preview reload.
//
// Preview operations can be overtaken: a stop, a switch to another site or the start of the
// narrow preview surface raises the operation serial, and an operation that began before that
// leaves no trace (no state change, no log line, no failure report).
class PublishSiteListNotifier final : public StateNotifier<PublishSiteListState> {
public:
    explicit PublishSiteListNotifier(Ref& ref);

    // Reloads the list; a failure keeps the items and shows its text. Never fails.
    QCoro::Task<void> refresh();

    // Created or updated: the item; refused: the failure's text form (the state is unchanged).
    struct SaveResult {
        std::optional<QString> error;
        std::optional<PublishSiteListItem> item;
    };
    QCoro::Task<SaveResult> createSite(PublishSitePayload payload);
    QCoro::Task<SaveResult> updateSite(qint32 siteId, PublishSitePayload payload);
    // True when deleted; a failure shows its text above the list. Deleting the previewed site
    // ends its session.
    QCoro::Task<bool> deleteSite(qint32 siteId);

    // The narrow layout switches to the loading surface at once, before the core is asked.
    void beginNarrowPreviewSurface(qint32 siteId);
    // These never fail: a failure is kept in previewError.
    QCoro::Task<void> startPreview(qint32 siteId);
    QCoro::Task<void> warmRestartPreview();
    QCoro::Task<void> coldRestartPreview();
    QCoro::Task<void> stopPreviewSession();

    void notifyPublishTabVisible();
    void notifyEditorNoteSaved();

    // The stored detail of a site for its edit form; none (logged) when the core refuses.
    QCoro::Task<std::optional<PublishSiteDetail>> loadSiteDetail(qint32 siteId);
    // The preview server's log file while a preview runs; the core's failure is passed on.
    QCoro::Task<std::optional<QString>> previewLogPath();
    // The log file of the site export that runs now.
    QCoro::Task<std::optional<QString>> exportLogPath();

private:
    QCoro::Task<void> runPreviewOperation(PublishPreviewLoadingKind kind, qint32 siteId,
                                          bool retainExistingLoadingState);
    QCoro::Task<QString> previewWork(PublishPreviewLoadingKind kind, qint32 siteId);
    QCoro::Task<std::optional<QString>> themeZipPath(qint32 siteId);
    QCoro::Task<void> stopServerLogged();
    void applyPreviewFailure(PublishPreviewLoadingKind kind, qint32 siteId,
                             const std::exception_ptr& error, const QString& text);
    std::optional<qint32> restartTarget() const;

    quint64 _previewOperationSerial = 0;
};

inline const NotifierProvider<PublishSiteListNotifier> publishSiteListProvider;
