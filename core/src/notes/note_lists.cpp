#include "notes/note_lists.h"

#include "library/library.h"
#include "notes/notes_store.h"
#include "spaces/spaces_store.h"
#include "store/record_values.h"
#include "tags/tags_store.h"
#include "wire.h"

namespace corelib {

namespace {

NoteListOut listNotesOn(Library& library, SqliteConnection& connection, NotesView view,
                        const std::vector<std::string>& tagPaths,
                        const std::optional<std::string>& cursor) {
    std::optional<NoteSortKey> last;
    NoteListOut out = library.access().readOn(connection, [&](SqliteConnection& c) {
        NoteListOut page;
        NotesStore notes(c);
        TagsStore tags(c);
        if (!resolveTags(tags, tagPaths, view))
            return page;
        int64_t offset = 0;
        std::optional<NoteSortKey> after;
        if (cursor && !cursor->empty()) {
            if (isDecimal(*cursor)) {
                offset = parseOffset(*cursor);
            } else {
                after = library.pageEnds().find(*cursor);
                if (!after)
                    after = notes.sortKeyOf(*cursor);
                if (!after)
                    throw CallError("note not found: " + *cursor);
                if (view.trash() && !after->deletedMs)
                    return page; // the note left the trash: nothing sorts after it
            }
        }
        for (auto& row :
             notes.listPage(view, after, offset, kNotePageSize, SpacesStore(c).names())) {
            row.item.tags = tags.pathsOfNote(row.key.seq);
            last = row.key;
            page.items.push_back(std::move(row.item));
        }
        return page;
    });
    if (!out.items.empty() && last)
        library.pageEnds().remember(out.items.back().id, *last);
    return out;
}

} // namespace

NoteListOut listNotes(Library& library, NotesView view, const std::vector<std::string>& tagPaths,
                      const std::optional<std::string>& cursor) {
    auto lease = library.access().readers().acquire();
    return listNotesOn(library, *lease, std::move(view), tagPaths, cursor);
}

NoteCount countNotes(SqliteConnection& c) {
    NoteCount out;
    out.counts["inbox"] = 0;
    for (const auto& id : SpacesStore(c).ids())
        out.counts[id] = 0;
    for (const auto& [key, n] : NotesStore(c).spaceCounts()) {
        const auto it = out.counts.find(key.empty() ? std::string("inbox") : key);
        if (it != out.counts.end())
            it->second = n;
    }
    return out;
}

void warmFirstListPage(Library& library) {
    try {
        auto lease = library.access().readers().acquire();
        listNotesOn(library, *lease, viewOf(std::string("all")), {}, std::nullopt);
        library.access().readOn(*lease, [](SqliteConnection& c) { return countNotes(c); });
    } catch (const CallError&) {
        // Only a head start: the real call reports whatever is wrong.
    }
}

} // namespace corelib
