#include "providers/create_app_note.h"

#include "platform/state_container.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/routes.h"
#include "services/shell_context.h"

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
    if (context->isMounted())
        context->replaceLocation(Routes::newNote());
}
