#pragma once

#include "bridge/notes.h"
#include "services/repositories/core_repository.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

// The core's notes and their search index. Arguments are taken by value: a call's coroutine
// outlives the caller's temporaries.
class NotesRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    QCoro::Task<NoteCount> count();
    QCoro::Task<NoteCreateOut> create(QString title, QString content, std::optional<QString> spaceId,
                                      QStringList tags, QString metaJson, QString device);
    QCoro::Task<NoteUpdateOut> update(QString noteId, QString title, QString content,
                                      std::optional<QString> spaceId, QStringList tags,
                                      QString metaJson, QString device, QString historyId,
                                      std::optional<QString> branch, std::optional<bool> flag);
    QCoro::Task<NoteDetail> detail(QString noteId, std::optional<bool> flag, QString device);
    QCoro::Task<NoteListOut> list(std::optional<QString> spaceId, std::optional<QStringList> tags,
                                  std::optional<QString> cursor, std::optional<QString> tag,
                                  std::optional<QString> keyword);
    QCoro::Task<NoteListOut> listDeleted(std::optional<QString> cursor,
                                         std::optional<QStringList> filter);
    QCoro::Task<NoteListOut> search(std::optional<QString> spaceId,
                                    std::optional<QStringList> tags,
                                    std::optional<QString> cursor, std::optional<QString> tag,
                                    std::optional<QString> query);
    // To the trash, out of it, and out of the library for good.
    QCoro::Task<void> remove(QStringList ids);
    QCoro::Task<void> restore(QStringList ids);
    QCoro::Task<void> removePermanently(QStringList ids);
    QCoro::Task<void> setPinned(QString noteId, bool isPinned);

    QCoro::Task<quint32> rebuildSearchIndex();
    QCoro::Task<bool> searchIndexRebuildInProgress();
};

inline const ServiceProvider<NotesRepository> notesRepositoryProvider;
