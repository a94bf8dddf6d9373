#pragma once

#include "models/recent_opened_note.h"
#include "platform/state_container.h"
#include "services/recent_opened_notes_repository.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

// The recently opened notes, newest first, as the file store last returned them. Starts empty
// and fills once the first load (scheduled when the holder is created) has finished. Its
// operations never raise: failures are logged and the list stays as it was.
class RecentOpenedNotesNotifier final : public StateNotifier<QList<RecentOpenedNote>> {
public:
    explicit RecentOpenedNotesNotifier(
        RecentOpenedNotesRepository repository = RecentOpenedNotesRepository());

    // Reloads the list from the file; completes when the state is set (an empty list when the
    // file cannot be read).
    QCoro::Task<void> refresh();
    // Makes the note the most recently opened one with that title.
    QCoro::Task<void> recordOpened(QString noteId, QString title);
    // Forgets those notes.
    QCoro::Task<void> removeAll(QStringList noteIds);
    // Deletes the file and empties the list.
    QCoro::Task<void> clear();
    // Stores the note's view state. The list shows it at once, and keeps showing it over any list
    // read from the file before the write has landed: a note reopened quickly gets its newest
    // view state, not the one the file still holds.
    QCoro::Task<void> updateEditorState(QString noteId, QString titleSnapshot,
                                        std::optional<EditorUiState> editorState);

    const RecentOpenedNotesRepository& repository() const { return m_repository; }

private:
    QCoro::Task<void> _loadFromStorage();
    // Publishes a list read from the file with the view states still on their way over it.
    void _publishStored(QList<RecentOpenedNote> stored);

    struct QueuedEditorState {
        std::optional<EditorUiState> state;
        quint64 sequence = 0;
    };
    RecentOpenedNotesRepository m_repository;
    QHash<QString, QueuedEditorState> m_queuedEditorStates;
    quint64 m_editorStateSequence = 0;
};

inline const NotifierProvider<RecentOpenedNotesNotifier> recentOpenedNotesProvider;
