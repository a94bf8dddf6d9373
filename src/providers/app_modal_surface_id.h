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
    privacyConsent,
    // Cards whose typed input is reported while it is there (ModalUnsavedInputNotifier).
    createSpace,
    publishSiteForm,
    addFieldCard,
};

// "AppModalSurfaceId." followed by the value's name.
QString toString(AppModalSurfaceId id);

// True for the surfaces that are forms: what is typed or chosen there is lost unless the user
// confirms it, so leaving the application by a chord must not close them.
bool holdsInputOfItsOwn(AppModalSurfaceId id);
