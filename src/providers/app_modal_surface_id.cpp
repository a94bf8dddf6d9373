#include "providers/app_modal_surface_id.h"

QString toString(AppModalSurfaceId id) {
    static const char* const names[] = {
        "commandPalette",    "findReplaceOverlay",   "recentOpenedOverlay",
        "recentOpenedSheet", "spaceSelectorOverlay", "navigationSheet",
        "propertiesSheet",   "previewSheet",         "desktopSettings",
        "spaceEdit",         "publishDeploy",        "publishPreviewLogs",
        "insertImageDialog", "spaceSelectorSheet",   "publishSiteActionsSheet",
        "pdfExportOptions",
    };
    return QStringLiteral("AppModalSurfaceId.") + QString::fromLatin1(names[int(id)]);
}
