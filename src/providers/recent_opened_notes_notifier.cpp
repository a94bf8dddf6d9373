#include "providers/recent_opened_notes_notifier.h"

#include <QDateTime>

QCoro::Task<void> RecentOpenedNotesNotifier::recordOpened(QString noteId, QString title) {
    QList<RecentOpenedNote> next;
    next.reserve(state().size() + 1);
    next.append({noteId, title, QDateTime::currentMSecsSinceEpoch()});
    for (const auto& entry : state()) {
        if (entry.noteId != noteId)
            next.append(entry);
    }
    setState(std::move(next));
    co_return;
}

QCoro::Task<void> RecentOpenedNotesNotifier::removeAll(QStringList noteIds) {
    QList<RecentOpenedNote> next;
    for (const auto& entry : state()) {
        if (!noteIds.contains(entry.noteId))
            next.append(entry);
    }
    if (next.size() != state().size())
        setState(std::move(next));
    co_return;
}
