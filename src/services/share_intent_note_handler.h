#pragma once

#include "platform/state_container.h"

#include <QStringList>

#include <variant>

class AppLocalizations;
class Router;

// Turns content shared into the application into notes. Nothing is shared into the
// application on the desktop: a warm share completes at once and does nothing.
class ShareIntentNoteHandler final : public StateNotifier<std::monostate> {
public:
    explicit ShareIntentNoteHandler(Ref& ref) : StateNotifier(ref, {}) {}

    void handleWarmShare(const QStringList& /*sharedFiles*/,
                         const AppLocalizations* /*localizations*/, Router& /*router*/,
                         double /*windowWidth*/) {}
};

inline const NotifierProvider<ShareIntentNoteHandler> shareIntentNoteHandlerProvider;
