#pragma once

#include "core_api/notes.h"
#include "library/library.h"

namespace corelib {

// Notes: writing, trash, pins, lists, search and the search index, in the open library.
//
// Writes go through the store's one writer under its write lock, each in one transaction.
// Reads run concurrently on pooled read connections, each in one read snapshot.
class NotesModule final : public NotesCalls {
public:
    explicit NotesModule(LibraryAccess library) : m_library(std::move(library)) {}

    // Rows per page of the note lists and searches.
    static constexpr int kPageSize = kNotePageSize;

    NoteCount noteCount() override;
    NoteCreateOut noteCreate(const std::string& title, const std::string& content,
                             const std::optional<std::string>& spaceId,
                             const std::vector<std::string>& tags, const std::string& metaJson,
                             const std::string& device) override;
    void noteDelete(const std::vector<std::string>& ids) override;
    void noteDeletePermanent(const std::vector<std::string>& ids) override;
    NoteDetail noteDetailWithDevice(const std::string& noteId, const std::optional<bool>& flag,
                                    const std::string& device) override;
    NoteListOut noteList(const std::optional<std::string>& spaceId,
                         const std::optional<std::vector<std::string>>& tags,
                         const std::optional<std::string>& cursor,
                         const std::optional<std::string>& tag,
                         const std::optional<std::string>& keyword) override;
    NoteListOut noteListDeleted(const std::optional<std::string>& cursor,
                                const std::optional<std::vector<std::string>>& filter) override;
    void noteMaskAsPinned(const std::string& noteId, bool isPinned) override;
    void noteRestoreDelete(const std::vector<std::string>& ids) override;
    NoteListOut noteSearch(const std::optional<std::string>& spaceId,
                           const std::optional<std::vector<std::string>>& tags,
                           const std::optional<std::string>& cursor,
                           const std::optional<std::string>& tag,
                           const std::optional<std::string>& query) override;
    NoteUpdateOut noteUpdate(const std::string& noteId, const std::string& title,
                             const std::string& content, const std::optional<std::string>& spaceId,
                             const std::vector<std::string>& tags, const std::string& metaJson,
                             const std::string& device, const std::string& historyId,
                             const std::optional<std::string>& branch,
                             const std::optional<bool>& flag) override;
    uint32_t rebuildSearchIndex() override;
    bool searchIndexRebuildInProgress() override;

private:
    LibraryAccess m_library;
};

} // namespace corelib
