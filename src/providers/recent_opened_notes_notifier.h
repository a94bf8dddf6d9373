#pragma once

#include "models/recent_opened_note.h"
#include "platform/state_container.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

// The recently opened notes, newest first. For now the list lives in memory only; the file store
// behind it comes with the open-note work. Its operations never raise.
class RecentOpenedNotesNotifier final : public StateNotifier<QList<RecentOpenedNote>> {
public:
    RecentOpenedNotesNotifier() = default;

    // Makes the note the most recently opened one with that title.
    QCoro::Task<void> recordOpened(QString noteId, QString title);
    // Forgets those notes.
    QCoro::Task<void> removeAll(QStringList noteIds);
};

inline const NotifierProvider<RecentOpenedNotesNotifier> recentOpenedNotesProvider;
