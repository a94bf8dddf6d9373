#pragma once

#include "models/editor_ui_state.h"
#include "models/recent_opened_note.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The file of recently opened notes, "recent_opened_notes.json" in the support folder's
// "cache". Every operation of every instance runs alone and in call order on one background
// thread, so no update is lost between overlapping operations and the interface never waits for
// the disk. No operation fails: failures are logged and the caller gets the list as stored.
//
// Writes replace the file atomically (a temporary file renamed over it). A file that cannot be
// read is moved aside ("….unreadable-<time>") before anything new is written, so a damaged list
// is never silently replaced by an empty one.
class RecentOpenedNotesRepository {
public:
    static inline const QString kFileName = QStringLiteral("recent_opened_notes.json");
    static constexpr qsizetype kMaxEntries = 100;

    // Where the store lives and what time it is; tests give their own folders and clock. The
    // folder functions are called on the background thread and may throw.
    struct Environment {
        // The folder whose "cache" holds the file (the application-support folder).
        std::function<QString()> supportDirectory;
        // The folder whose "cache" may hold a file of an older version (the documents folder).
        std::function<QString()> documentsDirectory;
        // Wall-clock milliseconds since the epoch.
        std::function<qint64()> nowMs;
    };
    static Environment defaultEnvironment();

    explicit RecentOpenedNotesRepository(Environment environment = defaultEnvironment());

    QCoro::Task<QList<RecentOpenedNote>> load() const;
    // Puts the note first with the title as given, the time of this call, and the view state it
    // had in the list. A blank id writes nothing. A note removed earlier may be stored again.
    QCoro::Task<QList<RecentOpenedNote>> recordOpened(QString noteId, QString titleSnapshot) const;
    // Stores the view state and trimmed title of every entry of the note, leaving their places
    // and times; a note not listed yet is put first with the time its turn comes, unless it was
    // removed and not recorded since (a late write of a deleted note's view state).
    QCoro::Task<QList<RecentOpenedNote>>
    updateEditorState(QString noteId, QString titleSnapshot,
                      std::optional<EditorUiState> editorState) const;
    // Blank ids are ignored; only blank ids write nothing. The notes stay off the list until they
    // are recorded again.
    QCoro::Task<QList<RecentOpenedNote>> removeAll(QStringList noteIds) const;
    // Deletes the file.
    QCoro::Task<void> clear() const;

    // Completes when every file operation queued before the call has finished.
    static QCoro::Task<void> waitForPendingIo();

    // The entry followed by every other note's entry, at most kMaxEntries in all.
    static QList<RecentOpenedNote> prependAndDedup(const QList<RecentOpenedNote>& list,
                                                   const RecentOpenedNote& entry);
    // The file's text: a two-space indented JSON array, members in field order.
    static QByteArray encode(const QList<RecentOpenedNote>& list);

    // Moves the file of an older version (the documents folder's "cache") to the current place
    // (the support folder's "cache") unless a current file exists, then removes the older one.
    // Never throws: a failure is logged and keeps the older file.
    static void migrateOlderFile(const QString& documentsDirectory,
                                 const QString& supportDirectory);

private:
    Environment m_environment;
};
