#pragma once

#include "models/recent_opened_note.h"
#include "platform/state_container.h"
#include "services/recent_opened_notes_repository.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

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

    // Parts that stored a view state through the repository publish the list it returned.
    using StateNotifier::setState;

    const RecentOpenedNotesRepository& repository() const { return m_repository; }

private:
    QCoro::Task<void> _loadFromStorage();

    RecentOpenedNotesRepository m_repository;
};

inline const NotifierProvider<RecentOpenedNotesNotifier> recentOpenedNotesProvider;
