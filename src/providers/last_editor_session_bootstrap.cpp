/*
 * Chooses what the editor shows at start: the stored note if the session is to be resumed and has
 * a note id, otherwise an explicit blank session. The choice is handed over through providers, and
 * the container is tested after each wait before they are used.
 */
#include "providers/last_editor_session_bootstrap.h"

#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "services/last_editor_session_manager.h"

#include <QPointer>

QCoro::Task<void> bootstrapDesktopLastEditorSession(ProviderContainer& container) {
    QPointer<ProviderContainer> guard(&container);
    // A copy: a failure is cleared also when the container went meanwhile.
    const LastEditorSessionManager sessions = container.read(lastEditorSessionProvider);
    bool failed = false;
    try {
        const std::optional<LastEditorSession> session = co_await sessions.load();
        if (!guard)
            co_return;
        // A missing session, a missing id and an id of blanks all become an empty string, which
        // means a blank start.
        const QString noteId = session && session->noteId ? session->noteId->trimmed() : QString();
        if (!session || !session->resumeOnLaunch || noteId.isEmpty()) {
            guard->read(noteEditorExplicitBlankSessionProvider).enable();
            co_return;
        }
        guard->read(openedNoteIdProvider).setState(noteId);
        guard->read(noteEditorExplicitBlankSessionProvider).disable();
        co_return;
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("restoring the last editor session failed: "), e);
        failed = true;
    }
    // Done after the handler because C++ does not allow co_await inside a catch block.
    if (failed) {
        co_await sessions.clear();
        if (guard)
            guard->read(noteEditorExplicitBlankSessionProvider).enable();
    }
}
