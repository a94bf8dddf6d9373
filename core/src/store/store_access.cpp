#include "store/store_access.h"

#include "notes/search_extension.h"
#include "store/store.h"
#include "wire.h"

#include <thread>

namespace corelib {

StoreAccess::StoreAccess(Store& store) : m_store(store) {
    if (!SearchExtension::registerWith(m_store.db()))
        throw CallError("cannot register the search index's tokenizer and ranking with SQLite");
    m_writer = std::make_unique<SqliteConnection>(m_store.db(), false, &m_store.health());
    // Statement journals and sorts of a long write stay in memory instead of a temporary file.
    m_writer->exec("PRAGMA cache_size=-32768; PRAGMA temp_store=MEMORY;");
    m_readers = std::make_unique<ReaderPool>(m_store.path(), &m_store.health());
    m_checkpointer = std::make_unique<WalCheckpointer>(m_store.db(), m_store.path());
}

std::mutex& StoreAccess::writeMutex() {
    return m_store.writeMutex();
}

std::unique_lock<std::mutex> StoreAccess::lockForWriting() {
    ++m_waitingWriters;
    std::unique_lock lock(writeMutex());
    --m_waitingWriters;
    return lock;
}

void StoreAccess::letWaitingWritersIn(std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (m_waitingWriters.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void StoreAccess::refuseWhenDamaged() {
    if (m_store.health().damaged())
        throw CallError(damagedStoreMessage(m_store.path(), m_store.health().reason()));
}

} // namespace corelib
