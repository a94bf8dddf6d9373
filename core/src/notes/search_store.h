#pragma once

#include "core_api/notes.h"
#include "notes/notes_view.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corelib {

class SqliteConnection;

// A note a search found: its list fields, its row and its text, for the snippet.
struct FoundNote {
    NoteItem item;
    int64_t seq = 0;
    std::string content;
};

// The search index and the reads a search makes, on one connection inside the caller's
// transaction. Entries sit under the notes' search keys (see packedSearchKey); the index keeps no
// text: the notes hold it.
class SearchStore {
public:
    explicit SearchStore(SqliteConnection& c) : m_c(c) {}

    // The search keys of the notes of a view (for all notes, every live one).
    std::vector<int64_t> keysInView(const NotesView& view);
    std::vector<int64_t> trashedKeys();
    std::optional<int64_t> keyOf(const std::string& noteId);
    // Every note matching `expression`, newest key first, with its points (SearchRanking), until
    // `each` answers false.
    void forEachMatchNewestFirst(const std::string& expression,
                                 const std::function<bool(int64_t key, int64_t points)>& each);
    // Every note whose title matches `expression`, with its hits per phrase
    // (SearchRanking::hitsOf).
    void forEachTitleMatch(const std::string& expression,
                           const std::function<void(int64_t key, int64_t hits)>& each);
    std::optional<FoundNote> foundNote(int64_t key,
                                       const std::map<std::string, std::string>& spaceNames);

    void index(int64_t key, std::string_view title, std::string_view content);
    // Taking a note out needs exactly the text that was put in.
    void unindex(int64_t key, std::string_view title, std::string_view content);
    void clear();
    int64_t countNotesThrough(int64_t seq);
    // Indexes up to `limit` notes after row `after`; the last row indexed goes to `through`.
    int indexNotesAfter(int64_t after, int limit, int64_t& through);

private:
    SqliteConnection& m_c;
};

} // namespace corelib
