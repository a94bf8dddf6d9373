#include "services/stand_in_services.h"
#include "store/store.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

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

TEST(StandInServices, InitLibraryNeedsAnAbsolutePath)
{
    corelib::StandInServices services;
    EXPECT_THROW(services.initLibrary(""), corelib::CallError);
    EXPECT_THROW(services.initLibrary("relative/path"), corelib::CallError);
    EXPECT_THROW(services.noteCount(), corelib::CallError); // not initialised
}

TEST(StandInServices, TimeZoneIsAnIanaName)
{
    const std::string zone = corelib::systemTimeZoneName();
    EXPECT_FALSE(zone.empty());
    EXPECT_EQ(zone.find(' '), std::string::npos);
}

} // namespace
