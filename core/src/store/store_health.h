#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

namespace corelib {

// Whether the store's file was found damaged since it was opened. Shared by the store and every
// connection to it: once a check or a statement finds damage, no further write starts, and a
// marker beside the file keeps the store refused at the next start until it is recovered.
class StoreHealth {
public:
    // Healthy again, for a store just opened; damage found later is recorded at `markerPath`.
    void reset(std::filesystem::path markerPath);

    bool damaged() const { return m_damaged.load(std::memory_order_acquire); }
    std::string reason() const;
    // Records the first damage found; later reports keep the first reason.
    void markDamaged(const std::string& detail);

    // SQLite's primary codes for a file whose content cannot be trusted.
    static bool isDamageCode(int code);

private:
    std::atomic<bool> m_damaged{false};
    mutable std::mutex m_mutex;
    std::string m_reason;
    std::filesystem::path m_markerPath;
};

// The message every refused write and the refused start-up give for a damaged store.
std::string damagedStoreMessage(const std::filesystem::path& storePath, const std::string& detail);

} // namespace corelib
