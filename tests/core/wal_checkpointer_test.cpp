#include "library_fixture.h"

#include "store/store.h"
#include "store/wal_checkpointer.h"

#include <gtest/gtest.h>

#include <chrono>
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
// up; once it lets go, the log must be finished and its file cut back, not left at its peak.
TEST_F(WalCheckpointerTest, ALogGrownPastItsLimitIsCutBackOnceNoReaderHoldsIt) {
    const auto path = library->store().path();
    const auto log = std::filesystem::path(path.string() + "-wal");
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM sqlite_master;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);

    std::string body;
    while (body.size() < 6u << 20)
        body += "A line of a very long note " + std::to_string(body.size()) + "\n";
    for (int k = 0; k < 8; ++k)
        create(body + std::to_string(k));
    const auto peak = std::filesystem::file_size(log);
    ASSERT_GT(peak, static_cast<uintmax_t>(corelib::WalCheckpointer::kLogBytesKept));

    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    // The saves wake the checkpoint thread, which copies the log beside them and finishes it;
    // a later save starts it over. Copying a log this size takes the thread a while on a busy
    // machine: the saves go on until then, within a deadline that only stops a hang.
    const auto kept = static_cast<uintmax_t>(corelib::WalCheckpointer::kLogBytesKept);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int saves = 0;
    while (std::filesystem::file_size(log) > kept && std::chrono::steady_clock::now() < deadline) {
        create("after " + std::to_string(saves++));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LE(std::filesystem::file_size(log), kept) << saves << " saves";
}
