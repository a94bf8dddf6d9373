#include "providers/publish/publish_site_list_notifier.h"

#include "analytics/analytics_service.h"
#include "platform/app_error.h"
#include "platform/logger.h"
#include "providers/note_editor_notifier.h"
#include "services/publish/publish_site_repository.h"
#include "services/publish/theme_install_resolver.h"
#include "services/publish/theme_template_refusal.h"

#include <QPointer>

using Changes = PublishSiteListState::Changes;

namespace {

QString operationName(PublishPreviewLoadingKind kind) {
    switch (kind) {
    case PublishPreviewLoadingKind::starting:
        return QStringLiteral("starting the publish preview");
    case PublishPreviewLoadingKind::warmRestart:
        return QStringLiteral("warm restart of the publish preview");
    case PublishPreviewLoadingKind::coldRestart:
        return QStringLiteral("cold restart of the publish preview");
    }
    return {};
}

} // namespace

PublishSiteListNotifier::PublishSiteListNotifier(Ref& ref)
    : StateNotifier(ref, PublishSiteListState{}) {
    // Here rather than in each preview surface: the desktop panel and the narrow surface both
    // exist at once, and each save must raise the counter once.
    ref.listen(noteEditorProvider, [this](const NoteEditorState& previous, const NoteEditorState& next) {
        if (previous.saveStatus == SaveStatus::saving && next.saveStatus == SaveStatus::saved)
            notifyEditorNoteSaved();
    });
}

QCoro::Task<void> PublishSiteListNotifier::refresh() {
    QPointer<PublishSiteListNotifier> self(this);
    setState(state().copyWith({.isLoading = true, .clearError = true}));
    try {
        auto task = ref().read(publishSiteRepositoryProvider).list();
        const PublishSiteListOut out = co_await task;
        if (!self)
            co_return;
        setState(state().copyWith({.items = out.items, .isLoading = false}));
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        appLog().error(
            QStringLiteral("[PublishSiteList] refreshing the publish site list failed: "), error);
        setState(state().copyWith({.isLoading = false, .errorMessage = errorText(error)}));
    }
}

QCoro::Task<PublishSiteListNotifier::SaveResult>
PublishSiteListNotifier::createSite(PublishSitePayload payload) {
    QPointer<PublishSiteListNotifier> self(this);
    PublishSiteListItem item;
    try {
        auto task = ref().read(publishSiteRepositoryProvider).create(payload);
        item = co_await task;
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[PublishSiteList] creating the publish site failed: "),
                       error);
        co_return SaveResult{errorText(error), std::nullopt};
    }
    if (self)
        co_await refresh();
    co_return SaveResult{std::nullopt, item};
}

QCoro::Task<PublishSiteListNotifier::SaveResult>
PublishSiteListNotifier::updateSite(qint32 siteId, PublishSitePayload payload) {
    QPointer<PublishSiteListNotifier> self(this);
    PublishSiteListItem item;
    try {
        auto task = ref().read(publishSiteRepositoryProvider).update(siteId, payload);
        item = co_await task;
    } catch (const std::exception& error) {
        appLog().error(
            QStringLiteral("[PublishSiteList] updating the publish site failed siteId=%1: ")
                .arg(siteId),
            error);
        co_return SaveResult{errorText(error), std::nullopt};
    }
    if (self)
        co_await refresh();
    co_return SaveResult{std::nullopt, item};
}

QCoro::Task<bool> PublishSiteListNotifier::deleteSite(qint32 siteId) {
    QPointer<PublishSiteListNotifier> self(this);
    try {
        auto task = ref().read(publishSiteRepositoryProvider).remove(siteId);
        co_await task;
        if (!self)
            co_return true;
        if (state().activeSiteId == siteId) {
            co_await stopServerLogged();
            if (!self)
                co_return true;
            setState(state().copyWith({.isPreviewLoading = false,
                                       .clearActiveSiteId = true,
                                       .clearPreviewUrl = true,
                                       .clearPreviewLoadingKind = true,
                                       .clearPreviewError = true}));
        }
        if (state().selectedSiteId == siteId)
            setState(state().copyWith({.clearSelectedSiteId = true}));
        co_await refresh();
        co_return true;
    } catch (const std::exception& error) {
        appLog().error(
            QStringLiteral("[PublishSiteList] deleting the publish site failed siteId=%1: ")
                .arg(siteId),
            error);
        if (self)
            setState(state().copyWith({.errorMessage = errorText(error)}));
        co_return false;
    }
}

void PublishSiteListNotifier::beginNarrowPreviewSurface(qint32 siteId) {
    ++_previewOperationSerial;
    setState(state().copyWith({.selectedSiteId = siteId,
                               .isPreviewLoading = true,
                               .previewLoadingKind = PublishPreviewLoadingKind::starting,
                               .clearPreviewError = true}));
}

QCoro::Task<void> PublishSiteListNotifier::startPreview(qint32 siteId) {
    QPointer<PublishSiteListNotifier> self(this);
    setState(state().copyWith({.selectedSiteId = siteId}));
    if (state().hasActiveSession() && state().activeSiteId == siteId)
        co_return;
    if (state().activeSiteId && *state().activeSiteId != siteId) {
        ++_previewOperationSerial;
        co_await stopServerLogged();
        if (!self)
            co_return;
        setState(state().copyWith(
            {.clearActiveSiteId = true, .clearPreviewUrl = true, .clearPreviewError = true}));
    }
    const bool retain = state().isPreviewLoading &&
                        state().previewLoadingKind == PublishPreviewLoadingKind::starting &&
                        state().selectedSiteId == siteId;
    co_await runPreviewOperation(PublishPreviewLoadingKind::starting, siteId, retain);
}

std::optional<qint32> PublishSiteListNotifier::restartTarget() const {
    return state().activeSiteId ? state().activeSiteId : state().selectedSiteId;
}

QCoro::Task<void> PublishSiteListNotifier::warmRestartPreview() {
    const std::optional<qint32> target = restartTarget();
    if (!target)
        co_return;
    co_await runPreviewOperation(PublishPreviewLoadingKind::warmRestart, *target, false);
}

QCoro::Task<void> PublishSiteListNotifier::coldRestartPreview() {
    const std::optional<qint32> target = restartTarget();
    if (!target)
        co_return;
    co_await runPreviewOperation(PublishPreviewLoadingKind::coldRestart, *target, false);
}

QCoro::Task<void> PublishSiteListNotifier::stopPreviewSession() {
    QPointer<PublishSiteListNotifier> self(this);
    ++_previewOperationSerial;
    co_await stopServerLogged();
    if (!self)
        co_return;
    setState(state().copyWith({.isPreviewLoading = false,
                               .clearSelectedSiteId = true,
                               .clearActiveSiteId = true,
                               .clearPreviewUrl = true,
                               .clearPreviewLoadingKind = true,
                               .clearPreviewError = true}));
}

void PublishSiteListNotifier::notifyPublishTabVisible() {
    if (state().hasActiveSession())
        setState(state().copyWith({.tabReturnReloadNonce = state().tabReturnReloadNonce + 1}));
}

void PublishSiteListNotifier::notifyEditorNoteSaved() {
    if (state().hasActiveSession())
        setState(state().copyWith({.editorSaveReloadNonce = state().editorSaveReloadNonce + 1}));
}

QCoro::Task<std::optional<PublishSiteDetail>>
PublishSiteListNotifier::loadSiteDetail(qint32 siteId) {
    try {
        auto task = ref().read(publishSiteRepositoryProvider).get(siteId);
        co_return co_await task;
    } catch (const std::exception& error) {
        appLog().error(
            QStringLiteral("loading the publish site's details failed siteId=%1 ").arg(siteId),
            error);
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> PublishSiteListNotifier::previewLogPath() {
    auto task = ref().read(publishSiteRepositoryProvider).previewLogPath();
    co_return co_await task;
}

QCoro::Task<std::optional<QString>> PublishSiteListNotifier::exportLogPath() {
    auto task = ref().read(publishSiteRepositoryProvider).exportLogPath();
    co_return co_await task;
}

QCoro::Task<void> PublishSiteListNotifier::stopServerLogged() {
    try {
        auto task = ref().read(publishSiteRepositoryProvider).previewStop();
        co_await task;
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[PublishSiteList] stopping the publish preview failed: "),
                       error);
    }
}

QCoro::Task<std::optional<QString>> PublishSiteListNotifier::themeZipPath(qint32 siteId) {
    const std::optional<QString> expression = state().themeExpressionOf(siteId);
    if (!expression)
        co_return std::nullopt;
    try {
        auto task = ref().read(themeInstallResolverProvider).resolveForPreview(*expression);
        const ThemeInstallParams params = co_await task;
        co_return params.localZipPath;
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("resolving the site theme failed siteId=%1 theme=%2 ")
                           .arg(siteId)
                           .arg(*expression),
                       error);
        throw;
    }
}

QCoro::Task<QString> PublishSiteListNotifier::previewWork(PublishPreviewLoadingKind kind,
                                                          qint32 siteId) {
    QPointer<PublishSiteListNotifier> self(this);
    PublishSiteRepository& repository = ref().read(publishSiteRepositoryProvider);
    switch (kind) {
    case PublishPreviewLoadingKind::starting: {
        auto zipTask = themeZipPath(siteId);
        const std::optional<QString> zip = co_await zipTask;
        auto task = repository.previewUrl(siteId, zip);
        co_return co_await task;
    }
    case PublishPreviewLoadingKind::warmRestart: {
        auto task = repository.previewRestart(siteId);
        co_return co_await task;
    }
    case PublishPreviewLoadingKind::coldRestart: {
        if (const std::optional<QString> expression = state().themeExpressionOf(siteId)) {
            auto clearTask =
                ref().read(themeInstallResolverProvider).clearUrlThemeCacheIfNeeded(*expression);
            co_await clearTask;
            if (!self)
                throw StateError(QStringLiteral("the publish state has gone"));
        }
        auto zipTask = themeZipPath(siteId);
        const std::optional<QString> zip = co_await zipTask;
        auto task = repository.previewColdRestart(siteId, zip);
        co_return co_await task;
    }
    }
    throw StateError(QStringLiteral("unknown preview operation"));
}

QCoro::Task<void> PublishSiteListNotifier::runPreviewOperation(PublishPreviewLoadingKind kind,
                                                               qint32 siteId,
                                                               bool retainExistingLoadingState) {
    QPointer<PublishSiteListNotifier> self(this);
    const quint64 serial = _previewOperationSerial;
    if (!retainExistingLoadingState) {
        setState(state().copyWith(
            {.isPreviewLoading = true, .previewLoadingKind = kind, .clearPreviewError = true}));
    }
    QString url;
    try {
        auto task = previewWork(kind, siteId);
        url = co_await task;
    } catch (const std::exception& error) {
        if (!self || serial != _previewOperationSerial)
            co_return;
        // A theme whose templates the core refuses gets the reason in the user's language.
        applyPreviewFailure(kind, siteId, std::current_exception(),
                            ThemeTemplateRefusal::describe(error).value_or(errorText(error)));
        co_return;
    }
    if (!self || serial != _previewOperationSerial)
        co_return;
    setState(state().copyWith({.activeSiteId = siteId,
                               .previewUrl = url,
                               .isPreviewLoading = false,
                               .webViewGeneration = state().webViewGeneration + 1,
                               .clearPreviewLoadingKind = true}));
}

void PublishSiteListNotifier::applyPreviewFailure(PublishPreviewLoadingKind kind, qint32 siteId,
                                                  const std::exception_ptr& error,
                                                  const QString& text) {
    appLog().error(operationName(kind) + QStringLiteral(" failed siteId=%1 ").arg(siteId) + text);
    setState(state().copyWith({.activeSiteId = siteId,
                               .isPreviewLoading = false,
                               .previewError = text,
                               .clearPreviewUrl = true,
                               .clearPreviewLoadingKind = true}));
    ref().read(analyticsServiceProvider).trackFailure(QStringLiteral("publish_preview_fail"), error,
                                                      text);
}
