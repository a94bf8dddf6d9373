#include "services/repositories/notes_repository.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"

QCoro::Task<NoteCount> NotesRepository::count() {
    co_return co_await core().noteCount();
}

QCoro::Task<NoteCreateOut> NotesRepository::create(QString title, QString content,
                                                   std::optional<QString> spaceId,
                                                   QStringList tags, QString metaJson,
                                                   QString device) {
    co_return co_await core().noteCreate(title, content, spaceId, tags, metaJson, device);
}

QCoro::Task<NoteUpdateOut> NotesRepository::update(QString noteId, QString title, QString content,
                                                   std::optional<QString> spaceId,
                                                   QStringList tags, QString metaJson,
                                                   QString device, QString historyId,
                                                   std::optional<QString> branch,
                                                   std::optional<bool> flag) {
    co_return co_await core().noteUpdate(noteId, title, content, spaceId, tags, metaJson, device,
                                         historyId, branch, flag);
}

QCoro::Task<NoteDetail> NotesRepository::detail(QString noteId, std::optional<bool> flag,
                                                QString device) {
    co_return co_await core().noteDetailWithDevice(noteId, flag, device);
}

QCoro::Task<NoteListOut> NotesRepository::list(std::optional<QString> spaceId,
                                               std::optional<QStringList> tags,
                                               std::optional<QString> cursor,
                                               std::optional<QString> tag,
                                               std::optional<QString> keyword) {
    co_return co_await core().noteList(spaceId, tags, cursor, tag, keyword);
}

QCoro::Task<NoteListOut> NotesRepository::listDeleted(std::optional<QString> cursor,
                                                      std::optional<QStringList> filter) {
    co_return co_await core().noteListDeleted(cursor, filter);
}

QCoro::Task<NoteListOut> NotesRepository::search(std::optional<QString> spaceId,
                                                 std::optional<QStringList> tags,
                                                 std::optional<QString> cursor,
                                                 std::optional<QString> tag,
                                                 std::optional<QString> query) {
    co_return co_await core().noteSearch(spaceId, tags, cursor, tag, query);
}

QCoro::Task<void> NotesRepository::remove(QStringList ids) {
    co_await core().noteDelete(ids);
}

QCoro::Task<void> NotesRepository::restore(QStringList ids) {
    co_await core().noteRestoreDelete(ids);
}

QCoro::Task<void> NotesRepository::removePermanently(QStringList ids) {
    co_await core().noteDeletePermanent(ids);
}

QCoro::Task<void> NotesRepository::setPinned(QString noteId, bool isPinned) {
    co_await core().noteMaskAsPinned(noteId, isPinned);
}

QCoro::Task<quint32> NotesRepository::rebuildSearchIndex() {
    co_return co_await core().rebuildSearchIndex();
}

QCoro::Task<bool> NotesRepository::searchIndexRebuildInProgress() {
    co_return co_await core().searchIndexRebuildInProgress();
}
