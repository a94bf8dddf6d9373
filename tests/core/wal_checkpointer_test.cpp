#include "library_fixture.h"

#include "store/meta_store.h"
#include "store/store.h"
#include "store/store_access.h"
#include "store/wal_checkpointer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <thread>

using namespace library_fixture;

namespace {

class WalCheckpointerTest : public LibraryTest {};

// What the store file itself holds, the log left aside: a copy of the file alone.
int64_t notesInStoreFile(const std::filesystem::path& path) {
    const auto copy = path.parent_path() / "file-alone.sqlite3";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const int64_t count =
        scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'notes'") == 1
            ? scalar(db, "SELECT COUNT(*) FROM notes")
            : 0;
    sqlite3_close(db);
    std::filesystem::remove(copy);
    return count;
}

// The log file header's salts, which change each time the log starts over.
std::array<char, 8> logSalts(const std::filesystem::path& log) {
    std::array<char, 8> salts{};
    std::ifstream file(log, std::ios::binary);
    file.seekg(16);
    file.read(salts.data(), salts.size());
    return salts;
}

std::string longBody() {
    std::string body;
    while (body.size() < 6u << 20)
        body += "A line of a very long note " + std::to_string(body.size()) + "\n";
    return body;
}

sqlite3* beginReading(const std::filesystem::path& path) {
    sqlite3* reader = nullptr;
    sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    return reader;
}

void endReading(sqlite3* reader) {
    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
}

} // namespace

TEST_F(WalCheckpointerTest, AFullLogIsCopiedIntoTheStoreBesideTheSaves) {
    auto& checkpointer = library->access().checkpointer();
    const auto path = library->store().path();
    const int before = checkpointer.completed();
    const int64_t inFile = notesInStoreFile(path);

    // More than a log's worth of pages in one save.
    std::string body;
    while (body.size() < 6u << 20)
        body += "A line of a very long note " + std::to_string(body.size()) + "\n";
    create(body);
    for (int k = 0; k < 1000 && checkpointer.completed() == before; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(checkpointer.completed(), before);
    EXPECT_EQ(notesInStoreFile(path), inFile + 1);

    // The store closes and opens again with everything.
    close();
    open();
    EXPECT_EQ(idsOf(list()).size(), 1u);
}

// A reader holding an old snapshot keeps every checkpoint short of the log's end while saves pile
// up; once it lets go, the log must be finished and its file cut back, not left at its peak. The
// save whose commit starts the log over must not pay for the cut: cutting hundreds of MiB at once
// kept it waiting for more than 150 ms.
TEST_F(WalCheckpointerTest, ALogGrownPastItsLimitIsCutBackOnceNoReaderHoldsIt) {
    const auto path = library->store().path();
    const auto log = std::filesystem::path(path.string() + "-wal");
    sqlite3* reader = beginReading(path);

    const std::string body = longBody();
    for (int k = 0; k < 8; ++k)
        create(body + std::to_string(k));
    const auto peak = std::filesystem::file_size(log);
    ASSERT_GT(peak, static_cast<uintmax_t>(corelib::WalCheckpointer::kLogBytesKept));

    endReading(reader);
    // The saves wake the checkpoint thread, which copies the log beside them and finishes it;
    // a later save starts it over. Copying a log this size takes the thread a while on a busy
    // machine: the saves go on until then, within a deadline that only stops a hang.
    auto& access = library->access();
    const auto kept = static_cast<uintmax_t>(corelib::WalCheckpointer::kLogBytesKept);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int saves = 0;
    int restarts = 0;
    while (std::filesystem::file_size(log) > kept && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(access.writeMutex());
            const auto size = std::filesystem::file_size(log);
            const auto salts = logSalts(log);
            access.writeLocked([&](corelib::SqliteConnection& c) {
                corelib::MetaStore(c).set("test/save", std::to_string(saves++));
            });
            if (logSalts(log) != salts) {
                ++restarts;
                EXPECT_EQ(std::filesystem::file_size(log), size)
                    << "the save that started the log over cut its file";
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LE(std::filesystem::file_size(log), kept) << saves << " saves";
    EXPECT_GE(restarts, 1);
}

// A save must never wait for the copying: the thread brings the store up to date as far as the
// readers allow while a writer holds the write lock (the thread once took that lock for its last
// pass and kept saves waiting for it and for the store's sync).
TEST_F(WalCheckpointerTest, TheLogIsCopiedWhileAWriterHoldsTheWriteLock) {
    auto& access = library->access();
    auto& checkpointer = access.checkpointer();
    const auto path = library->store().path();
    const int64_t inFile = notesInStoreFile(path);

    // A reader from before the long note keeps it in the log for now.
    sqlite3* first = beginReading(path);
    const int before = checkpointer.completed();
    create(longBody());
    for (int k = 0; k < 1000 && checkpointer.completed() == before; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(checkpointer.completed(), before);
    // A reader from after it lets it be copied, but nothing written later.
    sqlite3* second = beginReading(path);
    endReading(first);

    {
        std::lock_guard lock(access.writeMutex());
        const int woken = checkpointer.completed();
        // A small commit that wakes the thread; a few pages stay behind the second reader.
        access.writeLocked([](corelib::SqliteConnection& c) {
            corelib::MetaStore(c).set("test/wake", "1");
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (checkpointer.completed() == woken && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GT(checkpointer.completed(), woken) << "the thread waited for the write lock";
        EXPECT_EQ(notesInStoreFile(path), inFile + 1);
    }
    endReading(second);
}
