#pragma once

#include <QString>

// The modal surfaces of the application (dialogs, overlays and sheets). The coordinator
// decides by value, never by position.
enum class AppModalSurfaceId {
    commandPalette,
    findReplaceOverlay,
    recentOpenedOverlay,
    recentOpenedSheet,
    spaceSelectorOverlay,
    navigationSheet,
    propertiesSheet,
    previewSheet,
    desktopSettings,
    spaceEdit,
    publishDeploy,
    publishPreviewLogs,
    insertImageDialog,
    spaceSelectorSheet,
    publishSiteActionsSheet,
    pdfExportOptions,
};

// "AppModalSurfaceId." followed by the value's name.
QString toString(AppModalSurfaceId id);
