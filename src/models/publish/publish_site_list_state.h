#pragma once

#include "bridge/publishing.h"

#include <QList>
#include <QString>

#include <optional>

// What a running preview operation does.
enum class PublishPreviewLoadingKind { starting, warmRestart, coldRestart };

// The publish-site list and the one site preview session the core runs.
struct PublishSiteListState {
    QList<PublishSiteListItem> items;
    bool isLoading = false;
    // The last failed refresh or delete, shown above the list.
    std::optional<QString> errorMessage;
    // The site the user asked to preview.
    std::optional<qint32> selectedSiteId;
    // The site of the preview session; after a failed preview operation, the site that failed.
    std::optional<qint32> activeSiteId;
    std::optional<QString> previewUrl;
    bool isPreviewLoading = false;
    std::optional<PublishPreviewLoadingKind> previewLoadingKind;
    std::optional<QString> previewError;
    // Raised when the Publish tab is shown again, and when the editor finishes a save, during an
    // active session: the preview reloads its page.
    int tabReturnReloadNonce = 0;
    int editorSaveReloadNonce = 0;
    // Raised by every successful preview operation: the preview gets a fresh web view.
    int webViewGeneration = 0;

    // Every field by name; clear* set the field to none and win over a value given for it.
    struct Changes {
        std::optional<QList<PublishSiteListItem>> items;
        std::optional<bool> isLoading;
        std::optional<QString> errorMessage;
        std::optional<qint32> selectedSiteId;
        std::optional<qint32> activeSiteId;
        std::optional<QString> previewUrl;
        std::optional<bool> isPreviewLoading;
        std::optional<PublishPreviewLoadingKind> previewLoadingKind;
        std::optional<QString> previewError;
        std::optional<int> tabReturnReloadNonce;
        std::optional<int> editorSaveReloadNonce;
        std::optional<int> webViewGeneration;
        bool clearError = false;
        bool clearSelectedSiteId = false;
        bool clearActiveSiteId = false;
        bool clearPreviewUrl = false;
        bool clearPreviewLoadingKind = false;
        bool clearPreviewError = false;
    };
    PublishSiteListState copyWith(const Changes& c) const;

    // The item of the active site, when the list has it.
    std::optional<PublishSiteListItem> activeSite() const;
    // A preview address is there, nothing loads and no error is recorded.
    bool hasActiveSession() const;
    // The narrow layout shows the preview surface in place of the site list.
    bool narrowPreviewSurfaceVisible() const;
    // The site a tile highlights: the selected one while it loads or failed, else the active one.
    std::optional<qint32> highlightedSiteId() const;
    // The trimmed theme expression of a listed site; none when unknown or blank.
    std::optional<QString> themeExpressionOf(qint32 siteId) const;

    bool operator==(const PublishSiteListState&) const = default;
};
