#include "store/sqlite_connection.h"
#include "core_assembly.h"
#include "system/system_module.h"
#include "store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The assembled core, called as the runtime calls it.
struct AssembledCore {
    corelib::Core core = corelib::assembleCore();
    corelib::SystemCalls& system() { return *core.services->system; }
    corelib::NotesCalls& notes() { return *core.services->notes; }
    corelib::SpacesCalls& spaces() { return *core.services->spaces; }
    void close() { core.library->close(); }
};

std::filesystem::path freshDir(const char* name)
{
    auto dir = std::filesystem::temp_directory_path() /
               (std::string("tulm-core-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(Store, OpensInWalModeAndMigratesOnce)
{
    const auto dir = freshDir("store");
    corelib::Store store;
    store.open(dir);
    const int version = store.schemaVersion();
    EXPECT_GE(version, 1);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(store.db(), "PRAGMA journal_mode;", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    store.close();
    // Reopening keeps the version and runs no migration twice.
    store.open(dir);
    EXPECT_EQ(store.schemaVersion(), version);
    std::filesystem::remove_all(dir);
}

// An empty store file opens as a new store either way (nothing is left to recover), but after a
// store was made there the loss is said.
TEST(Store, AnEmptyStoreFileIsReportedOnlyWhereAStoreExisted)
{
    const auto dir = freshDir("empty");
    const auto file = corelib::Store::databasePath(dir);
    std::vector<std::string> log;
    const auto openEmpty = [&] {
        std::filesystem::resize_file(file, 0);
        std::filesystem::remove(file.string() + "-wal");
        corelib::Store store;
        store.setLog([&](const std::string& line) { log.push_back(line); });
        store.open(dir);
        EXPECT_EQ(store.schemaVersion(), corelib::Store::currentSchemaVersion());
    };
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file).close();
    openEmpty(); // never a store here: silent
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(std::filesystem::exists(corelib::Store::createdMarkerPath(file)));
    openEmpty(); // the store made just now is gone
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], ::testing::HasSubstr(file.string() + " was an empty file although a store "
                                                             "was created there on "));
    std::filesystem::remove_all(dir);
}

TEST(Store, RefusesAStoreFromANewerVersion)
{
    const auto dir = freshDir("newer");
    {
        corelib::Store store;
        store.open(dir);
        sqlite3_exec(store.db(), "PRAGMA user_version=9999;", nullptr, nullptr, nullptr);
    }
    corelib::Store store;
    EXPECT_THROW(store.open(dir), corelib::CallError);
    EXPECT_FALSE(store.isOpen());
    std::filesystem::remove_all(dir);
}

TEST(SystemModule, InitLibraryNeedsAnAbsolutePath)
{
    AssembledCore services;
    EXPECT_THROW(services.system().initLibrary(""), corelib::CallError);
    EXPECT_THROW(services.system().initLibrary("relative/path"), corelib::CallError);
    EXPECT_THROW(services.notes().noteCount(), corelib::CallError); // not initialised
}

TEST(SystemModule, TimeZoneIsAnIanaName)
{
    const std::string zone = corelib::systemTimeZoneName();
    EXPECT_FALSE(zone.empty());
    EXPECT_EQ(zone.find(' '), std::string::npos);
}

} // namespace

namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytesAt(const fs::path& path, uint64_t offset, const std::string& bytes)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff(offset));
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

int64_t scalar(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    int64_t value = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

// A documents folder whose store holds `notes` notes of about 2 KB, closed cleanly (no log).
fs::path documentsWithNotes(const char* name, int notes)
{
    const auto dir = freshDir(name);
    ::chmod(dir.c_str(), 0755);
    AssembledCore services;
    services.system().initLibrary(dir.string());
    const std::string space = services.spaces().spaceCreate("Work").id;
    for (int k = 0; k < notes; ++k)
        services.notes().noteCreate("", "# Note " + std::to_string(k) + "\n\n" + std::string(2000, 'x'),
                            k % 2 ? std::optional(space) : std::nullopt, {"tag/" + std::to_string(k % 3)},
                            "{}", "dev");
    services.close();
    return dir;
}

// The page number of a leaf of `table`: the first or the last one in key order.
int64_t leafPage(const fs::path& dir, const std::string& table, bool last)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(corelib::Store::databasePath(dir).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const int64_t page = scalar(db, "SELECT pageno FROM dbstat WHERE name = '" + table +
                                        "' AND pagetype = 'leaf' ORDER BY path " +
                                        (last ? "DESC" : "ASC") + " LIMIT 1");
    sqlite3_close(db);
    return page;
}

void damagePage(const fs::path& dir, int64_t page)
{
    const auto path = corelib::Store::databasePath(dir);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const int64_t pageSize = scalar(db, "PRAGMA page_size");
    sqlite3_close(db);
    writeBytesAt(path, uint64_t(page - 1) * uint64_t(pageSize), std::string(64, '\xA5'));
}

// initLibrary's answer in a child process, as another user when this one is root (who may write
// any file): empty when it succeeded.
std::string initLibraryAnswer(const fs::path& dir, bool asOtherUser)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (asOtherUser && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        std::string answer;
        try {
            AssembledCore services;
            services.system().initLibrary(dir.string());
            services.close();
        } catch (const std::exception& e) {
            answer = e.what();
            if (answer.empty())
                answer = "error";
        }
        (void)!::write(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return answer;
}

struct RefusedStoreCase {
    const char* name;
    std::function<void(const fs::path& dir)> spoil;
    bool asOtherUser;
    // What the user reads on the start-up screen; empty when the store opens.
    const char* answer;
};

class RefusedStore : public ::testing::TestWithParam<RefusedStoreCase> {};

TEST_P(RefusedStore, AnswersWhyAndLeavesTheFileAsItWas)
{
    const auto& c = GetParam();
    const auto dir = documentsWithNotes(c.name, 20);
    const auto path = corelib::Store::databasePath(dir);
    c.spoil(dir);
    const std::string before = readBytes(path);

    const std::string answer = initLibraryAnswer(dir, c.asOtherUser);

    if (*c.answer)
        EXPECT_THAT(answer, ::testing::HasSubstr(c.answer));
    else
        EXPECT_EQ(answer, "");
    if (!fs::is_symlink(path))
        EXPECT_TRUE(readBytes(path) == before) << "the store file changed";
    ::chmod((dir / "data").c_str(), 0755);
    fs::remove_all(dir);
}

const RefusedStoreCase kRefusedStores[] = {
    {"read-only-file",
     [](const fs::path& dir) {
         ::chmod((dir / "data").c_str(), 0777);
         ::chmod(corelib::Store::databasePath(dir).c_str(), 0444);
     },
     true, "The notes store cannot be written"},
    {"read-only-folder",
     [](const fs::path& dir) {
         ::chmod(corelib::Store::databasePath(dir).c_str(), 0666);
         ::chmod((dir / "data").c_str(), 0755);
     },
     true, "The notes store cannot be written"},
    {"damaged-table-root",
     [](const fs::path& dir) { damagePage(dir, leafPage(dir, "spaces", false)); }, false,
     "The notes store is damaged"},
    {"truncated",
     [](const fs::path& dir) {
         const auto path = corelib::Store::databasePath(dir);
         fs::resize_file(path, fs::file_size(path) / 2);
     },
     false, "shorter than its"},
    {"not-a-database",
     [](const fs::path& dir) { writeBytesAt(corelib::Store::databasePath(dir), 0, "garbage!"); },
     false, "The notes store is damaged"},
    {"symbolic-link",
     [](const fs::path& dir) {
         const auto path = corelib::Store::databasePath(dir);
         fs::rename(path, dir / "elsewhere.sqlite3");
         fs::create_symlink(dir / "elsewhere.sqlite3", path);
     },
     false, "is a symbolic link"},
    {"newer-schema",
     [](const fs::path& dir) {
         sqlite3* db = nullptr;
         sqlite3_open(corelib::Store::databasePath(dir).c_str(), &db);
         sqlite3_exec(db, "PRAGMA user_version=9999;", nullptr, nullptr, nullptr);
         sqlite3_close(db);
     },
     false, "written by a newer version"},
    // The harness's control: a sound store opens for the other user too.
    {"sound-store",
     [](const fs::path& dir) {
         ::chmod((dir / "data").c_str(), 0777);
         ::chmod(corelib::Store::databasePath(dir).c_str(), 0666);
     },
     true, ""},
};

INSTANTIATE_TEST_SUITE_P(Store, RefusedStore, ::testing::ValuesIn(kRefusedStores),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Links above the store are the user's business (a documents folder on another disk).
TEST(Store, OpensThroughALinkedDocumentsFolder)
{
    const auto dir = documentsWithNotes("linked-documents", 3);
    const fs::path link = fs::temp_directory_path() / ("tulm-linked-" + std::to_string(::getpid()));
    fs::remove(link);
    fs::create_symlink(dir, link);
    AssembledCore services;
    try {
        services.system().initLibrary(link.string());
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    EXPECT_EQ(services.notes().noteCount().counts.at("inbox"), 2);
    services.close();
    fs::remove(link);
    fs::remove_all(dir);
}

TEST(Store, DamageFoundAfterOpeningStopsEveryWriteUntilRecovered)
{
    const auto dir = documentsWithNotes("damage-after-open", 60);
    const auto path = corelib::Store::databasePath(dir);
    // The newest notes' page: the first list page reads it, the open's quick look does not.
    damagePage(dir, leafPage(dir, "notes", true));
    const std::string damaged = readBytes(path);

    AssembledCore services;
    services.system().initLibrary(dir.string());
    EXPECT_THROW(services.notes().noteList(std::string("all"), std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt),
                 corelib::CallError);
    try {
        services.notes().noteCreate("", "# New\n\ntext", std::nullopt, {}, "{}", "dev");
        ADD_FAILURE() << "a note was written into a damaged store";
    } catch (const corelib::CallError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("The notes store is damaged"));
    }
    services.close();
    EXPECT_TRUE(readBytes(path) == damaged);

    // The next start is refused too, and offers the way out.
    EXPECT_THAT(initLibraryAnswer(dir, false), ::testing::HasSubstr("Recovering keeps"));
    const std::string answer = services.system().recoverLibrary(dir.string());
    EXPECT_THAT(answer, ::testing::HasSubstr("kept as"));
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir / "data"))
        if (entry.path().filename().string().rfind("core.damaged-", 0) == 0 &&
            entry.path().extension() == ".sqlite3")
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(readBytes(kept[0]) == damaged) << "the damaged store was not kept as it was";

    services.system().initLibrary(dir.string());
    const auto counts = services.notes().noteCount().counts;
    const int64_t recovered = counts.at("inbox") + counts.at(services.spaces().spaceList().items.at(0).id);
    EXPECT_GT(recovered, 30);
    EXPECT_LT(recovered, 60); // the damaged page's notes are gone, the rest are back
    const auto first = services.notes().noteList(std::string("all"), std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt);
    ASSERT_FALSE(first.items.empty());
    const auto detail = services.notes().noteDetailWithDevice(first.items[0].id, std::nullopt, "dev");
    EXPECT_EQ(detail.content.rfind("# Note", 0), 0u);
    EXPECT_FALSE(detail.tags.empty());
    // Writes work again, and the search index is rebuilt from the recovered text.
    services.notes().noteCreate("", "# After\n\nrecovered fine", std::nullopt, {}, "{}", "dev");
    for (int k = 0; k < 500 && services.notes().searchIndexRebuildInProgress(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(services.notes().noteSearch(std::string("all"), std::nullopt, std::nullopt, std::nullopt,
                                  std::string("Note"))
                  .items.size(),
              size_t(std::min<int64_t>(recovered, 50)));
    services.close();
    fs::remove_all(dir);
}

TEST(Store, BackgroundCheckFindsDamageTheOpenDidNotRead)
{
    const auto dir = documentsWithNotes("background-check", 60);
    damagePage(dir, leafPage(dir, "note_bodies", false) + 3);
    AssembledCore services;
    services.core.library->setBackgroundCheckDelay(std::chrono::milliseconds(0));
    services.system().initLibrary(dir.string());
    // Nothing the open read was damaged; the full check finds it and writes stop.
    bool refused = false;
    for (int k = 0; k < 500 && !refused; ++k) {
        try {
            services.spaces().spaceCreate("Later");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } catch (const corelib::CallError& e) {
            refused = std::string(e.what()).find("damaged") != std::string::npos;
        }
    }
    EXPECT_TRUE(refused);
    services.close();
    EXPECT_TRUE(fs::exists(corelib::Store::damageMarkerPath(corelib::Store::databasePath(dir))));
    fs::remove_all(dir);
}

std::atomic<bool> g_failAllocations{false};
sqlite3_mem_methods g_systemAllocator;

void* failingMalloc(int n)
{
    return g_failAllocations ? nullptr : g_systemAllocator.xMalloc(n);
}

void* failingRealloc(void* p, int n)
{
    return g_failAllocations ? nullptr : g_systemAllocator.xRealloc(p, n);
}

TEST(SqliteConnection, ATextThatCannotBeReadForLackOfMemoryIsAnErrorNotEmpty)
{
    // In a child: SQLite's allocator is swapped for one that fails on demand, which needs
    // SQLite shut down first.
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_systemAllocator);
        sqlite3_mem_methods failing = g_systemAllocator;
        failing.xMalloc = failingMalloc;
        failing.xRealloc = failingRealloc;
        sqlite3_config(SQLITE_CONFIG_MALLOC, &failing);
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
        sqlite3_initialize();
        sqlite3* db = nullptr;
        if (sqlite3_open(":memory:", &db) != SQLITE_OK)
            ::_exit(2);
        int outcome = 3;
        {
            corelib::SqliteConnection connection(db, true);
            connection.exec("CREATE TABLE t(x); INSERT INTO t VALUES(12345);");
            auto stmt = connection.prepare("SELECT x FROM t");
            if (!stmt.step())
                ::_exit(4);
            // Turning the number into text needs memory, which is refused now.
            g_failAllocations = true;
            try {
                const std::string text = stmt.text(0);
                outcome = text.empty() ? 1 : 5;
            } catch (const corelib::CallError&) {
                outcome = 0;
            }
            g_failAllocations = false;
        }
        ::_exit(outcome);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read as empty text, 5: the read did not fail";
}

} // namespace
