#include "providers/open_chosen_note.h"

#include "platform/router.h"
#include "platform/state_container.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"

void openChosenNote(ProviderContainer& container, const QString& noteId, bool wideWindow) {
    Router& router = container.read(routerProvider);
    if (wideWindow) {
        if (router.canPop())
            router.go(Routes::home());
        container.read(openedNoteIdProvider).setState(noteId);
        return;
    }
    // The page on top may show that note already.
    const AppRoute route = Routes::noteDetail(noteId);
    if (router.location() != route.location)
        router.go(route.location, route.extra);
}
