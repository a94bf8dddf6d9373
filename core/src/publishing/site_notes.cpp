#include "publishing/site_notes.h"

#include "store/sqlite_connection.h"

#include <map>

namespace corelib::publishing {

namespace {

class LibrarySiteSource final : public SiteSource {
public:
    explicit LibrarySiteSource(LibraryAccess library) : m_library(std::move(library)) {}

    std::vector<SiteNote> notes(const SiteScope& scope) override {
        std::optional<std::string> space;
        if (!scope.spaceId.empty())
            space = scope.spaceId;
        return m_library()->access().read([&](SqliteConnection& c) {
            std::map<int64_t, std::vector<std::string>> tagsBySeq;
            {
                auto tags = c.prepare(
                    "SELECT nt.note_seq, t.full_path FROM note_tags nt "
                    "JOIN tags t ON t.id = nt.tag_id "
                    "WHERE nt.deleted_ms IS NULL AND nt.space_id IS ?1");
                tags.bind(1, space);
                while (tags.step())
                    tagsBySeq[tags.int64(0)].push_back(tags.text(1));
            }
            auto rows = c.prepare(
                "SELECT seq, id, title, summary, created_at, updated_at, updated_ms FROM notes "
                "WHERE deleted_ms IS NULL AND space_id IS ?1 ORDER BY updated_ms DESC, seq DESC");
            rows.bind(1, space);
            std::vector<SiteNote> out;
            while (rows.step()) {
                const int64_t seq = rows.int64(0);
                const auto found = tagsBySeq.find(seq);
                RerootedTags tags =
                    rerootTags(found == tagsBySeq.end() ? std::vector<std::string>{} : found->second,
                               scope.contentTagRoot);
                if (!tags.belongs)
                    continue;
                SiteNote note;
                note.seq = seq;
                note.id = rows.text(1);
                note.title = rows.text(2);
                // Stored as plain text; templates escape what they show.
                note.summary = rows.text(3);
                note.createdAt = rows.text(4);
                note.updatedAt = rows.text(5);
                note.updatedMs = rows.int64(6);
                note.tags = std::move(tags.tags);
                note.slug = noteSlug(note.title, note.id);
                out.push_back(std::move(note));
            }
            return out;
        });
    }

    std::optional<std::string> body(int64_t seq) override {
        return m_library()->access().read([&](SqliteConnection& c) -> std::optional<std::string> {
            auto row = c.prepare("SELECT content FROM note_bodies WHERE note_seq = ?1");
            row.bind(1, seq);
            if (!row.step())
                return std::nullopt;
            return row.text(0);
        });
    }

private:
    LibraryAccess m_library;
};

} // namespace

std::shared_ptr<SiteSource> librarySiteSource(LibraryAccess library) {
    return std::make_shared<LibrarySiteSource>(std::move(library));
}

} // namespace corelib::publishing
