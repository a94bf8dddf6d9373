/*
 * Keeps the first damage report in memory and in a marker file, and builds the user's message from
 * its reason.
 */
#include "store/store_health.h"

#include <sqlite3.h>

#include <fstream>

namespace corelib {

// Clears only the state in memory; a marker file already on disk stays.
void StoreHealth::reset(std::filesystem::path markerPath) {
    std::lock_guard lock(m_mutex);
    m_damaged = false;
    m_reason.clear();
    m_markerPath = std::move(markerPath);
}

std::string StoreHealth::reason() const {
    std::lock_guard lock(m_mutex);
    return m_reason;
}

void StoreHealth::markDamaged(const std::string& detail) {
    {
        std::lock_guard lock(m_mutex);
        if (m_damaged.load())
            return;
        m_reason = detail;
        // Set after the reason, so whoever sees the flag finds the reason filled in.
        m_damaged.store(true, std::memory_order_release);
    }
    // Only the report that set the flag gets here, outside the lock, so reason() never waits for
    // this write.
    if (!m_markerPath.empty()) {
        // Best effort: without the marker the next start's own checks still run.
        std::ofstream marker(m_markerPath, std::ios::trunc);
        marker << detail << '\n';
    }
}

bool StoreHealth::isDamageCode(int code) {
    // Extended codes keep the primary one in the low byte: SQLITE_CORRUPT_VTAB, 267, gives 11,
    // SQLITE_CORRUPT.
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string damagedStoreMessage(const std::filesystem::path& storePath, const std::string& detail) {
    return "The notes store is damaged (" + detail + "): " + storePath.string() +
           ". Nothing more is written to it. Recovering keeps the damaged file aside and copies "
           "every note that can still be read into a new store.";
}

} // namespace corelib
