#include "notes/notes_service.h"

namespace corelib {

NoteCount NotesService::noteCount() {
    throw CallError("noteCount is not available in this core yet");
}

NoteCreateOut NotesService::noteCreate(const std::string& title, const std::string& content,
                                       const std::optional<std::string>& spaceId,
                                       const std::vector<std::string>& tags,
                                       const std::string& metaJson, const std::string& device) {
    (void)title;
    (void)content;
    (void)spaceId;
    (void)tags;
    (void)metaJson;
    (void)device;
    throw CallError("noteCreate is not available in this core yet");
}

void NotesService::noteDelete(const std::vector<std::string>& ids) {
    (void)ids;
    throw CallError("noteDelete is not available in this core yet");
}

void NotesService::noteDeletePermanent(const std::vector<std::string>& ids) {
    (void)ids;
    throw CallError("noteDeletePermanent is not available in this core yet");
}

NoteDetail NotesService::noteDetailWithDevice(const std::string& noteId,
                                              const std::optional<bool>& flag,
                                              const std::string& device) {
    (void)noteId;
    (void)flag;
    (void)device;
    throw CallError("noteDetailWithDevice is not available in this core yet");
}

NoteListOut NotesService::noteList(const std::optional<std::string>& spaceId,
                                   const std::optional<std::vector<std::string>>& tags,
                                   const std::optional<std::string>& cursor,
                                   const std::optional<std::string>& tag,
                                   const std::optional<std::string>& keyword) {
    (void)spaceId;
    (void)tags;
    (void)cursor;
    (void)tag;
    (void)keyword;
    throw CallError("noteList is not available in this core yet");
}

NoteListOut NotesService::noteListDeleted(const std::optional<std::string>& cursor,
                                          const std::optional<std::vector<std::string>>& filter) {
    (void)cursor;
    (void)filter;
    throw CallError("noteListDeleted is not available in this core yet");
}

void NotesService::noteMaskAsPinned(const std::string& noteId, bool isPinned) {
    (void)noteId;
    (void)isPinned;
    throw CallError("noteMaskAsPinned is not available in this core yet");
}

void NotesService::noteRestoreDelete(const std::vector<std::string>& ids) {
    (void)ids;
    throw CallError("noteRestoreDelete is not available in this core yet");
}

NoteListOut NotesService::noteSearch(const std::optional<std::string>& spaceId,
                                     const std::optional<std::vector<std::string>>& tags,
                                     const std::optional<std::string>& cursor,
                                     const std::optional<std::string>& tag,
                                     const std::optional<std::string>& query) {
    (void)spaceId;
    (void)tags;
    (void)cursor;
    (void)tag;
    (void)query;
    throw CallError("noteSearch is not available in this core yet");
}

NoteUpdateOut NotesService::noteUpdate(
    const std::string& noteId, const std::string& title, const std::string& content,
    const std::optional<std::string>& spaceId, const std::vector<std::string>& tags,
    const std::string& metaJson, const std::string& device, const std::string& historyId,
    const std::optional<std::string>& branch, const std::optional<bool>& flag) {
    (void)noteId;
    (void)title;
    (void)content;
    (void)spaceId;
    (void)tags;
    (void)metaJson;
    (void)device;
    (void)historyId;
    (void)branch;
    (void)flag;
    throw CallError("noteUpdate is not available in this core yet");
}

SpaceCreateOut NotesService::spaceCreate(const std::string& name) {
    (void)name;
    throw CallError("spaceCreate is not available in this core yet");
}

void NotesService::spaceDelete(const std::string& spaceId) {
    (void)spaceId;
    throw CallError("spaceDelete is not available in this core yet");
}

SpaceListOut NotesService::spaceList() {

    throw CallError("spaceList is not available in this core yet");
}

void NotesService::spaceUpdate(const std::string& spaceId, const std::string& name) {
    (void)spaceId;
    (void)name;
    throw CallError("spaceUpdate is not available in this core yet");
}

void NotesService::spaceUpdateOrder(const std::string& spaceId,
                                    const std::optional<std::string>& prevId,
                                    const std::optional<std::string>& nextId) {
    (void)spaceId;
    (void)prevId;
    (void)nextId;
    throw CallError("spaceUpdateOrder is not available in this core yet");
}

TagFlatListOut NotesService::tagFlatListWithNoteCount(const std::optional<std::string>& spaceId,
                                                      bool isDeleted, uint32_t page) {
    (void)spaceId;
    (void)isDeleted;
    (void)page;
    throw CallError("tagFlatListWithNoteCount is not available in this core yet");
}

TagListWithNoteCountOut
NotesService::tagListWithNoteCount(const std::optional<std::string>& parentId,
                                   const std::optional<std::string>& spaceId, bool isDeleted) {
    (void)parentId;
    (void)spaceId;
    (void)isDeleted;
    throw CallError("tagListWithNoteCount is not available in this core yet");
}

uint32_t NotesService::rebuildSearchIndex() {

    throw CallError("rebuildSearchIndex is not available in this core yet");
}

bool NotesService::searchIndexRebuildInProgress() {

    throw CallError("searchIndexRebuildInProgress is not available in this core yet");
}

} // namespace corelib
