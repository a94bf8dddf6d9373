#pragma once

#include "notes/note_page_ends.h"
#include "notes/search_index.h"
#include "store/store.h"
#include "store/store_access.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corelib {

// One open documents folder: its store, the connections the modules share and what the notes
// keep between calls (the search index's state, where handed-out list pages ended).
class Library {
public:
    // Milliseconds since the epoch; replaceable so tests can make equal or ordered timestamps.
    using Clock = std::function<int64_t()>;

    // Opens (creating when needed) the store below `documentsDir`; a CallError, with the reason
    // for the user, when it is refused.
    explicit Library(const std::filesystem::path& documentsDir, Clock clock = {});
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    Store& store() { return m_store; }
    StoreAccess& access() { return *m_access; }
    SearchIndex& searchIndex() { return *m_searchIndex; }
    NotePageEnds& pageEnds() { return m_pageEnds; }
    int64_t now() const;

    // Runs `work` on a thread of its own that the library waits for before it closes.
    void runBeside(std::function<void()> work);

private:
    Clock m_clock;
    Store m_store;
    std::unique_ptr<StoreAccess> m_access;
    std::unique_ptr<SearchIndex> m_searchIndex;
    NotePageEnds m_pageEnds;
    std::mutex m_besideMutex;
    std::vector<std::thread> m_beside;
};

// How a module reaches the library its calls work on; a CallError when none is open.
using LibraryAccess = std::function<std::shared_ptr<Library>()>;

} // namespace corelib
