/*
 * Opens the store, then builds the access on it and the search index on that access, and keeps
 * track of side threads.
 */
#include "library/library.h"

#include "store/record_values.h"

namespace corelib {

Library::Library(const std::filesystem::path& documentsDir, Clock clock)
    : m_clock(std::move(clock)) {
    m_store.open(documentsDir);
    m_access = std::make_unique<StoreAccess>(m_store);
    m_searchIndex = std::make_unique<SearchIndex>(*m_access);
}

Library::~Library() {
    std::vector<std::thread> beside;
    {
        std::lock_guard lock(m_besideMutex);
        beside.swap(m_beside);
    }
    // Joined without the mutex and before any member is destroyed, so running work still finds the
    // store.
    for (auto& thread : beside)
        thread.join();
}

int64_t Library::now() const {
    return m_clock ? m_clock() : systemNowMs();
}

void Library::runBeside(std::function<void()> work) {
    std::lock_guard lock(m_besideMutex);
    m_beside.emplace_back(std::move(work));
}

} // namespace corelib
