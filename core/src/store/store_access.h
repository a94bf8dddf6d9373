#pragma once

#include "store/reader_pool.h"
#include "store/sqlite_connection.h"
#include "store/wal_checkpointer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace corelib {

class Store;

// The modules' connections to the store: one writer under the store's write lock, pooled readers
// beside it. Reads run in one read snapshot, writes in one transaction each; a body gets the
// connection and builds the stores (statements) of the tables it touches on it.
class StoreAccess {
public:
    explicit StoreAccess(Store& store);

    Store& store() { return m_store; }

    template <typename Body> auto read(Body&& body) {
        auto lease = m_readers->acquire();
        return readOn(*lease, std::forward<Body>(body));
    }
    // On a connection the caller holds from readers().
    template <typename Body> auto readOn(SqliteConnection& c, Body&& body) {
        return inTransaction(c, false, std::forward<Body>(body));
    }
    ReaderPool& readers() { return *m_readers; }
    WalCheckpointer& checkpointer() { return *m_checkpointer; }

    // Refused once the store was found damaged: writing into it can only spread the damage.
    template <typename Body> auto write(Body&& body) {
        const std::unique_lock lock = lockForWriting();
        refuseWhenDamaged();
        return writeLocked(std::forward<Body>(body));
    }
    // For a caller that holds writeMutex() across several transactions.
    template <typename Body> auto writeLocked(Body&& body) {
        return inTransaction(*m_writer, true, std::forward<Body>(body));
    }
    // For background work that can be done again later (the search index's fill and merge), as
    // writeLocked: once another writer has waited `after` for the lock, SQLite ends the
    // transaction within a few of its steps and it is taken back, so that writer waits for no
    // more than that. Nothing when it was taken back, or not begun because a writer was waiting
    // already.
    std::optional<bool> writeYielding(const std::function<bool(SqliteConnection&)>& body,
                                      std::chrono::milliseconds after);
    // Whether a writer waits for the lock (a background step may end early for it).
    bool writerWaiting() const { return m_waitingWriters.load() > 0; }
    std::mutex& writeMutex();
    // The write lock, with this writer counted as waiting until it has it.
    std::unique_lock<std::mutex> lockForWriting();
    // Between the transactions of a long run of writes (an import): returns once every writer
    // that waits for the lock has had it, or after `patience`. The mutex alone is not fair, so
    // the run could take it back at once and keep a save waiting to its end. A run that filled
    // the write-ahead log waits for its checkpoint too (WalCheckpointer::awaitLogRoom).
    void letWaitingWritersIn(std::chrono::milliseconds patience = std::chrono::seconds(1));
    void refuseWhenDamaged();
    // Outside any transaction (the caller holds the write lock).
    SqliteConnection& writer() { return *m_writer; }

private:
    template <typename Body>
    static auto inTransaction(SqliteConnection& c, bool immediate, Body&& body) {
        Transaction tx(c, immediate);
        if constexpr (std::is_void_v<decltype(body(c))>) {
            body(c);
            tx.commit();
        } else {
            auto result = body(c);
            tx.commit();
            return result;
        }
    }

    Store& m_store;
    std::unique_ptr<SqliteConnection> m_writer;
    std::unique_ptr<ReaderPool> m_readers;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
    std::atomic<int> m_waitingWriters{0};
    // Since when a writer has waited (steady clock nanoseconds), while one does.
    std::atomic<int64_t> m_waitingSince{0};
    // The yielding transaction running now: how long a writer may wait for it, and whether SQLite
    // was told to end it.
    std::chrono::milliseconds m_yieldAfter{0};
    bool m_yielded = false;
    static int yieldCheck(void* self);
};

} // namespace corelib
