/*
 * Gives each test a fresh folder, opens a Library and three modules over it, and removes
 * everything afterwards. The helpers create, update, list and search notes through the modules
 * with most arguments filled in. Writes through them first move the shared clock forward by a
 * second. A test can call close and then open to see what survives in the same folder.
 */
#pragma once

// A library in a folder of its own with the notes, spaces and tags modules over it, and a clock
// the test moves by hand.
#include "library/library.h"
#include "notes/notes_module.h"
#include "spaces/spaces_module.h"
#include "tags/tags_module.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace library_fixture {

// mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable string. The
// result points into that string and is turned into a path before the string goes.
inline std::filesystem::path makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tulm-notes-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    return made;
}

inline std::vector<std::string> idsOf(const std::vector<corelib::NoteItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

// Answers -1 when the query gives no row or does not compile; a bad statement also fails the test
// with its text. An SQL null reads as 0.
inline int64_t scalar(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    int64_t value = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

// The modules reach `library` as the core's modules reach the open one.
inline corelib::LibraryAccess accessTo(std::shared_ptr<corelib::Library> library) {
    // The function holds its own reference, so the library lives as long as any module keeps it.
    return [library] { return library; };
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir();
        open();
    }
    void TearDown() override {
        close();
        // A preview render ending on its own thread may close its store, and SQLite remove the
        // -shm file, while the folder is being removed: try again until nothing moves under it.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // With an error code the removal does not throw, so a failure leads to another try: up
            // to 100, 20 ms apart, or about two seconds.
            std::error_code failed;
            std::filesystem::remove_all(dir, failed);
            if (!failed)
                break;
            ::usleep(20000);
        }
    }
    // The clock function reads clockMs afresh at each call and keeps a pointer to this fixture, so
    // the library must not outlive it.
    void open() {
        library = std::make_shared<corelib::Library>(dir, [this] { return clockMs.load(); });
        notes = std::make_unique<corelib::NotesModule>(accessTo(library));
        spaces = std::make_unique<corelib::SpacesModule>(accessTo(library));
        tags = std::make_unique<corelib::TagsModule>(accessTo(library));
    }
    // The modules go first because they use the library; the last reset then gives up the
    // fixture's own reference.
    void close() {
        notes.reset();
        spaces.reset();
        tags.reset();
        library.reset();
    }
    // Belongs to the open library's store, so a handle kept from before close must not be used
    // after it.
    sqlite3* db() { return library->store().db(); }

    std::string create(const std::string& content, std::optional<std::string> space = {},
                       std::vector<std::string> tagPaths = {}) {
        // A second passes before each write, so no two notes made here share a time.
        clockMs += 1000;
        return notes->noteCreate("", content, space, tagPaths, "{}", "dev").id;
    }

    corelib::NoteUpdateOut update(const std::string& id, const std::string& content,
                                  std::optional<std::string> space = {},
                                  std::vector<std::string> tagPaths = {}) {
        clockMs += 1000;
        // The current history id and branch are read just before the update and passed back, so it
        // builds on the latest version.
        const auto detail = notes->noteDetailWithDevice(id, true, "dev");
        return notes->noteUpdate(id, "", content, space, tagPaths, "{}", "dev", detail.historyId,
                                 detail.branch, std::nullopt);
    }

    std::vector<corelib::NoteItem> list(std::optional<std::string> space = std::string("all"),
                                        std::optional<std::string> tag = {},
                                        std::optional<std::string> cursor = {}) {
        std::optional<std::vector<std::string>> tagList;
        if (tag)
            tagList = std::vector<std::string>{*tag};
        return notes->noteList(space, tagList, cursor, tag, std::nullopt).items;
    }

    std::vector<corelib::NoteItem> search(const std::string& query,
                                          std::optional<std::string> space = std::string("all"),
                                          std::optional<std::string> tag = {},
                                          std::optional<std::string> cursor = {}) {
        std::optional<std::vector<std::string>> tagList;
        if (tag)
            tagList = std::vector<std::string>{*tag};
        return notes->noteSearch(space, tagList, cursor, tag, query).items;
    }

    // The ids of every page of a search, following the cursor until a page comes back empty.
    std::vector<std::string> everyPage(const std::string& query, const std::string& view) {
        // The cursor is the number of ids seen so far, as text: after a first page of three it is
        // "3".
        std::vector<std::string> seen;
        for (std::optional<std::string> cursor;;) {
            const auto page = search(query, view, std::nullopt, cursor);
            if (page.empty())
                break;
            for (const auto& item : page)
                seen.push_back(item.id);
            cursor = std::to_string(seen.size());
        }
        return seen;
    }

    std::filesystem::path dir;
    // Atomic, so another thread can read the time while the test moves it.
    std::atomic<int64_t> clockMs{1'700'000'000'000};
    std::shared_ptr<corelib::Library> library;
    std::unique_ptr<corelib::NotesModule> notes;
    std::unique_ptr<corelib::SpacesModule> spaces;
    std::unique_ptr<corelib::TagsModule> tags;
};

} // namespace library_fixture
