#include "publishing/site_notes.h"

#include "notes/note_text.h"
#include "notes/utf8.h"
#include "store/sqlite_connection.h"

#include <map>

namespace corelib::publishing {

namespace {

// The text without Markdown images ("![alt](address)", "![alt][ref]") and <img> tags.
std::string withoutImages(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "![") == 0) {
            const size_t close = text.find(']', i + 2);
            const size_t lineEnd = std::min(text.find('\n', i), text.size());
            if (close != std::string_view::npos && close < lineEnd && close + 1 < text.size() &&
                (text[close + 1] == '(' || text[close + 1] == '[')) {
                const char closing = text[close + 1] == '(' ? ')' : ']';
                const size_t end = text.find(closing, close + 2);
                if (end != std::string_view::npos && end < lineEnd) {
                    i = end + 1;
                    continue;
                }
            }
        } else if (text[i] == '<' && (text.compare(i, 4, "<img") == 0 || text.compare(i, 4, "<IMG") == 0)) {
            const size_t end = text.find('>', i);
            if (end != std::string_view::npos) {
                i = end + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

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
                "SELECT n.seq, n.id, n.title, b.content, n.created_at, n.updated_at, n.updated_ms "
                "FROM notes n LEFT JOIN note_bodies b ON b.note_seq = n.seq "
                "WHERE n.deleted_ms IS NULL AND n.space_id IS ?1 "
                "ORDER BY n.updated_ms DESC, n.seq DESC");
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
                note.summary = siteSummary(rows.text(3));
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

std::string siteSummary(std::string_view content, int maxChars) {
    // Twice the room, so the cut can tell whether a word goes on past the limit.
    const std::string whole =
        note_text::deriveSummary(withoutImages(content), maxChars * 2 + 1);
    const std::vector<utf8::CodePoint> points = utf8::codePoints(whole);
    if (points.size() <= size_t(maxChars))
        return whole;
    size_t cut = points[size_t(maxChars)].start;
    // Back to the last space, unless that loses more than half (text without spaces, CJK).
    const size_t space = whole.rfind(' ', cut);
    if (space != std::string::npos && space > cut / 2)
        cut = space;
    std::string out = whole.substr(0, cut);
    while (!out.empty() && (out.back() == ' ' || out.back() == ',' || out.back() == ';' ||
                            out.back() == ':' || out.back() == '.'))
        out.pop_back();
    return out + "\xE2\x80\xA6";
}

std::shared_ptr<SiteSource> librarySiteSource(LibraryAccess library) {
    return std::make_shared<LibrarySiteSource>(std::move(library));
}

} // namespace corelib::publishing
