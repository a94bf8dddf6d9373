#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

// Deletes or restores the note open in the editor and detaches it from the places that
// remember it: the recently opened notes and the last editor session. Holds no state.
class NoteEditorActions final : public QObject {
public:
    explicit NoteEditorActions(Ref& ref) : m_ref(ref) {}

    // Logs and rethrows a failure of the delete or of the recent-notes update; the last editor
    // session is then left as it was. A blank id does nothing.
    QCoro::Task<void> deleteAndUnlink(QString noteId, bool permanent);
    // Restores the note and records it as just opened with the title the editor shows.
    QCoro::Task<void> restoreAndUnlink(QString noteId);
    // Shows an empty new note.
    QCoro::Task<void> clearEditorUiAfterUnlink();
    // The open note was deleted elsewhere (the note list): forgets the last editor session, so
    // the next start does not reopen it, then shows an empty new note.
    QCoro::Task<void> clearEditorAfterOpenNoteDeleted();
    // The note open in the editor, when it is among the restored ones, is read again: it stays
    // open and is no longer shown as in the trash.
    QCoro::Task<void> reopenIfRestored(QStringList restoredIds);

private:
    Ref& ref() const { return m_ref; }

    Ref& m_ref;
};

inline const ServiceProvider<NoteEditorActions> noteEditorActionsProvider;
