/*
 * Derives new list states from old ones and answers what the page should show for the preview.
 * copyWith leaves its source untouched and returns a changed copy. The queries combine the
 * selected site, the active site, the address, the loading flag and the error, so a change to one
 * of these fields can alter several answers at once.
 */
#include "models/publish/publish_site_list_state.h"

namespace {

// An absent given value means "keep the current one", so the clear flag is the only way to reach
// none.
template <typename T>
std::optional<T> pick(const std::optional<T>& current, const std::optional<T>& given, bool clear) {
    if (clear)
        return std::nullopt;
    return given ? given : current;
}

} // namespace

PublishSiteListState PublishSiteListState::copyWith(const Changes& c) const {
    PublishSiteListState next = *this;
    if (c.items)
        next.items = *c.items;
    next.isLoading = c.isLoading.value_or(isLoading);
    next.errorMessage = pick(errorMessage, c.errorMessage, c.clearError);
    next.selectedSiteId = pick(selectedSiteId, c.selectedSiteId, c.clearSelectedSiteId);
    next.activeSiteId = pick(activeSiteId, c.activeSiteId, c.clearActiveSiteId);
    next.previewUrl = pick(previewUrl, c.previewUrl, c.clearPreviewUrl);
    next.isPreviewLoading = c.isPreviewLoading.value_or(isPreviewLoading);
    next.previewLoadingKind =
        pick(previewLoadingKind, c.previewLoadingKind, c.clearPreviewLoadingKind);
    next.previewError = pick(previewError, c.previewError, c.clearPreviewError);
    // The counters are replaced, not added to: raising 3 to 4 takes a change that holds 4.
    next.tabReturnReloadNonce = c.tabReturnReloadNonce.value_or(tabReturnReloadNonce);
    next.editorSaveReloadNonce = c.editorSaveReloadNonce.value_or(editorSaveReloadNonce);
    next.webViewGeneration = c.webViewGeneration.value_or(webViewGeneration);
    return next;
}

std::optional<PublishSiteListItem> PublishSiteListState::activeSite() const {
    if (!activeSiteId)
        return std::nullopt;
    for (const PublishSiteListItem& item : items)
        if (item.id == *activeSiteId)
            return item;
    // An active id can remain after its item has left the list; the answer is then none.
    return std::nullopt;
}

bool PublishSiteListState::hasActiveSession() const {
    return activeSiteId && previewUrl && !previewUrl->isEmpty() && !previewError &&
           !isPreviewLoading;
}

// Broader than hasActiveSession: loading is enough without an address, and an error does not hide
// the surface. An error with no selected site falls through to the address test.
bool PublishSiteListState::narrowPreviewSurfaceVisible() const {
    if (isPreviewLoading)
        return true;
    if (previewError && selectedSiteId)
        return true;
    return activeSiteId && previewUrl && !previewUrl->isEmpty();
}

// With site 7 selected and site 3 active, the answer is 7 during loading or after an error, and 3
// otherwise.
std::optional<qint32> PublishSiteListState::highlightedSiteId() const {
    if (selectedSiteId && (isPreviewLoading || previewError))
        return selectedSiteId;
    return activeSiteId;
}

// The first item with the id decides, and a blank theme there ends the search.
std::optional<QString> PublishSiteListState::themeExpressionOf(qint32 siteId) const {
    for (const PublishSiteListItem& item : items) {
        if (item.id != siteId)
            continue;
        const QString theme = item.theme.trimmed();
        if (theme.isEmpty())
            return std::nullopt;
        return theme;
    }
    return std::nullopt;
}
