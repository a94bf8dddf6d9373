#include "notes/notes_module.h"

#include "notes/note_lists.h"
#include "notes/note_search.h"
#include "notes/note_text.h"
#include "notes/notes_store.h"
#include "notes/search_store.h"
#include "spaces/spaces_store.h"
#include "store/record_values.h"
#include "tags/tag_paths.h"
#include "tags/tags_store.h"
#include "wire.h"

namespace corelib {

namespace {

CallError noteNotFound(const std::string& id) {
    return CallError("note not found: " + id);
}

std::string joinLines(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += '\n';
        out += item;
    }
    return out;
}

// The space a note is written to: none (the inbox) for the system directories, and for a space
// that no longer exists, so a save never fails because its space was deleted meanwhile.
std::optional<std::string> storedSpace(SqliteConnection& c,
                                       const std::optional<std::string>& spaceId) {
    if (!spaceId || spaceId->empty() || equalsIgnoringCase(*spaceId, "inbox") ||
        equalsIgnoringCase(*spaceId, "all") || equalsIgnoringCase(*spaceId, "trash"))
        return std::nullopt;
    if (!SpacesStore(c).exists(*spaceId))
        return std::nullopt;
    return *spaceId;
}

} // namespace

NoteCount NotesModule::noteCount() {
    return m_library()->access().read([](SqliteConnection& c) { return countNotes(c); });
}

NoteCreateOut NotesModule::noteCreate(const std::string& title, const std::string& content,
                                      const std::optional<std::string>& spaceId,
                                      const std::vector<std::string>& tags,
                                      const std::string& metaJson, const std::string& device) {
    const auto library = m_library();
    const auto paths = normalizeTags(tags);
    NoteCreateOut out;
    out.id = randomId('n');
    out.historyId = randomId('h');
    out.title = title.empty() ? note_text::deriveTitle(content) : title;
    out.summary = note_text::deriveSummary(content);
    return library->access().write([&](SqliteConnection& c) {
        const int64_t ms = library->now();
        out.createdAt = isoTime(ms);
        const int64_t seq = NotesStore(c).insert(NewNote{out.id, storedSpace(c, spaceId), ms,
                                                         out.createdAt, out.title, out.summary,
                                                         out.historyId, device, metaJson, content});
        TagsStore(c).replaceNoteTags(seq, paths);
        if (library->searchIndex().holds(seq))
            SearchStore(c).index(seq, out.title, content);
        return out;
    });
}

NoteUpdateOut
NotesModule::noteUpdate(const std::string& noteId, const std::string& title,
                        const std::string& content, const std::optional<std::string>& spaceId,
                        const std::vector<std::string>& tags, const std::string& metaJson,
                        const std::string& device, const std::string& historyId,
                        const std::optional<std::string>& branch, const std::optional<bool>& flag) {
    (void)branch; // the note's own branch is authoritative
    (void)flag;
    const auto library = m_library();
    const auto paths = normalizeTags(tags);
    NoteUpdateOut out;
    out.historyId = randomId('h');
    out.title = title.empty() ? note_text::deriveTitle(content) : title;
    out.summary = note_text::deriveSummary(content);
    return library->access().write([&](SqliteConnection& c) {
        NotesStore notes(c);
        TagsStore tagLinks(c);
        const auto old = notes.stored(noteId);
        if (!old)
            throw noteNotFound(noteId);
        // The replaced version is kept whole.
        notes.insertVersion(*old, joinLines(tagLinks.pathsOfNote(old->seq)));

        // A save based on an older version than the newest forks a new branch: both lines of
        // edits stay in the history and nothing is refused.
        out.branch = historyId == old->historyId ? old->branch : std::optional(randomId('b'));
        const int64_t ms = library->now();
        out.updatedAt = isoTime(ms);
        notes.update(NoteChange{old->seq, storedSpace(c, spaceId), ms, out.updatedAt, out.title,
                                out.summary, out.historyId,
                                historyId.empty() ? std::optional<std::string>() : historyId,
                                out.branch, device, metaJson, content});
        tagLinks.replaceNoteTags(old->seq, paths);
        library->searchIndex().dropPartial(c, old->seq, old->content);
        if (library->searchIndex().holds(old->seq) &&
            (old->title != out.title || old->content != content)) {
            SearchStore(c).reindex(old->seq, old->title, old->content, out.title, content);
        }
        return out;
    });
}

void NotesModule::noteDelete(const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    const auto library = m_library();
    library->access().write([&](SqliteConnection& c) {
        NotesStore notes(c);
        const int64_t ms = library->now();
        const std::string at = isoTime(ms);
        for (const auto& id : ids) {
            const auto seq = notes.seqOf(id);
            if (!seq)
                throw noteNotFound(id);
            notes.trash(*seq, ms, at);
        }
    });
}

void NotesModule::noteRestoreDelete(const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    m_library()->access().write([&](SqliteConnection& c) {
        NotesStore notes(c);
        for (const auto& id : ids) {
            const auto seq = notes.seqOf(id);
            if (!seq)
                throw noteNotFound(id);
            notes.restore(*seq);
        }
    });
}

void NotesModule::noteDeletePermanent(const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    const auto library = m_library();
    library->access().write([&](SqliteConnection& c) {
        NotesStore notes(c);
        TagsStore tags(c);
        for (const auto& id : ids) {
            const auto old = notes.stored(id);
            if (!old)
                throw noteNotFound(id);
            library->searchIndex().dropPartial(c, old->seq, old->content);
            if (library->searchIndex().holds(old->seq))
                SearchStore(c).unindex(old->seq, old->title, old->content);
            const auto tagIds = tags.idsOfNote(old->seq);
            notes.remove(old->seq);
            tags.prune(tagIds);
        }
    });
}

void NotesModule::noteMaskAsPinned(const std::string& noteId, bool isPinned) {
    m_library()->access().write([&](SqliteConnection& c) {
        if (!NotesStore(c).setPinned(noteId, isPinned))
            throw noteNotFound(noteId);
    });
}

NoteDetail NotesModule::noteDetailWithDevice(const std::string& noteId,
                                             const std::optional<bool>& flag,
                                             const std::string& device) {
    (void)flag;
    (void)device;
    return m_library()->access().read([&](SqliteConnection& c) {
        auto found = NotesStore(c).detail(noteId);
        if (!found)
            throw noteNotFound(noteId);
        found->second.tags = TagsStore(c).pathsOfNote(found->first);
        return std::move(found->second);
    });
}

NoteListOut NotesModule::noteList(const std::optional<std::string>& spaceId,
                                  const std::optional<std::vector<std::string>>& tags,
                                  const std::optional<std::string>& cursor,
                                  const std::optional<std::string>& tag,
                                  const std::optional<std::string>& keyword) {
    const auto library = m_library();
    const auto paths = filterTags(tags, tag);
    if (keyword && !trimmedAscii(*keyword).empty())
        return searchNotes(*library, viewOf(spaceId), paths, cursor, *keyword);
    return listNotes(*library, viewOf(spaceId), paths, cursor);
}

NoteListOut NotesModule::noteListDeleted(const std::optional<std::string>& cursor,
                                         const std::optional<std::vector<std::string>>& filter) {
    (void)filter; // the application never sends one
    return listNotes(*m_library(), viewOf(std::string("trash")), {}, cursor);
}

NoteListOut NotesModule::noteSearch(const std::optional<std::string>& spaceId,
                                    const std::optional<std::vector<std::string>>& tags,
                                    const std::optional<std::string>& cursor,
                                    const std::optional<std::string>& tag,
                                    const std::optional<std::string>& query) {
    const auto library = m_library();
    const auto paths = filterTags(tags, tag);
    if (!query || trimmedAscii(*query).empty())
        return listNotes(*library, viewOf(spaceId), paths, cursor);
    return searchNotes(*library, viewOf(spaceId), paths, cursor, *query);
}

uint32_t NotesModule::rebuildSearchIndex() {
    return m_library()->searchIndex().rebuild();
}

bool NotesModule::searchIndexRebuildInProgress() {
    return m_library()->searchIndex().rebuilding();
}

} // namespace corelib
