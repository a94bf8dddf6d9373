#include "providers/note_editor_actions.h"

#include "platform/logger.h"
#include "providers/note_editor_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "services/last_editor_session_manager.h"

#include <QPointer>

QCoro::Task<void> NoteEditorActions::deleteAndUnlink(QString noteId, bool permanent) {
    if (noteId.trimmed().isEmpty())
        co_return;
    QPointer<NoteEditorActions> self(this);
    const QStringList ids{noteId};
    try {
        co_await ref().read(noteListProvider).deleteNotes(ids, permanent);
        if (!self)
            co_return;
        co_await self->ref().read(recentOpenedNotesProvider).removeAll(ids);
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("deleting the note failed: ") + noteId + QStringLiteral(": "),
                       e);
        throw;
    }
    // The container may have gone while the recent notes were written.
    if (!self)
        co_return;
    co_await self->ref().read(lastEditorSessionProvider).clear();
}

QCoro::Task<void> NoteEditorActions::restoreAndUnlink(QString noteId) {
    if (noteId.trimmed().isEmpty())
        co_return;
    const auto& detail = ref().read(noteEditorProvider).state().noteDetail;
    const QString title = detail ? detail->title : QString();
    QPointer<NoteEditorActions> self(this);
    const QStringList ids{noteId};
    try {
        co_await ref().read(noteListProvider).restoreNotes(ids);
        if (!self)
            co_return;
        co_await self->ref().read(recentOpenedNotesProvider).recordOpened(noteId, title);
    } catch (const std::exception& e) {
        appLog().error(
            QStringLiteral("restoring the note failed: ") + noteId + QStringLiteral(": "), e);
        throw;
    }
    if (!self)
        co_return;
    co_await self->ref().read(lastEditorSessionProvider).clear();
}

QCoro::Task<void> NoteEditorActions::clearEditorUiAfterUnlink() {
    co_await ref().read(noteEditorProvider).startBlankNoteSession();
}

QCoro::Task<void> NoteEditorActions::clearEditorAfterOpenNoteDeleted() {
    QPointer<NoteEditorActions> self(this);
    // Logs its own failure; the editor is reset all the same.
    co_await ref().read(lastEditorSessionProvider).clear();
    if (!self)
        co_return;
    co_await self->clearEditorUiAfterUnlink();
}

QCoro::Task<void> NoteEditorActions::reopenIfRestored(QStringList restoredIds) {
    NoteEditorNotifier& editor = ref().read(noteEditorProvider);
    const std::optional<QString> open = editor.state().noteDetailId;
    if (!open || !restoredIds.contains(*open))
        co_return;
    co_await editor.reloadNote(*open);
}
