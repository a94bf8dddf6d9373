#pragma once

#include "platform/service_provider.h"

#include <QStringList>

class AppLocalizations;
class Router;

// Turns content shared into the application into notes. Nothing is shared into the
// application on the desktop: a warm share completes at once and does nothing.
class ShareIntentNoteHandler final {
public:
    void handleWarmShare(const QStringList& /*sharedFiles*/,
                         const AppLocalizations* /*localizations*/, Router& /*router*/,
                         double /*windowWidth*/) {}
};

inline const ServiceProvider<ShareIntentNoteHandler> shareIntentNoteHandlerProvider;
