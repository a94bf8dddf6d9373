#include "library_fixture.h"

#include "store/store.h"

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
