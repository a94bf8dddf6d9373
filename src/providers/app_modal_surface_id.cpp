#include "providers/app_modal_surface_id.h"

QString toString(AppModalSurfaceId id) {
    static const char* const names[] = {
        "commandPalette",    "findReplaceOverlay",   "recentOpenedOverlay",
        "recentOpenedSheet", "spaceSelectorOverlay", "navigationSheet",
        "propertiesSheet",   "previewSheet",         "desktopSettings",
        "spaceEdit",         "publishDeploy",        "publishPreviewLogs",
        "insertImageDialog", "spaceSelectorSheet",   "publishSiteActionsSheet",
        "pdfExportOptions",  "privacyConsent",       "createSpace",
        "publishSiteForm",   "addFieldCard",
    };
    return QStringLiteral("AppModalSurfaceId.") + QString::fromLatin1(names[int(id)]);
}

bool holdsInputOfItsOwn(AppModalSurfaceId id) {
    switch (id) {
    case AppModalSurfaceId::spaceEdit:
    case AppModalSurfaceId::publishDeploy:
    case AppModalSurfaceId::insertImageDialog:
    case AppModalSurfaceId::pdfExportOptions:
    // A tag or property being typed is kept only once its field is left.
    case AppModalSurfaceId::propertiesSheet:
        return true;
    case AppModalSurfaceId::commandPalette:
    case AppModalSurfaceId::findReplaceOverlay:
    case AppModalSurfaceId::recentOpenedOverlay:
    case AppModalSurfaceId::recentOpenedSheet:
    case AppModalSurfaceId::spaceSelectorOverlay:
    case AppModalSurfaceId::navigationSheet:
    case AppModalSurfaceId::previewSheet:
    case AppModalSurfaceId::desktopSettings:
    case AppModalSurfaceId::publishPreviewLogs:
    case AppModalSurfaceId::spaceSelectorSheet:
    case AppModalSurfaceId::publishSiteActionsSheet:
    case AppModalSurfaceId::privacyConsent:
    case AppModalSurfaceId::createSpace:
    case AppModalSurfaceId::publishSiteForm:
    case AppModalSurfaceId::addFieldCard:
        break;
    }
    return false;
}
