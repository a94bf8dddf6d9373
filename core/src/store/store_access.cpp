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
    m_checkpointer = std::make_unique<WalCheckpointer>(m_store.db(), m_store.path(),
                                                       [this] { return lockForWriting(); });
}

std::mutex& StoreAccess::writeMutex() {
    return m_store.writeMutex();
}

namespace {
int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

std::unique_lock<std::mutex> StoreAccess::lockForWriting() {
    if (m_waitingWriters.fetch_add(1) == 0)
        m_waitingSince = steadyNow();
    std::unique_lock lock(writeMutex());
    --m_waitingWriters;
    return lock;
}

void StoreAccess::letWaitingWritersIn(std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (m_waitingWriters.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_checkpointer->awaitLogRoom(patience);
}

// SQLite's progress handler: asked every kYieldCheckSteps of its steps, in the statements the
// full-text index runs inside the writer's too.
int StoreAccess::yieldCheck(void* self) {
    auto* access = static_cast<StoreAccess*>(self);
    if (access->m_yielded)
        return 1;
    if (access->m_waitingWriters.load() == 0 ||
        steadyNow() - access->m_waitingSince.load() <
            std::chrono::nanoseconds(access->m_yieldAfter).count())
        return 0;
    access->m_yielded = true;
    return 1;
}

std::optional<bool>
StoreAccess::writeYielding(const std::function<bool(SqliteConnection&)>& body,
                           std::chrono::milliseconds after) {
    // Often: the full-text index reads its pages without any of SQLite's steps, so in a long
    // merge the steps of its page writes are all there is to count.
    constexpr int kYieldCheckSteps = 10;
    if (m_waitingWriters.load() > 0)
        return std::nullopt;
    sqlite3* db = m_writer->db();
    m_yieldAfter = after;
    m_yielded = false;
    m_writer->exec("BEGIN IMMEDIATE;");
    sqlite3_progress_handler(db, kYieldCheckSteps, &StoreAccess::yieldCheck, this);
    // Taken back with the handler off, so that nothing ends the rollback itself. A commit that
    // failed was taken back by SQLite already; this one then only finds nothing to take back.
    const auto takeBack = [db] {
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    };
    bool result = false;
    try {
        result = body(*m_writer);
        // A statement ended for a waiting writer whose error the body did not see: what the
        // transaction holds may be short of what the body meant to write.
        if (m_yielded) {
            takeBack();
            return std::nullopt;
        }
        m_writer->exec("COMMIT;");
    } catch (const CallError&) {
        takeBack();
        if (m_yielded)
            return std::nullopt;
        throw;
    } catch (...) {
        takeBack();
        throw;
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    return result;
}

void StoreAccess::refuseWhenDamaged() {
    if (m_store.health().damaged())
        throw CallError(damagedStoreMessage(m_store.path(), m_store.health().reason()));
}

} // namespace corelib
