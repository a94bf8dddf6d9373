#include "providers/create_app_note.h"

#include "analytics/analytics_service.h"
#include "platform/state_container.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/routes.h"
#include "services/last_editor_session_manager.h"
#include "services/shell_context.h"

#include <QPointer>

QCoro::Task<void> CreateAppNote::start(std::shared_ptr<ShellContext> context,
                                       ProviderContainer& container) {
    if (!context->isMounted())
        co_return;
    if (container.read(filterStateProvider).state().isTrash())
        co_return;
    if (context->windowWidth() >= kDesktopModalMinWidth) {
        co_await container.read(noteEditorProvider).startBlankNoteSession();
        co_return;
    }
    // Going to the page it already shows would change nothing: the note written there would
    // stay open and the next keys would go on into it.
    if (context->currentLocation() == Routes::newNote()) {
        co_await startOnNewNotePage(container, QString());
        co_return;
    }
    if (context->isMounted())
        context->replaceLocation(Routes::newNote());
}

QCoro::Task<void> CreateAppNote::startOnNewNotePage(ProviderContainer& c, QString openReason) {
    QPointer<ProviderContainer> container(&c);
    auto gone = [&container] { return !container || container->isTearingDown(); };
    co_await container->read(noteEditorProvider).startBlankNoteSession();
    if (gone())
        co_return;
    co_await container->read(lastEditorSessionProvider).clear();
    if (gone())
        co_return;
    container->read(analyticsServiceProvider)
        .trackEvent(QStringLiteral("note_create"),
                    {{QStringLiteral("source"), AnalyticsService::mapOpenReasonSource(openReason)}});
}
