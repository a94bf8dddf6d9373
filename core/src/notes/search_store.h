#pragma once

#include "core_api/notes.h"
#include "notes/notes_view.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corelib {

class SqliteConnection;

// The search index and the reads a search makes, on one connection inside the caller's
// transaction. The index keeps no text: the notes hold it.
class SearchStore {
public:
    explicit SearchStore(SqliteConnection& c) : m_c(c) {}

    // The notes of a view (for all notes, every live one).
    std::vector<int64_t> notesInView(const NotesView& view);
    std::vector<int64_t> trashedNotes();
    // Every note matching `expression` with its points; `phrases` counts only the first ones.
    void forEachMatch(const std::string& expression, std::optional<int> phrases,
                      const std::function<void(int64_t seq, int64_t points)>& each);
    // The matches of `expression` in rows from `from` up to, not with, `below`, with their points.
    std::vector<std::pair<int64_t, int64_t>> matchesInRows(const std::string& expression,
                                                           int64_t from, int64_t below);
    // Every note matching a one-phrase `expression` with its points, in row order.
    std::vector<std::pair<int64_t, int64_t>> matchesOfOnePhrase(const std::string& expression);
    // Every note whose title matches a one-phrase `expression`, with the points of its title
    // hits, in row order: from the index of titles alone, whose lists hold no body's words.
    std::vector<std::pair<int64_t, int64_t>> titleMatchesOfOnePhrase(const std::string& expression);
    // The notes whose titles match `expression`, in row order, from the index of titles alone.
    std::vector<int64_t> titleRows(const std::string& expression);
    // Whether any title matches `expression`.
    bool anyTitleMatches(const std::string& expression);
    // A note's title as the index holds it.
    std::string titleOf(int64_t seq);
    // (save time, row) of each note, in the order given.
    std::vector<std::pair<int64_t, int64_t>> updatedMsOf(const std::vector<int64_t>& seqs);
    // Live notes newest save first until `each` answers false.
    void forEachByRecency(const std::function<bool(int64_t seq)>& each);
    // A found note's list fields and its text, for the snippet.
    std::optional<std::pair<NoteItem, std::string>>
    foundNote(int64_t seq, const std::map<std::string, std::string>& spaceNames);

    void index(int64_t seq, std::string_view title, std::string_view content);
    // Taking a note out needs exactly the text that was put in.
    void unindex(int64_t seq, std::string_view title, std::string_view content);
    // Replaces a note's entry; of a body kept in blocks only the blocks that changed are written.
    void reindex(int64_t seq, std::string_view oldTitle, std::string_view oldContent,
                 std::string_view title, std::string_view content);
    // How much the index buffers before it writes to the store ('hashsize'); kept in the store
    // until set again.
    void setPendingBytes(int64_t bytes);
    // How many segments of one level the index lets pile up before it merges them as it writes
    // ('automerge'; 0: never, FTS5's crisis merge aside); kept in the store until set again.
    void setAutomerge(int segments);
    // How many segments of one level the index lets pile up before it merges them all at once
    // ('crisismerge'); kept in the store until set again.
    void setCrisisMerge(int segments);
    // FTS5's own 'automerge' and 'crisismerge'.
    static constexpr int kDefaultAutomerge = 4;
    static constexpr int kDefaultCrisisMerge = 16;
    // The full-text tables the index keeps; their segments are merged by the same upkeep.
    static constexpr const char* kIndexTables[] = {"notes_fts", "notes_title_fts"};
    // How many segments the index of `table` (one of kIndexTables) holds.
    int64_t segmentCount(const char* table);
    // One step of merging the segments of `table` (one of kIndexTables): about `pages` pages
    // are written, more when a word's list is longer (a step ends only between words). Answers
    // how many rows of the index it wrote, nothing when there was nothing to merge.
    int64_t mergeSegments(const char* table, int pages);
    void clear();

    // Bodies this long are indexed in blocks (see kSearchBlocksSql).
    static constexpr size_t kBlockedBodyBytes = 64 * 1024;
    // A long body cut into blocks at line ends that the lines themselves choose, so an edit
    // moves only the cuts next to it. Together the blocks are the whole body.
    static std::vector<std::string_view> bodyBlocks(std::string_view content);
    // The block rows of the notes indexed in blocks, with their notes.
    std::vector<std::pair<int64_t, int64_t>> blockRows();
    // Every block row matching `expression`, with its points.
    void forEachBlockMatch(const std::string& expression,
                           const std::function<void(int64_t row, int64_t points)>& each);
    // The points of one row for `expression`, when it matches.
    std::optional<int64_t> pointsOfRow(const std::string& expression, int64_t row);
    // The one word of the index that begins with `prefix`, when exactly one does (it may be
    // `prefix` itself). Nothing when none or several do, or the connection lacks the word list
    // (SearchExtension::addWordList).
    std::optional<std::string> onlyWordBeginning(const std::string& prefix);
    // A note's body as the index holds it for a note kept whole.
    std::string bodyOf(int64_t seq);
    int64_t countNotesThrough(int64_t seq);
    // A note kept in blocks whose blocks go into the index over several transactions, so that
    // none of them holds the store for long. Its own row (the title) goes in with the last
    // block: until then the note counts as not indexed.
    struct PartialNote {
        int64_t seq = 0; // 0: none
        std::string title;
        std::string stamp;                    // the note's history id when its text was read
        std::string content;                  // with seq 0, the buffer the next note is read into
        std::vector<std::string_view> blocks; // of `content`
        size_t done = 0;                      // the first ones, in the index
        size_t committed = 0;                 // of those, the ones a committed transaction wrote

        // Holds no note; the buffer stays for the next.
        void clear() {
            seq = 0;
            title.clear();
            stamp.clear();
            content.clear();
            blocks.clear();
            done = committed = 0;
        }
    };
    // Reads the first note after `after` into `ahead`, cut into blocks, when it is long enough
    // to be indexed in blocks; else `ahead` holds none. On a reader, before the fill step that
    // indexes the note: reading a long note takes milliseconds, which a save would otherwise
    // wait for. A note read already and unchanged since is not read again.
    void readAhead(int64_t after, PartialNote& ahead);
    // Indexes notes after `after` in order until none is left (answers false) or, once a note
    // or one block of a long one is in, `until` has passed, `maxBytes` of text are in or
    // `stopEarly` answers true (answers true); the last note indexed whole goes to `through`,
    // their count to `rows`. A long note cut short stays in `partial` for the next call, which
    // goes on with it. A long note is taken from `ahead` when it was read there and is unchanged
    // since; one that was not ends the call before it unless it would be the call's first.
    bool indexNotesAfter(int64_t after, std::chrono::steady_clock::time_point until,
                         size_t maxBytes, const std::function<bool()>& stopEarly,
                         int64_t& through, int& rows, PartialNote& partial, PartialNote& ahead);
    // Takes out the blocks of a note that a rebuild left part way in (the note as it was
    // indexed, `content` or the blocks `partial` holds of it); answers whether there were any.
    bool unindexPartial(int64_t seq, std::string_view content, PartialNote& partial);

private:
    // `titles`: the note's own row goes into (or out of) the index of titles too.
    void indexNote(int64_t seq, std::string_view title, std::string_view content, bool titles);
    void unindexNote(int64_t seq, std::string_view title, std::string_view content, bool titles);
    void indexRow(int64_t row, std::string_view title, std::string_view content,
                  bool titles = true);
    void unindexRow(int64_t row, std::string_view title, std::string_view content,
                    bool titles = true);
    std::vector<int64_t> blockRowsOf(int64_t seq);
    // Indexes `blocks` as new rows of the note from `position` on.
    void addBlocks(int64_t seq, const std::vector<std::string_view>& blocks, size_t from,
                   size_t to, int64_t position);

    SqliteConnection& m_c;
};

} // namespace corelib
