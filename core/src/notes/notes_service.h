#pragma once

#include "core_generated.h"

namespace corelib {

class Store;

// Notes, spaces, tags, trash, pins and the search index, kept in the core's store.
class NotesService {
public:
    explicit NotesService(Store& store) : m_store(store) {}

    NoteCount noteCount();
    NoteCreateOut noteCreate(const std::string& title, const std::string& content,
                             const std::optional<std::string>& spaceId,
                             const std::vector<std::string>& tags, const std::string& metaJson,
                             const std::string& device);
    void noteDelete(const std::vector<std::string>& ids);
    void noteDeletePermanent(const std::vector<std::string>& ids);
    NoteDetail noteDetailWithDevice(const std::string& noteId, const std::optional<bool>& flag,
                                    const std::string& device);
    NoteListOut noteList(const std::optional<std::string>& spaceId,
                         const std::optional<std::vector<std::string>>& tags,
                         const std::optional<std::string>& cursor,
                         const std::optional<std::string>& tag,
                         const std::optional<std::string>& keyword);
    NoteListOut noteListDeleted(const std::optional<std::string>& cursor,
                                const std::optional<std::vector<std::string>>& filter);
    void noteMaskAsPinned(const std::string& noteId, bool isPinned);
    void noteRestoreDelete(const std::vector<std::string>& ids);
    NoteListOut noteSearch(const std::optional<std::string>& spaceId,
                           const std::optional<std::vector<std::string>>& tags,
                           const std::optional<std::string>& cursor,
                           const std::optional<std::string>& tag,
                           const std::optional<std::string>& query);
    NoteUpdateOut noteUpdate(const std::string& noteId, const std::string& title,
                             const std::string& content, const std::optional<std::string>& spaceId,
                             const std::vector<std::string>& tags, const std::string& metaJson,
                             const std::string& device, const std::string& historyId,
                             const std::optional<std::string>& branch,
                             const std::optional<bool>& flag);
    SpaceCreateOut spaceCreate(const std::string& name);
    void spaceDelete(const std::string& spaceId);
    SpaceListOut spaceList();
    void spaceUpdate(const std::string& spaceId, const std::string& name);
    void spaceUpdateOrder(const std::string& spaceId, const std::optional<std::string>& prevId,
                          const std::optional<std::string>& nextId);
    TagFlatListOut tagFlatListWithNoteCount(const std::optional<std::string>& spaceId,
                                            bool isDeleted, uint32_t page);
    TagListWithNoteCountOut tagListWithNoteCount(const std::optional<std::string>& parentId,
                                                 const std::optional<std::string>& spaceId,
                                                 bool isDeleted);
    uint32_t rebuildSearchIndex();
    bool searchIndexRebuildInProgress();

private:
    Store& m_store;
};

} // namespace corelib
