#include "core_assembly.h"
#include "exchange/notes_exchange.h"
#include "images/image_service.h"
#include "library_fixture.h"
#include "notes/notes_schema.h"
#include "small_disk_vfs.h"
#include "store/record_values.h"
#include "tags/tag_paths.h"
#include "wire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sodium.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <unistd.h>
#include <zlib.h>

using corelib::CallError;
using corelib::ExportNotesOptions;
using corelib::ImportNoteIdConflict;
using corelib::ImportNotesOptions;
using corelib::ImportNotesResult;
using corelib::NoteDetail;
using corelib::NotesExchange;
using corelib::NotesModule;
using corelib::SpacesModule;
using library_fixture::accessTo;
using library_fixture::makeTempDir;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

int64_t localMidnightMs(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm)) * 1000;
}

// A documents folder with its own library; the clock moves only when a test says so.
struct Docs {
    fs::path dir = makeTempDir();
    int64_t clockMs = localMidnightMs(2024, 3, 10) + 12 * 3600 * 1000;
    std::shared_ptr<corelib::Library> library =
        std::make_shared<corelib::Library>(dir, [this] { return clockMs; });
    std::unique_ptr<NotesModule> notes = std::make_unique<NotesModule>(accessTo(library));
    std::unique_ptr<SpacesModule> spaces = std::make_unique<SpacesModule>(accessTo(library));

    ~Docs() {
        notes.reset();
        spaces.reset();
        library.reset();
        fs::remove_all(dir);
    }

    std::string create(const std::string& content, std::optional<std::string> space = {},
                       std::vector<std::string> tags = {}, std::string meta = "{}",
                       std::string title = {}) {
        return notes->noteCreate(title, content, space, tags, meta, "test").id;
    }
    std::string space(const std::string& name) { return spaces->spaceCreate(name).id; }

    NotesExchange exchange() { return NotesExchange(*library); }
    std::string exportAll(const ExportNotesOptions& options = {}) {
        return exchange().exportNotes(dir.string(), options);
    }
    ImportNotesResult import(const std::string& source, ImportNotesOptions options = {}) {
        return exchange().importNotes(dir.string(), source, options);
    }

    // Every stored note by id, with its space's name in place of the space id.
    std::map<std::string, NoteDetail> all() {
        std::map<std::string, NoteDetail> out;
        std::optional<std::string> cursor;
        for (;;) {
            const auto page = notes->noteList(std::nullopt, std::nullopt, cursor, std::nullopt,
                                              std::nullopt);
            for (const auto& item : page.items) {
                NoteDetail detail = notes->noteDetailWithDevice(item.id, std::nullopt, "test");
                detail.spaceId.reset();
                detail.historyId.clear();
                detail.branch.reset();
                out.emplace(item.id, detail);
            }
            if (page.items.size() < size_t(NotesModule::kPageSize))
                break;
            cursor = page.items.back().id;
        }
        return out;
    }
};

// Entries of an archive made in a test.
struct Entry {
    std::string name;
    std::string bytes;
    bool symlink = false;
    bool stored = false; // not compressed, so a test can find and damage its bytes
};

void writeZip(const fs::path& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const Entry& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        const zip_int64_t index =
            zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << entry.name;
        if (entry.stored)
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        if (entry.symlink)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             (0120777u) << 16);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

std::set<std::string> zipNames(const std::string& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    std::set<std::string> names;
    if (!archive)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.insert(zip_get_name(archive, zip_uint64_t(i), 0));
    zip_discard(archive);
    return names;
}

std::string note(const std::string& id, const std::string& body) {
    return "---\nid: \"" + id + "\"\ntitle: \"T " + id + "\"\n---\n" + body;
}

// An archive of `count` notes "n<k>.md" with the ids "<idPrefix><k>", each "body <k>" and
// `padding` letters more.
void writeNumberedNotes(const fs::path& archive, const std::string& idPrefix, int count,
                        size_t padding = 0) {
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({"n" + std::to_string(i) + ".md",
                           note(idPrefix + std::to_string(i),
                                "body " + std::to_string(i) +
                                    (padding ? " " + std::string(padding, 'x') : ""))});
    writeZip(archive, entries);
}

} // namespace

TEST(NotesExchange, RoundTripKeepsEveryFieldAndTheImages) {
    Docs from;
    const std::string work = from.space("Work");
    from.space("个人");
    // An image in the store, linked from a note.
    const std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'x');
    const std::string digest = sha256Hex(image);
    const fs::path stored =
        from.dir / "uploads" / digest.substr(0, 2) / digest.substr(2, 2) / (digest + ".png");
    fs::create_directories(stored.parent_path());
    std::ofstream(stored, std::ios::binary) << image;
    const std::string link = "quodo://assets/" + digest.substr(0, 12) + ".png";

    from.create("# 中文标题\n\n正文 ![](" + link + ")", work, {"ROOT/project/abc", "misc"},
                R"({"status":"draft","n":3})");
    from.clockMs += 1000;
    from.create("# Rules\n\nabove\n---\nbelow\n\n---\nlast", std::nullopt, {}, "{}");
    from.clockMs += 1000;
    from.create("plain text, no heading", work, {"ROOT"}, R"({"list":[1,2]})", "Given title");
    const auto before = from.all();

    ExportNotesOptions options;
    options.tagPathRoot = "ROOT";
    const std::string archive = from.exportAll(options);
    EXPECT_THAT(archive, HasSubstr((from.dir / "cache" / "exports" / "notes_export_").string()));
    const auto names = zipNames(archive);
    EXPECT_TRUE(names.count("assets/" + digest + ".png"));
    // The folder is the tag below the root, else the space; the inbox is the archive's top.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("project/abc/", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("Work/", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.find('/') == std::string::npos; }),
              1);

    Docs to;
    const ImportNotesResult result = to.import(archive);
    EXPECT_EQ(result.added, 3u);
    EXPECT_EQ(result.skipped, 0u);
    const auto after = to.all();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [id, was] : before) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(after.count(id));
        const NoteDetail& now = after.at(id);
        EXPECT_EQ(now.title, was.title);
        EXPECT_EQ(now.content, was.content);
        EXPECT_EQ(now.tags, was.tags);
        EXPECT_EQ(now.spaceName, was.spaceName);
        EXPECT_EQ(now.createdAt, was.createdAt);
        EXPECT_EQ(now.updatedAt, was.updatedAt);
        EXPECT_EQ(now.metaJson, was.metaJson);
    }
    // The image landed under its content address and the link resolves.
    EXPECT_EQ(corelib::resolveImagePath(to.dir.string(), link, std::nullopt),
              (to.dir / "uploads" / digest.substr(0, 2) / digest.substr(2, 2) / (digest + ".png"))
                  .string());
}

TEST(NotesExchange, NotesSharingTitleAndIdPrefixGetNumberedNames) {
    const auto twin = [](const std::string& id) {
        return "---\nid: \"" + id + "\"\ntitle: \"Twin\"\n---\nbody of " + id;
    };
    Docs from;
    const fs::path zip = from.dir / "twins.zip";
    writeZip(zip, {{"a.md", twin("same0000a")}, {"b.md", twin("same0000b")},
                   {"c.md", twin("same0000c")}});
    ASSERT_EQ(from.import(zip.string()).added, 3u);

    const std::string archive = from.exportAll();
    EXPECT_EQ(zipNames(archive), (std::set<std::string>{"Twin-same0000.md", "Twin-same0000-2.md",
                                                        "Twin-same0000-3.md"}));
    Docs to;
    EXPECT_EQ(to.import(archive).added, 3u);
    EXPECT_EQ(to.all().size(), 3u);
}

TEST(NotesExchange, SecondImportFollowsTheConflictPolicy) {
    Docs from;
    from.create("# one");
    from.create("# two");
    const std::string archive = from.exportAll();
    struct Case {
        const char* name;
        ImportNoteIdConflict policy;
        ImportNotesResult expected;
        size_t notesAfter;
    } cases[] = {
        {"skip", ImportNoteIdConflict::skip, {0, 2, 0, 0}, 2},
        {"overwrite", ImportNoteIdConflict::overwrite, {0, 0, 2, 0}, 2},
        {"new copy", ImportNoteIdConflict::newCopy, {0, 0, 0, 2}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Docs to;
        ASSERT_EQ(to.import(archive).added, 2u);
        ImportNotesOptions options;
        options.idConflict = c.policy;
        EXPECT_EQ(to.import(archive, options), c.expected);
        EXPECT_EQ(to.all().size(), c.notesAfter);
    }
}

TEST(NotesExchange, ExportFiltersByLocalDaysTagsAndSpace) {
    Docs lib;
    const std::string work = lib.space("Work");
    const int64_t day = localMidnightMs(2024, 5, 2);
    lib.clockMs = day - 1; // the last moment of May 1st
    const std::string lastOfFirst = lib.create("# a", work, {"Proj"});
    lib.clockMs = day; // the first moment of May 2nd
    const std::string firstOfSecond = lib.create("# b", std::nullopt, {"Proj/sub"});
    lib.clockMs = localMidnightMs(2024, 5, 3) - 1;
    const std::string lastOfSecond = lib.create("# c", work, {"Other"});
    lib.clockMs = localMidnightMs(2024, 5, 3);
    const std::string trashed = lib.create("# d", work, {"Proj"});
    lib.notes->noteDelete({trashed});

    auto exportedIds = [&](const ExportNotesOptions& options) {
        Docs to;
        to.import(lib.exportAll(options));
        std::set<std::string> ids;
        for (const auto& [id, detail] : to.all())
            ids.insert(id);
        return ids;
    };
    struct Case {
        const char* name;
        ExportNotesOptions options;
        std::set<std::string> expected;
    } cases[] = {
        {"everything but the trash", {}, {lastOfFirst, firstOfSecond, lastOfSecond}},
        {"one day, both ends included",
         {"2024-05-02", "2024-05-02", std::nullopt, std::nullopt, std::nullopt},
         {firstOfSecond, lastOfSecond}},
        {"up to a day", {std::nullopt, "2024-05-01", std::nullopt, std::nullopt, std::nullopt},
         {lastOfFirst}},
        {"a tag and the tags below it",
         {std::nullopt, std::nullopt, std::vector<std::string>{"Proj"}, std::nullopt, std::nullopt},
         {lastOfFirst, firstOfSecond}},
        {"the inbox", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""}, {firstOfSecond}},
        {"a space by name", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Work"},
         {lastOfFirst, lastOfSecond}},
        {"a space that does not exist",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Nope"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exportedIds(c.options), c.expected);
    }
}

TEST(NotesExchange, KeepsTheNewestTenExports) {
    Docs lib;
    lib.create("# a");
    const fs::path folder = lib.dir / "cache" / "exports";
    fs::create_directories(folder);
    for (int i = 0; i < 12; ++i)
        std::ofstream(folder / ("notes_export_20000101-0000" + std::to_string(10 + i) + ".zip"));
    const std::string latest = lib.exportAll();
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().filename().string().rfind("notes_export_", 0) == 0;
    EXPECT_EQ(count, NotesExchange::kKeptExports);
    EXPECT_TRUE(fs::exists(latest));
}

TEST(NotesExchange, ImportPlacesNotesByMetablockDefaultAndForce) {
    Docs lib;
    lib.space("Work");
    const fs::path dir = makeTempDir();
    std::ofstream(dir / "a.md") << "---\nid: \"n-a\"\ntitle: \"A\"\ndir: \"Work\"\n---\nbody";
    std::ofstream(dir / "b.md") << "# Heading B\n\nno block";
    fs::create_directories(dir / "x" / "y");
    std::ofstream(dir / "x" / "y" / "C.MD") << "---\nid: n-c\n---\ntext";
    std::ofstream(dir / "x" / "ignored.txt") << "not a note";

    struct Case {
        const char* name;
        std::optional<std::string> defaultDir;
        std::optional<bool> force;
        std::map<std::string, std::optional<std::string>> spaces; // title → space name
    } cases[] = {
        {"metablock, else the inbox", std::nullopt, std::nullopt,
         {{"A", "Work"}, {"no block", std::nullopt}, {"text", std::nullopt}}},
        {"metablock, else the default", "Later", false,
         {{"A", "Work"}, {"no block", "Later"}, {"text", "Later"}}},
        {"forced default", "", true,
         {{"A", std::nullopt}, {"no block", std::nullopt}, {"text", std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Docs to;
        to.space("Work");
        ImportNotesOptions options;
        options.defaultDir = c.defaultDir;
        options.forceDir = c.force;
        options.tagPathRoot = "ROOT";
        options.appendTags = std::vector<std::string>{"imported"};
        EXPECT_EQ(to.import(dir.string(), options).added, 3u);
        std::map<std::string, std::optional<std::string>> spaces;
        for (const auto& [id, detail] : to.all()) {
            spaces[detail.title] = detail.spaceName;
            if (detail.title == "text")
                EXPECT_EQ(detail.tags, (std::vector<std::string>{"ROOT/x/y", "imported"}));
        }
        EXPECT_EQ(spaces, c.spaces);
    }
    fs::remove_all(dir);
}

namespace {

// Properties whose innermost value lies inside `containers` arrays and objects, the map
// included.
std::string nestedMeta(int containers) {
    return "{\"a\":" + std::string(size_t(containers - 1), '[') + "1" +
           std::string(size_t(containers - 1), ']') + "}";
}

// Properties of one key holding a list of `items` numbers.
std::string listMeta(size_t items) {
    std::string list;
    for (size_t k = 0; k < items; ++k)
        list += k ? ",0" : "0";
    return "{\"a\":[" + list + "]}";
}

// A note whose METABLOCK carries `meta` as its properties.
std::string noteWithMeta(const std::string& id, const std::string& meta) {
    return "---\nid: \"" + id + "\"\nmeta: '" + meta + "'\n---\nbody";
}

} // namespace

TEST(NotesExchange, HostileArchivesAreSkippedOrRefusedWhole) {
    const fs::path dir = makeTempDir();
    const std::string bomb(8 << 20, '\0');
    std::string notUtf8 = note("n-bad", "caf\xE9");
    // Each small enough to pass a check of single entries, together a bomb.
    // Bytes that do not compress, so only the bomb entry itself is over the ratio.
    std::string noise(20 << 10, '\0');
    std::mt19937 random(7);
    for (char& c : noise)
        c = char(random());
    std::vector<Entry> manySmall;
    for (int i = 0; i < 40; ++i)
        manySmall.push_back({"n" + std::to_string(i) + ".md", std::string(60 << 10, 'a')});
    using Limits = NotesExchange::Limits;
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::optional<ImportNotesResult> expected; // none: refused
        std::string error;
        std::function<void(Limits&)> limit = [](Limits&) {};
    } cases[] = {
        {"names leaving the archive",
         {{"../evil.md", note("n-1", "x")},
          {"/abs.md", note("n-2", "x")},
          {"a\\b.md", note("n-3", "x")},
          {"C:drive.md", note("n-4", "x")},
          {"ok/fine.md", note("n-5", "x")}},
         ImportNotesResult{1, 4, 0, 0}, ""},
        {"a link entry", {{"link.md", "/etc/passwd", true}, {"fine.md", note("n-6", "x")}},
         ImportNotesResult{1, 1, 0, 0}, ""},
        {"text that is not UTF-8", {{"bad.md", notUtf8}, {"fine.md", note("n-7", "x")}},
         ImportNotesResult{1, 1, 0, 0}, ""},
        // Kept as their text: the editor shows what it cannot read as kept.
        {"properties nested past what the editor shows",
         {{"deep.md", noteWithMeta("n-deep", nestedMeta(corelib::kMaxPropertyDepth))},
          {"flood.md", noteWithMeta("n-flood", std::string(30000, '[')), false, true},
          {"at.md", noteWithMeta("n-at", nestedMeta(corelib::kMaxPropertyDepth - 1))}},
         ImportNotesResult{3, 0, 0, 0}, ""},
        {"properties holding more values than the property editor reads",
         {{"many.md", noteWithMeta("n-many", listMeta(corelib::kMaxPropertyValues - 2))},
          {"at.md", noteWithMeta("n-at", listMeta(corelib::kMaxPropertyValues - 3))}},
         ImportNotesResult{2, 0, 0, 0}, "", [](Limits& l) { l.maxRatio = 1000000; }},
        {"a compression bomb", {{"fine.md", note("n-8", "x")}, {"assets/big.bin", bomb}},
         std::nullopt, "zip bomb"},
        {"an entry of 100 KiB unpacking over 100 times its size",
         {{"assets/noise.bin", noise}, {"assets/small-bomb.bin", std::string(100 << 10, '\0')}},
         std::nullopt, "zip bomb"},
        // The whole archive's ratio is checked from 256 MiB on; a lower floor keeps the case small.
        {"small entries that together unpack over 100 times their size", manySmall, std::nullopt,
         "zip bomb", [](Limits& l) { l.archiveRatioCheckFromBytes = 1 << 20; }},
        {"too many entries",
         {{"1.md", note("n-9", "x")}, {"2.md", note("n-10", "x")}, {"3.md", note("n-11", "x")}},
         std::nullopt, "entries", [](Limits& l) { l.maxEntries = 2; }},
        {"a note over the size limit", {{"huge.md", std::string(300, 'a')}}, std::nullopt,
         "16 MiB", [](Limits& l) { l.maxNoteBytes = 200; }},
        {"more than the whole limit unpacked",
         {{"a.md", std::string(150, 'a')}, {"b.md", std::string(120, 'b')}}, std::nullopt,
         "2 GiB", [](Limits& l) { l.maxUnpackedBytes = 200; }},
        {"more than the free disk space",
         {{"a.md", std::string(150, 'a')}, {"b.md", std::string(120, 'b')}}, std::nullopt,
         "free on the disk", [](Limits& l) { l.freeBytes = [](const fs::path&) { return 200; }; }},
        // 270 bytes of text take about four times that in the store.
        {"more than the free disk space once in the store",
         {{"a.md", std::string(150, 'a')}, {"b.md", std::string(120, 'b')}}, std::nullopt,
         "free on the disk", [](Limits& l) {
             l.freeBytes = [](const fs::path&) { return 600; };
             l.storeBytesPerNote = 0;
             l.takeBackReserveBytes = 0;
         }},
        // Rows and index entries of their own: many small notes take far more than their text.
        {"many small notes, more than the free disk space once in the store",
         {{"1.md", "x"}, {"2.md", "y"}, {"3.md", "z"}, {"4.md", "w"}}, std::nullopt,
         "free on the disk", [](Limits& l) {
             l.freeBytes = [](const fs::path&) { return 8000; };
             l.takeBackReserveBytes = 0;
         }},
        // And room to take back what was written should the disk fill up all the same.
        {"room for the notes but not for taking them back", {{"1.md", "x"}}, std::nullopt,
         "free on the disk",
         [](Limits& l) { l.freeBytes = [](const fs::path&) { return 1 << 20; }; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Docs to;
        const std::string before = to.create("# kept");
        NotesExchange exchange(*to.library);
        Limits limits;
        c.limit(limits);
        exchange.setLimits(limits);
        const fs::path archive = dir / "case.zip";
        writeZip(archive, c.entries);
        ASSERT_LT(fs::file_size(archive), 64u << 10); // small on disk
        if (c.expected) {
            EXPECT_EQ(exchange.importNotes(to.dir.string(), archive.string(), {}), *c.expected);
        } else {
            try {
                exchange.importNotes(to.dir.string(), archive.string(), {});
                ADD_FAILURE() << "imported";
            } catch (const CallError& error) {
                EXPECT_THAT(error.what(), HasSubstr(c.error));
            }
            // Nothing of a refused archive lands.
            EXPECT_EQ(to.all().size(), 1u);
            EXPECT_FALSE(fs::exists(to.dir / "uploads"));
        }
        // Nothing from an archive is written but through the content addresses.
        EXPECT_FALSE(fs::exists(to.dir / "evil.md"));
        EXPECT_FALSE(fs::exists(to.dir.parent_path() / "evil.md"));
    }
    fs::remove_all(dir);
}

TEST(NotesExchange, PropertiesTheEditorCannotShowComeBackFromTheirOwnExport) {
    // Objects and arrays nested past the editor's depth and a map past its count: each import
    // used to skip the note, its text included.
    std::string deepObjects = "1";
    for (int k = 0; k < 300; ++k)
        deepObjects = "{\"k\":" + deepObjects + "}";
    std::string manyKeys = "{";
    for (size_t k = 0; k <= corelib::kMaxPropertyValues; ++k)
        manyKeys += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":0";
    manyKeys += "}";
    const std::string metas[] = {deepObjects, nestedMeta(300), manyKeys};
    Docs from;
    std::vector<std::string> ids;
    for (const std::string& meta : metas)
        ids.push_back(from.create("# Kept\n\nbody " + std::to_string(ids.size()), std::nullopt,
                                  {}, meta));
    const std::string archive = from.exportAll();
    Docs to;
    const ImportNotesResult result = to.import(archive);
    EXPECT_EQ(result.added, std::size(metas));
    EXPECT_EQ(result.skipped, 0u);
    for (size_t k = 0; k < ids.size(); ++k) {
        SCOPED_TRACE(k);
        const NoteDetail note = to.notes->noteDetailWithDevice(ids[k], std::nullopt, "test");
        EXPECT_EQ(note.metaJson, metas[k]);
        EXPECT_EQ(note.content, "# Kept\n\nbody " + std::to_string(k));
    }
}

// Notes are written into the transaction as they are read, so a failure at a later entry must
// take back the ones before it, the space they made included.
TEST(NotesExchange, AnEntryFailingHalfwayLandsNothing) {
    const fs::path dir = makeTempDir();
    const fs::path archive = dir / "damaged.zip";
    const std::string marker(4000, 'q');
    writeZip(archive, {{"first.md", "---\nid: \"n-first\"\ndir: \"New space\"\n---\nfirst"},
                       {"second.md", note("n-second", marker), false, true}});
    {
        // Damage the second note's stored bytes: its checksum no longer holds when it is read.
        std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        const size_t at = bytes.find(marker);
        ASSERT_NE(at, std::string::npos);
        file.seekp(std::streamoff(at + 100));
        file.put('z');
    }
    Docs to;
    to.create("# kept");
    const size_t spacesBefore = to.spaces->spaceList().items.size();
    EXPECT_THROW(to.import(archive.string()), CallError);
    const auto all = to.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.begin()->second.content, "# kept");
    EXPECT_EQ(to.spaces->spaceList().items.size(), spacesBefore);
    fs::remove_all(dir);
}

TEST(NotesExchange, BrokenMetablockImportsAsPlainText) {
    Docs lib;
    const fs::path dir = makeTempDir();
    const std::string text = "---\ntitle: [unclosed\n---\n# Real heading\nbody";
    // The broken block is text like any other: its first plain line is the title.
    std::ofstream(dir / "file-name.md") << text;
    EXPECT_EQ(lib.import((dir / "file-name.md").string()).added, 1u);
    const auto all = lib.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.begin()->second.content, text);
    EXPECT_EQ(all.begin()->second.title, "title: unclosed");
    fs::remove_all(dir);
}

TEST(NotesExchange, MissingSourcesAndLinkedFoldersLeaveTheStoreAlone) {
    Docs lib;
    lib.create("# kept");
    const fs::path dir = makeTempDir();
    const fs::path outside = makeTempDir();
    std::ofstream(outside / "secret.md") << "# secret";
    fs::create_directory_symlink(outside, dir / "linked");
    fs::create_symlink(outside / "secret.md", dir / "link.md");
    // Links are not followed: nothing to import.
    EXPECT_EQ(lib.import(dir.string()).added, 0u);
    try {
        lib.import((dir / "gone.zip").string());
        ADD_FAILURE() << "imported a missing source";
    } catch (const CallError& error) {
        EXPECT_THAT(error.what(), HasSubstr((dir / "gone.zip").string()));
    }
    EXPECT_EQ(lib.all().size(), 1u);
    fs::remove_all(dir);
    fs::remove_all(outside);
}

TEST(NotesExchange, AFileWithoutABlockIsTitledAsASaveWouldTitleIt) {
    // The title and summary an import gives are the ones the first save of the same text gives,
    // so editing an imported note changes neither.
    const std::string longHeading(100000, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::string title;
        std::string summary;
    } cases[] = {
        {"a heading, then a paragraph", "# Idea number 2\n\nA small idea to try later.\n",
         "A small idea to try later.", "Idea number 2"},
        {"only a heading of 100,000 characters", "# " + longHeading, longHeading, ""},
        {"a long first line is cut", std::string(60, 'y') + "\nmore",
         std::string(50, 'y') + "...", "more"},
        {"only headings: the file's name", "# One\n## Two\n", "file-name", "One Two"},
        {"Chinese", "# 读书笔记\n\n这是一篇中文笔记。\n\n1. 第一章", "这是一篇中文笔记。",
         "读书笔记 第一章"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Docs lib;
        const fs::path file = lib.dir / "file-name.md";
        std::ofstream(file, std::ios::binary) << c.text;
        ASSERT_EQ(lib.import(file.string()).added, 1u);
        const auto page =
            lib.notes->noteList(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_EQ(page.items.size(), 1u);
        const auto& imported = page.items.front();
        EXPECT_EQ(imported.title, c.title);
        EXPECT_EQ(imported.summary, c.summary);
        if (c.title == "file-name")
            continue; // a text that gives no title keeps its file's name until it gets one
        const auto detail = lib.notes->noteDetailWithDevice(imported.id, true, "test");
        const auto saved = lib.notes->noteUpdate(imported.id, "", detail.content, std::nullopt,
                                                 detail.tags, "{}", "test", detail.historyId,
                                                 detail.branch, std::nullopt);
        EXPECT_EQ(saved.title, imported.title);
        EXPECT_EQ(saved.summary, imported.summary);
    }
}

TEST(NotesExchange, NamesThatAreNotUtf8BecomeValidTitlesAndTags) {
    // Names on disk are bytes: neither the folder (a tag below the root) nor the file (the
    // title) is UTF-8 here.
    const fs::path dir = makeTempDir();
    fs::create_directories(dir / "caf\xE9");
    // Only headings: the title is the file's name.
    std::ofstream(dir / "caf\xE9" / "r\xE9sum\xE9.md") << "# One\n## Two\n";
    Docs lib;
    ImportNotesOptions options;
    options.tagPathRoot = "ROOT";
    ASSERT_EQ(lib.import(dir.string(), options).added, 1u);
    const std::string bad = "\xEF\xBF\xBD"; // U+FFFD
    const auto all = lib.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.begin()->second.title, "r" + bad + "sum" + bad);
    EXPECT_EQ(all.begin()->second.tags, (std::vector<std::string>{"ROOT/caf" + bad}));
    fs::remove_all(dir);
}

TEST(NotesExchange, ANotesTagsAreBoundedInCountDepthAndLength) {
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += (i ? "/d" : "d") + std::to_string(i);
    std::string tags = "[\"" + deep + "\", \"" + std::string(5000, 'L') + "\"";
    for (int i = 0; i < 1000; ++i)
        tags += ", \"t" + std::to_string(i) + "\"";
    tags += "]";
    Docs lib;
    const fs::path file = lib.dir / "many.md";
    std::ofstream(file) << "---\nid: \"n-many\"\ntags: " << tags << "\n---\nbody";
    ASSERT_EQ(lib.import(file.string()).added, 1u);
    const NoteDetail detail = lib.notes->noteDetailWithDevice("n-many", std::nullopt, "test");
    ASSERT_EQ(detail.tags.size(), corelib::kMaxNoteTags);
    EXPECT_EQ(detail.tags[0], deep.substr(0, deep.find("/d16")));
    EXPECT_EQ(detail.tags[1], std::string(corelib::kMaxTagBytes, 'L'));
    EXPECT_EQ(detail.tags.back(), "t197");
    // Each tag is stored with its ancestors: the deep one makes a row per segment it keeps.
    EXPECT_EQ(library_fixture::scalar(lib.library->store().db(), "SELECT COUNT(*) FROM tags"),
              int64_t(corelib::kMaxTagSegments + corelib::kMaxNoteTags - 1));
}

// A note's block of properties reads the same whether it is written as the export writes it
// (read without a YAML parser) or in any other YAML.
TEST(NotesExchange, APropertyBlockReadsAsYamlSaysInEveryForm) {
    const struct {
        const char* block;
        const char* title;
        std::vector<std::string> tags;
        const char* meta;
    } cases[] = {
        {"title: \"Plain\"\ntags: [\"a\", \"b/c\"]\nmeta: \"{}\"", "Plain", {"a", "b/c"}, "{}"},
        {"title: \"Say \\\"hi\\\" \\\\ there\"\ntags: []\nmeta: \"{\\\"n\\\":1}\"",
         "Say \"hi\" \\ there", {}, "{\"n\":1}"},
        {"title: \"中文 标题: é\"\ntags: [\"标签, 一\"]", "中文 标题: é", {"标签, 一"}, "{}"},
        // Read as YAML says; a title then holds no control character.
        {"title: \"Tab\\there\"", "Tab here", {}, "{}"},
        {"title: \"Line\\nbreak\"", "Line break", {}, "{}"},
        {"title: \"Crlf\"\r\ntags: [\"x\"]\r", "Crlf", {"x"}, "{}"},
        {"title: 'single quoted'", "single quoted", {}, "{}"},
        {"title: plain words", "plain words", {}, "{}"},
        {"title: \"Commented\" # not part of it", "Commented", {}, "{}"},
        {"tags: [\"x\",\"y\"]\ntitle: \"No space\"", "No space", {"x", "y"}, "{}"},
        {"tags:\n  - \"block\"\n  - list\ntitle: \"Block list\"", "Block list", {"block", "list"},
         "{}"},
        {"title: \"Unknown key\"\nother: \"x\"", "Unknown key", {}, "{}"},
        // The untitled name as a block's title is a title like any other, not a reason to
        // name the note after its file.
        {"title: \"无标题文档\"", "无标题文档", {}, "{}"},
        {"title: \"\\u00e9\\x41\"", "\xC3\xA9" "A", {}, "{}"},
    };
    const fs::path dir = makeTempDir();
    std::vector<Entry> entries;
    for (size_t k = 0; k < std::size(cases); ++k)
        entries.push_back({"n" + std::to_string(k) + ".md",
                           "---\nid: \"n-" + std::to_string(k) + "\"\n" + cases[k].block +
                               "\n---\nbody " + std::to_string(k)});
    writeZip(dir / "blocks.zip", entries);
    Docs to;
    ASSERT_EQ(to.import((dir / "blocks.zip").string()).added, std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].block);
        const NoteDetail note =
            to.notes->noteDetailWithDevice("n-" + std::to_string(k), std::nullopt, "test");
        EXPECT_EQ(note.title, cases[k].title);
        EXPECT_EQ(note.tags, cases[k].tags);
        EXPECT_EQ(note.metaJson, cases[k].meta);
        EXPECT_EQ(note.content, "body " + std::to_string(k));
    }
    fs::remove_all(dir);
}

// What the search index holds, row by row: every term with the row, column and place it is
// found at, and the blocks long notes are indexed in.
std::vector<std::string> searchIndexOf(Docs& docs) {
    sqlite3* db = docs.library->store().db();
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE VIRTUAL TABLE IF NOT EXISTS temp.index_terms "
                           "USING fts5vocab(main, notes_fts, instance);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::vector<std::string> rows;
    for (const char* sql : {"SELECT term, doc, col, offset FROM temp.index_terms "
                            "ORDER BY term, doc, col, offset",
                            "SELECT fts_row, note_seq, position, '' FROM note_search_blocks "
                            "ORDER BY fts_row"}) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int column = 0; column < 4; ++column)
                row += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column))) + "|";
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
    }
    return rows;
}

// An import indexes the notes it adds together once they are all in: the index then holds
// exactly what saving them one by one would have put there, long notes in blocks included.
TEST(NotesExchange, AnImportIndexesItsNotesAsSavingThemOneByOneWould) {
    const fs::path dir = makeTempDir();
    std::vector<Entry> entries;
    for (int k = 0; k < 60; ++k) {
        std::string body = "# Heading " + std::to_string(k) + "\nword" + std::to_string(k) +
                           " 中文词语 shared text\n";
        if (k % 20 == 7) // long enough to be indexed in blocks
            for (int line = 0; line < 4000; ++line)
                body += "filler line " + std::to_string(line) + " zebra\n";
        entries.push_back({"n" + std::to_string(k) + ".md", note("n" + std::to_string(k), body)});
    }
    writeZip(dir / "notes.zip", entries);
    Docs imported;
    Docs saved;
    for (Docs* docs : {&imported, &saved})
        docs->create("there before zebra");
    NotesExchange exchange(*imported.library);
    NotesExchange::Limits limits;
    limits.batchTime = std::chrono::milliseconds(0); // many transactions
    exchange.setLimits(limits);
    ASSERT_EQ(exchange.importNotes(imported.dir.string(), (dir / "notes.zip").string(), {}).added,
              60u);
    EXPECT_FALSE(imported.notes->searchIndexRebuildInProgress());

    // The same notes saved one by one, in the order the import added them.
    sqlite3* db = imported.library->store().db();
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT n.title, b.content FROM notes n JOIN note_bodies b "
                                 "ON b.note_seq = n.seq WHERE n.seq > 1 ORDER BY n.seq",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        saved.create(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), {}, {}, "{}",
                     reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);

    const auto index = searchIndexOf(imported);
    EXPECT_GT(index.size(), 60u * 4);
    EXPECT_TRUE(index == searchIndexOf(saved)) << "the imported notes are indexed differently";
    EXPECT_EQ(library_fixture::scalar(db, "SELECT COUNT(*) FROM core_meta WHERE key LIKE 'search%'"), 0);
    fs::remove_all(dir);
}

// Every entry in a transaction of its own: the failure at the last one must take back what the
// transactions before it wrote, as if the import had been one.
TEST(NotesExchange, AFailureTakesBackWhatEarlierTransactionsWrote) {
    const fs::path dir = makeTempDir();
    const std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'i');
    const std::string digest = sha256Hex(image);
    const std::string link = "quodo://assets/" + digest.substr(0, 12) + ".png";
    const std::string marker(4000, 'q');
    const fs::path first = dir / "first.zip";
    writeZip(first, {{"old.md", "---\nid: \"n-old\"\ntitle: \"Old\"\ntags: [\"keep\"]\n"
                                "updated_at: \"2020-01-01T00:00:00.000Z\"\n---\nold body"}});
    const fs::path second = dir / "second.zip";
    writeZip(second, {{"assets/" + digest + ".png", image},
                      {"new.md", "---\nid: \"n-new\"\ndir: \"New space\"\n---\n![](" + link + ")"},
                      {"old.md", "---\nid: \"n-old\"\ntitle: \"Replaced\"\n---\nnew body"},
                      {"damaged.md", note("n-damaged", marker), false, true}});
    {
        // The last note's stored bytes no longer match its checksum.
        std::fstream file(second, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        const size_t at = bytes.find(marker);
        ASSERT_NE(at, std::string::npos);
        file.seekp(std::streamoff(at + 100));
        file.put('z');
    }
    for (const ImportNoteIdConflict policy :
         {ImportNoteIdConflict::overwrite, ImportNoteIdConflict::newCopy}) {
        SCOPED_TRACE(int(policy));
        Docs to;
        ASSERT_EQ(to.import(first.string()).added, 1u);
        const auto before = to.all();
        const std::string history =
            to.notes->noteDetailWithDevice("n-old", std::nullopt, "test").historyId;
        const size_t spaces = to.spaces->spaceList().items.size();
        sqlite3* db = to.library->store().db();
        const auto count = [db](const char* sql) { return library_fixture::scalar(db, sql); };
        const int64_t versions = count("SELECT COUNT(*) FROM note_versions");
        const int64_t updatedMs = count("SELECT updated_ms FROM notes WHERE id = 'n-old'");

        NotesExchange exchange(*to.library);
        NotesExchange::Limits limits;
        limits.batchTime = std::chrono::milliseconds(0);
        exchange.setLimits(limits);
        ImportNotesOptions options;
        options.idConflict = policy;
        EXPECT_THROW(exchange.importNotes(to.dir.string(), second.string(), options), CallError);

        const auto after = to.all();
        ASSERT_EQ(after.size(), before.size());
        const NoteDetail& was = before.at("n-old");
        const NoteDetail& now = after.at("n-old");
        EXPECT_EQ(now.title, was.title);
        EXPECT_EQ(now.content, was.content);
        EXPECT_EQ(now.tags, was.tags);
        EXPECT_EQ(now.updatedAt, was.updatedAt);
        EXPECT_EQ(to.notes->noteDetailWithDevice("n-old", std::nullopt, "test").historyId, history);
        EXPECT_EQ(count("SELECT updated_ms FROM notes WHERE id = 'n-old'"), updatedMs);
        EXPECT_EQ(to.spaces->spaceList().items.size(), spaces);
        EXPECT_EQ(count("SELECT COUNT(*) FROM note_versions"), versions);
        EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 1);
        // The image went in before the failure and is gone with it.
        size_t files = 0;
        if (fs::exists(to.dir / "uploads"))
            for (const auto& entry : fs::recursive_directory_iterator(to.dir / "uploads"))
                files += entry.is_regular_file();
        EXPECT_EQ(files, 0u);
    }
    fs::remove_all(dir);
}

// The user may link the very picture a failing import brought in while the import runs: the
// picture stays for the note that shows it.
TEST(NotesExchange, AFailedImportKeepsAPictureANoteSavedMeanwhileShows) {
    const fs::path dir = makeTempDir();
    const std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'j');
    const std::string digest = sha256Hex(image);
    const std::string link = "quodo://assets/" + digest.substr(0, 12) + ".png";
    const std::string marker(4000, 'q');
    // A second picture the note links, whose stored bytes are damaged: it fails after the
    // first is in.
    const std::string damaged = std::string("\x89PNG\r\n\x1a\n", 8) + marker;
    const std::string damagedDigest = sha256Hex(damaged);
    const fs::path archive = dir / "failing.zip";
    writeZip(archive, {{"assets/" + digest + ".png", image},
                       {"assets/" + damagedDigest + ".png", damaged, false, true},
                       {"new.md", "---\nid: \"n-new\"\n---\n![](" + link +
                                      ") ![](quodo://assets/" + damagedDigest.substr(0, 12) +
                                      ".png)"}});
    {
        std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        const size_t at = bytes.find(marker);
        ASSERT_NE(at, std::string::npos);
        file.seekp(std::streamoff(at + 100));
        file.put('z');
    }
    Docs to;
    NotesExchange exchange(*to.library);
    NotesExchange::Limits limits;
    limits.batchTime = std::chrono::milliseconds(0);
    bool saved = false;
    std::string mine;
    limits.afterBatch = [&] {
        if (saved || !fs::exists(to.dir / "uploads" / digest.substr(0, 2) / digest.substr(2, 2) /
                                 (digest + ".png")))
            return;
        saved = true;
        mine = to.create("Mine\n\n![](" + link + ")");
    };
    exchange.setLimits(limits);
    EXPECT_THROW(exchange.importNotes(to.dir.string(), archive.string(), {}), CallError);
    ASSERT_TRUE(saved);
    const auto all = to.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.count(mine), 1u);
    EXPECT_TRUE(fs::exists(to.dir / "uploads" / digest.substr(0, 2) / digest.substr(2, 2) /
                           (digest + ".png")));
    fs::remove_all(dir);
}

TEST(NotesExchange, ASaveDuringALargeImportWaitsForOneTransactionNotTheImport) {
    const fs::path dir = makeTempDir();
    const fs::path archive = dir / "large.zip";
    // Compressible on purpose, to stay small on disk; the ratio check is not what this is about.
    std::vector<Entry> entries;
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += "Line " + std::to_string(i % 50) + " of a long note about nothing much.\n";
    for (int i = 0; i < 3000; ++i)
        entries.push_back(
            {"n" + std::to_string(i) + ".md", "# Note " + std::to_string(i) + "\n" + body});
    writeZip(archive, entries);
    Docs to;
    NotesExchange exchange(*to.library);
    NotesExchange::Limits limits;
    limits.maxRatio = 1000000;
    exchange.setLimits(limits);
    std::atomic<bool> done{false};
    std::thread importing([&] {
        try {
            EXPECT_EQ(exchange.importNotes(to.dir.string(), archive.string(), {}).added, 3000u);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        done = true;
    });
    // Once the first transaction has landed, the import holds the store in turns.
    const auto started = std::chrono::steady_clock::now();
    while (to.notes->noteList(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
               .items.empty() &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto asked = std::chrono::steady_clock::now();
    const std::string saved = to.create("# saved meanwhile");
    const auto waited = std::chrono::steady_clock::now() - asked;
    const bool importStillRunning = !done;
    importing.join();
    EXPECT_TRUE(importStillRunning) << "the save waited for the whole import";
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_EQ(to.all().size(), 3001u);
    fs::remove_all(dir);
}

// However long a batch may run, a save that asks for the store while a note is written gets in
// right after that note, not at the batch's end.
TEST(NotesExchange, ABatchOfTheImportEndsAfterTheNoteItWasWritingWhenASaveWaits) {
    const fs::path dir = makeTempDir();
    const fs::path archive = dir / "notes.zip";
    constexpr int kNotes = 40;
    std::vector<Entry> entries;
    for (int i = 0; i < kNotes; ++i)
        entries.push_back({"n" + std::to_string(i) + ".md", "# Note " + std::to_string(i)});
    writeZip(archive, entries);
    Docs to;
    NotesExchange exchange(*to.library);
    NotesExchange::Limits limits;
    limits.batchTime = std::chrono::hours(1);
    exchange.setLimits(limits);

    // The notes the import had written when the save asked, and when it landed.
    struct Seen {
        Docs& to;
        std::thread saver;
        std::thread::id importer = std::this_thread::get_id();
        int written = 0;
        int whenAsked = -1;
        int whenSaved = -1;
    } seen{to};
    sqlite3_update_hook(
        to.library->store().db(),
        [](void* self, int op, const char*, const char* table, sqlite3_int64) {
            auto& s = *static_cast<Seen*>(self);
            if (op != SQLITE_INSERT || std::string_view(table) != "notes")
                return;
            if (std::this_thread::get_id() != s.importer) {
                s.whenSaved = s.written;
                return;
            }
            if (++s.written == 5) {
                s.whenAsked = s.written;
                s.saver = std::thread([&s] { s.to.create("# Saved meanwhile"); });
                while (!s.to.library->access().writerWaiting())
                    std::this_thread::yield();
            }
        },
        &seen);
    EXPECT_EQ(exchange.importNotes(to.dir.string(), archive.string(), {}).added, uint32_t(kNotes));
    if (seen.saver.joinable())
        seen.saver.join();
    sqlite3_update_hook(to.library->store().db(), nullptr, nullptr);

    ASSERT_EQ(seen.whenAsked, 5);
    ASSERT_GE(seen.whenSaved, 0) << "the save never landed";
    EXPECT_EQ(seen.whenSaved, seen.whenAsked) << "the save waited for the rest of the batch";
    EXPECT_EQ(to.all().size(), size_t(kNotes + 1));
    fs::remove_all(dir);
}

// Notes that are each one long line without spaces (a pasted image as a data URI): the import
// indexes them at its end, and that index once held the store for the whole of it (122.5 s for
// ten notes of 16 MiB). A save asked for meanwhile waits for one short transaction.
TEST(NotesExchange, ASaveDuringTheIndexPhaseOfAnImportWaitsForOneShortTransaction) {
    const fs::path dir = makeTempDir();
    const fs::path archive = dir / "images.zip";
    constexpr int kNotes = 16;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string data(size_t(1) << 20, 'A');
    uint32_t state = 3;
    for (char& c : data) {
        state = state * 1664525u + 1013904223u;
        c = alphabet[state >> 26];
    }
    std::vector<Entry> entries;
    for (int i = 0; i < kNotes; ++i) {
        // Each note its own: the data turned by a different amount.
        std::rotate(data.begin(), data.begin() + 4099, data.end());
        entries.push_back({"n" + std::to_string(i) + ".md",
                           "# Image " + std::to_string(i) + "\n\n![](data:image/png;base64," +
                               data + ")\n",
                           false, true});
    }
    writeZip(archive, entries);
    entries.clear();
    Docs to;
    NotesExchange exchange(*to.library);
    std::atomic<bool> done{false};
    std::thread importing([&] {
        try {
            EXPECT_EQ(exchange.importNotes(to.dir.string(), archive.string(), {}).added,
                      uint32_t(kNotes));
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        done = true;
    });
    // Every note is in: the index phase has begun.
    const auto started = std::chrono::steady_clock::now();
    while (to.notes->noteList(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
                   .items.size() < size_t(kNotes) &&
           !done && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto asked = std::chrono::steady_clock::now();
    const std::string saved = to.create("# saved meanwhile");
    const auto waited = std::chrono::steady_clock::now() - asked;
    const bool indexStillRunning = !done;
    importing.join();
    EXPECT_TRUE(indexStillRunning) << "the save waited for the whole index";
    // About 100 ms on an idle machine; far less than the index itself either way.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_FALSE(to.notes->searchIndexRebuildInProgress());
    const auto found = to.notes->noteSearch(std::string("all"), std::nullopt, std::nullopt,
                                            std::nullopt, std::string("image"));
    EXPECT_EQ(found.items.size(), size_t(kNotes));
    fs::remove_all(dir);
}

TEST(NotesExchange, AnExportRemovesWhatUnfinishedExportsLeft) {
    Docs lib;
    lib.create("# a");
    const fs::path folder = lib.dir / "cache" / "exports";
    fs::create_directories(folder);
    const std::vector<std::string> leftovers = {"notes_export_20240101-000000.zip.part",
                                                "notes_export_20240101-000000.zip.part.Ab12Cd"};
    const std::vector<std::string> others = {"notes.zip.part.Ab12Cd", "notes_export_x.zip.partial"};
    for (const auto& name : leftovers)
        std::ofstream(folder / name) << "cut short";
    for (const auto& name : others)
        std::ofstream(folder / name) << "not ours";
    const std::string archive = lib.exportAll();
    for (const auto& name : leftovers)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : others)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(archive));
}

namespace {

// A zip whose entries overlap: each stored entry's data holds the next entry's header and
// everything after it, down to one shared kernel, so every entry unpacks to about the kernel's
// size while the file holds it once.
std::string overlappingZip(const std::vector<std::string>& names, const std::string& kernel) {
    const auto u16 = [](std::string& out, uint32_t v) {
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
    };
    const auto u32 = [&](std::string& out, uint32_t v) {
        u16(out, v & 0xFFFF);
        u16(out, v >> 16);
    };
    struct Made {
        std::string header;
        uint32_t crc = 0;
        uint32_t size = 0;
    };
    std::vector<Made> made(names.size());
    std::string data = kernel;
    for (size_t i = names.size(); i-- > 0;) {
        Made& m = made[i];
        m.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        m.size = uint32_t(data.size());
        u32(m.header, 0x04034b50);
        u16(m.header, 20);
        u16(m.header, 0);
        u16(m.header, 0); // stored
        u16(m.header, 0);
        u16(m.header, 0x21);
        u32(m.header, m.crc);
        u32(m.header, m.size);
        u32(m.header, m.size);
        u16(m.header, uint32_t(names[i].size()));
        u16(m.header, 0);
        m.header += names[i];
        data = m.header + data;
    }
    std::string central;
    uint32_t offset = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        u32(central, 0x02014b50);
        u16(central, 20);
        u16(central, 20);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, made[i].crc);
        u32(central, made[i].size);
        u32(central, made[i].size);
        u16(central, uint32_t(names[i].size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0);
        u32(central, offset);
        central += names[i];
        offset += uint32_t(made[i].header.size());
    }
    std::string end;
    u32(end, 0x06054b50);
    u16(end, 0);
    u16(end, 0);
    u16(end, uint32_t(names.size()));
    u16(end, uint32_t(names.size()));
    u32(end, uint32_t(central.size()));
    u32(end, uint32_t(data.size()));
    u16(end, 0);
    return data + central + end;
}

size_t filesBelow(const fs::path& folder) {
    size_t files = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files += it->is_regular_file();
    return files;
}

} // namespace

// A pasted log compresses far better than 100 to 1; the archive the application wrote of it
// still comes back whole.
TEST(NotesExchange, AnExportOfNotesThatCompressWellImportsWhole) {
    std::string log;
    for (int i = 0; i < 3000; ++i)
        log += "2024-03-10 12:00:00 INFO worker: heartbeat ok\n";
    ASSERT_GT(log.size(), 135000u);
    for (const bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "only such notes" : "among other notes");
        Docs from;
        for (int i = 0; i < 3; ++i)
            from.create("# Log " + std::to_string(i) + "\n\n" + log);
        if (!alone)
            from.create("# Plain\n\nA short note.");
        const auto before = from.all();
        const std::string archive = from.exportAll();
        // What made the import refuse it: the whole file unpacks over 100 times its size.
        if (alone)
            EXPECT_GT(3 * log.size() / fs::file_size(archive), 100u);

        Docs to;
        const ImportNotesResult result = to.import(archive);
        EXPECT_EQ(result.added, before.size());
        const auto after = to.all();
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [id, was] : before) {
            ASSERT_TRUE(after.count(id)) << id;
            EXPECT_EQ(after.at(id).content, was.content);
        }
    }
}

// Entries that share their bytes take more from the file than it holds; images no imported
// note links are never stored.
TEST(NotesExchange, OverlappingEntriesAreRefusedAndOnlyLinkedImagesAreKept) {
    const fs::path dir = makeTempDir();
    {
        std::string kernel(1 << 20, '\0');
        std::mt19937 random(3);
        for (char& c : kernel)
            c = char(random());
        std::vector<std::string> names;
        for (int i = 0; i < 20; ++i) {
            std::string hex = sha256Hex(std::to_string(i));
            names.push_back("assets/" + hex + ".png");
        }
        const fs::path archive = dir / "overlap.zip";
        std::ofstream(archive, std::ios::binary) << overlappingZip(names, kernel);
        ASSERT_LT(fs::file_size(archive), 2u << 20);
        Docs to;
        to.create("# kept");
        try {
            to.import(archive.string());
            ADD_FAILURE() << "imported";
        } catch (const CallError& error) {
            EXPECT_THAT(error.what(), HasSubstr("overlap"));
        }
        EXPECT_EQ(filesBelow(to.dir / "uploads"), 0u);
        EXPECT_EQ(to.all().size(), 1u);
    }
    {
        const std::string linkedImage = std::string("\x89PNG\r\n\x1a\n", 8) + "linked";
        const std::string strayImage = std::string("\x89PNG\r\n\x1a\n", 8) + "stray";
        const std::string liar = std::string("\x89PNG\r\n\x1a\n", 8) + "not what the name says";
        const std::string linked = sha256Hex(linkedImage);
        const std::string otherLink = sha256Hex("another picture");
        const fs::path archive = dir / "images.zip";
        // The images come first, as another program may write them.
        writeZip(archive,
                 {{"assets/" + linked + ".png", linkedImage},
                  {"assets/" + sha256Hex(strayImage) + ".png", strayImage},
                  {"assets/" + otherLink + ".png", liar},
                  {"n.md", note("n-img", "![](quodo://assets/" + linked.substr(0, 12) +
                                             ".png) ![](quodo://assets/" +
                                             otherLink.substr(0, 12) + ".png)")}});
        Docs to;
        EXPECT_EQ(to.import(archive.string()).added, 1u);
        EXPECT_EQ(filesBelow(to.dir / "uploads"), 1u);
        EXPECT_TRUE(fs::exists(to.dir / "uploads" / linked.substr(0, 2) / linked.substr(2, 2) /
                               (linked + ".png")));
    }
    fs::remove_all(dir);
}

// Titles, tags and space names hold no control characters, whatever the archive wrote.
TEST(NotesExchange, ControlCharactersLeaveTitlesTagsAndSpaceNames) {
    const fs::path dir = makeTempDir();
    const fs::path archive = dir / "controls.zip";
    writeZip(archive,
             {{"a.md", "---\nid: \"n-ctl-1\"\ntitle: \"Ti\\0t\\x01le\\u0085\"\ndir: \"\\0\"\n"
                       "tags: [\"ta\\x07g\", \"b\\tc\"]\n---\nbody"},
              {"b.md", "---\nid: \"n-ctl-2\"\ntitle: \"Other\"\ndir: \"Wo\\x1brk\"\n---\nbody"}});
    Docs to;
    const size_t spaces = to.spaces->spaceList().items.size();
    EXPECT_EQ(to.import(archive.string()).added, 2u);
    const NoteDetail first = to.notes->noteDetailWithDevice("n-ctl-1", std::nullopt, "test");
    EXPECT_EQ(first.title, "Title");
    std::vector<std::string> tags = first.tags;
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<std::string>{"b c", "tag"}));
    EXPECT_FALSE(first.spaceId); // a name of one NUL is no name: the inbox
    const NoteDetail second = to.notes->noteDetailWithDevice("n-ctl-2", std::nullopt, "test");
    ASSERT_EQ(to.spaces->spaceList().items.size(), spaces + 1);
    EXPECT_EQ(second.spaceName, "Work");
    fs::remove_all(dir);
}

// A kill in the middle of an import leaves a record in the store; the next start takes back
// what the import wrote, so importing again adds each note once.
TEST(NotesExchange, AnImportCutByAKillIsTakenBackAtTheNextStart) {
    const fs::path dir = makeTempDir();
    const fs::path archive = dir / "many.zip";
    writeNumberedNotes(archive, "n-cut-", 300);
    const fs::path copy = dir / "after-kill";
    size_t landed = 0;
    {
        Docs to;
        to.create("# there before");
        NotesExchange exchange(*to.library);
        NotesExchange::Limits limits;
        limits.batchTime = std::chrono::milliseconds(0);
        int batches = 0;
        // The store as a kill after the tenth transaction leaves it.
        limits.afterBatch = [&] {
            if (++batches != 10)
                return;
            fs::create_directories(copy / "data");
            // The log first: a checkpoint meanwhile only moves what it holds into the file.
            for (const char* name : {"core.sqlite3-wal", "core.sqlite3"})
                if (fs::exists(to.dir / "data" / name))
                    fs::copy_file(to.dir / "data" / name, copy / "data" / name);
            landed = size_t(library_fixture::scalar(to.library->store().db(),
                                                    "SELECT COUNT(*) FROM notes"));
        };
        exchange.setLimits(limits);
        EXPECT_EQ(exchange.importNotes(to.dir.string(), archive.string(), {}).added, 300u);
    }
    ASSERT_GT(landed, 1u);
    {
        // The start opens the store; the application then asks whether to tell the user.
        corelib::Core core = corelib::assembleCore({});
        core.services->system->initLibrary(copy.string());
        EXPECT_EQ(core.services->system->takenBackImportNotes(), landed - 1);
        EXPECT_EQ(core.services->system->takenBackImportNotes(), 0u) << "told once";
        core.library->close();
    }
    auto library = std::make_shared<corelib::Library>(copy);
    EXPECT_EQ(library_fixture::scalar(library->store().db(), "SELECT COUNT(*) FROM notes"), 1);
    EXPECT_EQ(NotesExchange(*library).takeBackCutImport(), 0u);
    // Importing again lands every note once, and an import that ended leaves no record.
    EXPECT_EQ(NotesExchange(*library).importNotes(copy.string(), archive.string(), {}).added,
              300u);
    EXPECT_EQ(library_fixture::scalar(library->store().db(), "SELECT COUNT(*) FROM notes"), 301);
    EXPECT_EQ(NotesExchange(*library).takeBackCutImport(), 0u);
    EXPECT_EQ(library_fixture::scalar(library->store().db(), "SELECT COUNT(*) FROM notes"), 301);
    library.reset();
    fs::remove_all(dir);
}

// An import that fills the disk part-way is taken back at once, and one cut by a kill on a disk
// that is still full is taken back at the next start: the room the import held is what the
// take-back writes with.
TEST(NotesExchange, AnImportThatFillsTheDiskIsTakenBackOnTheFullDisk) {
    const fs::path dir = makeTempDir();
    const fs::path archive = dir / "many.zip";
    writeNumberedNotes(archive, "n-full-", 1500, 400);
    const auto reserves = [](const fs::path& data) {
        size_t count = 0;
        for (const auto& file : fs::directory_iterator(data))
            count += file.path().filename().string().rfind("import-reserve", 0) == 0;
        return count;
    };
    const auto count = [](corelib::Library& library) {
        return library_fixture::scalar(library.store().db(), "SELECT COUNT(*) FROM notes");
    };
    NotesExchange::Limits limits;
    limits.batchTime = std::chrono::milliseconds(0);
    limits.freeBytes = [](const fs::path&) { return UINT64_MAX >> 2; }; // the estimate passes
    limits.takeBackReserveBytes = 4 << 20;
    const fs::path copy = dir / "after-kill";
    size_t landed = 0;
    {
        SCOPED_TRACE("filled while it runs");
        const fs::path docs = dir / "docs";
        fs::create_directories(docs);
        SmallDisk disk(docs);
        auto library = std::make_shared<corelib::Library>(docs);
        NotesModule(accessTo(library)).noteCreate("", "# there before", std::nullopt, {}, "{}", "test");
        NotesExchange exchange(*library);
        exchange.setLimits(limits);
        disk.leaveFree(limits.takeBackReserveBytes + (256 << 10));
        try {
            exchange.importNotes(docs.string(), archive.string(), {});
            ADD_FAILURE() << "the import fit";
        } catch (const CallError& e) {
            EXPECT_THAT(e.what(), HasSubstr("full"));
        }
        EXPECT_GT(disk.refusedWrites(), 0);
        EXPECT_EQ(count(*library), 1);
        EXPECT_EQ(reserves(docs / "data"), 0u);
        disk.leaveFree(0);
        EXPECT_EQ(exchange.takeBackCutImport(), 0u) << "no record left behind";

        // Cut by a kill while the disk is full: the store as it is after the tenth transaction.
        disk.unlimited();
        int batches = 0;
        limits.afterBatch = [&] {
            if (++batches != 10)
                return;
            fs::create_directories(copy / "data");
            for (const auto& file : fs::directory_iterator(docs / "data"))
                if (file.path().extension() != ".sqlite3-shm" && file.is_regular_file())
                    fs::copy_file(file.path(), copy / "data" / file.path().filename());
            landed = size_t(count(*library));
        };
        exchange.setLimits(limits);
        EXPECT_EQ(exchange.importNotes(docs.string(), archive.string(), {}).added, 1500u);
        library.reset();
    }
    ASSERT_GT(landed, 1u);
    {
        SCOPED_TRACE("the next start on the full disk");
        SmallDisk disk(copy);
        EXPECT_EQ(reserves(copy / "data"), 1u);
        disk.leaveFree(0);
        auto library = std::make_shared<corelib::Library>(copy);
        EXPECT_EQ(NotesExchange(*library).takeBackCutImport(), landed - 1);
        EXPECT_EQ(count(*library), 1);
        EXPECT_EQ(reserves(copy / "data"), 0u);
        library.reset();
    }
    fs::remove_all(dir);
}

// The index of an import's notes is written without merging its segments as it goes. However
// the fill ends (whole, or cut by a kill and finished at the next start) the index merges again
// as every other write makes it, and finds every note.
TEST(NotesExchange, AnImportsIndexFillLeavesTheIndexMergingAsBefore) {
    const fs::path dir = makeTempDir();
    std::vector<Entry> entries;
    for (int i = 0; i < 30; ++i)
        entries.push_back({"n" + std::to_string(i) + ".md",
                           note("n-fill-" + std::to_string(i),
                                "walrus " + std::to_string(i) + " unique" + std::to_string(i))});
    writeZip(dir / "fill.zip", entries);
    // FTS5's merge settings as "automerge crisismerge", its defaults when not set.
    const auto merging = [](sqlite3* db) {
        return std::to_string(library_fixture::scalar(
                   db, "SELECT COALESCE((SELECT v FROM notes_fts_config WHERE k = 'automerge'), 4)")) +
               " " +
               std::to_string(library_fixture::scalar(
                   db,
                   "SELECT COALESCE((SELECT v FROM notes_fts_config WHERE k = 'crisismerge'), 16)"));
    };
    Docs to;
    to.create("walrus there before");
    ASSERT_EQ(to.import((dir / "fill.zip").string()).added, 30u);
    sqlite3* db = to.library->store().db();
    EXPECT_EQ(merging(db), "4 16") << "an import that ended";
    const auto found = [&](const std::string& word) {
        return to.notes->noteSearch(std::string("all"), std::nullopt, std::nullopt, std::nullopt,
                                    word).items.size();
    };
    EXPECT_EQ(found("walrus"), 31u);

    // What a kill during the fill leaves: merging off, the fill's mark before the first note.
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO notes_fts(notes_fts) VALUES('delete-all');"
                           "INSERT INTO notes_fts(notes_fts, rank) VALUES('automerge', 0);"
                           "INSERT INTO notes_fts(notes_fts, rank) VALUES('crisismerge', 32);"
                           "INSERT OR REPLACE INTO core_meta(key, value) "
                           "VALUES('search_rebuild_indexed_through', '0');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    to.notes.reset();
    to.spaces.reset();
    to.library.reset();
    to.library = std::make_shared<corelib::Library>(to.dir, [&to] { return to.clockMs; });
    to.notes = std::make_unique<NotesModule>(accessTo(to.library));
    to.spaces = std::make_unique<SpacesModule>(accessTo(to.library));
    for (int k = 0; k < 6000 && to.notes->searchIndexRebuildInProgress(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(to.notes->searchIndexRebuildInProgress());
    EXPECT_EQ(merging(to.library->store().db()), "4 16") << "the fill finished at the next start";
    EXPECT_EQ(found("walrus"), 31u);
    EXPECT_EQ(found("unique17"), 1u);
    fs::remove_all(dir);
}

// The segments an import's index fill leaves unmerged are merged afterwards in the background,
// in short steps, until FTS5 finds nothing more to merge. A quit stops the merge and the next
// start finishes it; a save meanwhile waits for one step; every note is still found.
TEST(NotesExchange, TheSegmentsAnImportLeavesAreMergedInTheBackground) {
    const fs::path dir = makeTempDir();
    constexpr int kNotes = 300;
    std::vector<Entry> entries;
    uint32_t state = 7;
    for (int i = 0; i < kNotes; ++i) {
        // Enough text that the fill writes it in several chunks, hence several segments.
        std::string body = "walrus unique" + std::to_string(i) + "\n";
        while (body.size() < 60000) {
            state = state * 1664525u + 1013904223u;
            for (uint32_t v = state >> 16; v > 0; v /= 26)
                body += char('a' + v % 26);
            body += ' ';
        }
        entries.push_back(
            {"n" + std::to_string(i) + ".md", note("n-merge-" + std::to_string(i), body)});
    }
    writeZip(dir / "merge.zip", entries);
    entries.clear();
    const auto marked = [](sqlite3* db, const char* key) {
        return library_fixture::scalar(
            db, std::string("SELECT COUNT(*) FROM core_meta WHERE key = '") + key + "'");
    };
    const auto pending = [&](sqlite3* db) { return marked(db, corelib::kSearchMergeMetaKey); };

    Docs to;
    to.create("walrus there before");
    // Quit as the import's index ends, before the merge after it could run: the fill's last
    // chunk is the first to take a mark out of core_meta once the index is being written.
    struct Quit {
        corelib::SearchIndex& index;
        bool indexing = false;
    } quit{to.library->searchIndex()};
    sqlite3_update_hook(
        to.library->store().db(),
        [](void* self, int op, const char*, const char* table, sqlite3_int64) {
            auto& q = *static_cast<Quit*>(self);
            const std::string_view name(table);
            if (name.starts_with("notes_fts") || name == "note_search_blocks")
                q.indexing = true;
            else if (q.indexing && op == SQLITE_DELETE && name == "core_meta")
                q.index.stop();
        },
        &quit);
    ASSERT_EQ(to.import((dir / "merge.zip").string()).added, uint32_t(kNotes));
    sqlite3_update_hook(to.library->store().db(), nullptr, nullptr);
    ASSERT_TRUE(quit.indexing);
    const auto quitting = std::chrono::steady_clock::now();
    to.library->searchIndex().stop();
    to.notes.reset();
    to.spaces.reset();
    to.library.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, std::chrono::seconds(2));
    {
        corelib::Store store;
        store.open(to.dir);
        ASSERT_EQ(marked(store.db(), corelib::kSearchRebuildMetaKey), 0)
            << "the index was stopped before its end";
        // How many segments the fill leaves at each level depends on how its chunks fell; on a
        // busy machine its own merges can leave no level with enough to merge.
        if (pending(store.db()) == 0) {
            fs::remove_all(dir);
            GTEST_SKIP() << "the fill left nothing to merge";
        }
    }

    // The next start goes on with the merge; saves meanwhile each wait for one short step, and
    // the steps they had taken back get done once they stop.
    to.library = std::make_shared<corelib::Library>(to.dir, [&to] { return to.clockMs; });
    to.notes = std::make_unique<NotesModule>(accessTo(to.library));
    to.spaces = std::make_unique<SpacesModule>(accessTo(to.library));
    sqlite3* db = to.library->store().db();
    const auto pragma = [db](const char* name) {
        return library_fixture::scalar(db, std::string("PRAGMA ") + name);
    };
    int64_t cacheSize = 0;
    {
        // Between the merge's steps.
        std::lock_guard lock(to.library->access().writeMutex());
        cacheSize = pragma("cache_size");
    }
    // Whether a save landed after the merge's last step (which takes the mark out): with the
    // merge over, a save merges as FTS5 does, a little at each, and may leave a merge of its
    // own begun. The writer's changes come one transaction at a time, under the write lock.
    struct Order {
        std::atomic<int64_t> changes{0}, ended{-1}, lastSave{-1};
    } order;
    sqlite3_update_hook(
        db,
        [](void* self, int op, const char*, const char* table, sqlite3_int64) {
            auto& o = *static_cast<Order*>(self);
            const int64_t at = ++o.changes;
            const std::string_view name(table);
            if (op == SQLITE_DELETE && name == "core_meta")
                o.ended = at;
            else if (op == SQLITE_INSERT && name == "notes")
                o.lastSave = at;
        },
        &order);
    auto longest = std::chrono::steady_clock::duration::zero();
    // Only while the merge runs; one may still land just after its end (above).
    int saved = 0;
    while (saved < 20) {
        const auto asked = std::chrono::steady_clock::now();
        to.create("walrus saved meanwhile");
        longest = std::max(longest, std::chrono::steady_clock::now() - asked);
        ++saved;
        if (!to.library->searchIndex().merging())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(saved, 1) << "the first save waited for the whole merge";
    EXPECT_LT(longest, std::chrono::milliseconds(1500));
    for (int k = 0; k < 6000 && to.library->searchIndex().merging(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(to.library->searchIndex().merging());
    sqlite3_update_hook(db, nullptr, nullptr);
    // Its steps ran with a small page cache of their own, taken back or not.
    EXPECT_EQ(pragma("cache_size"), cacheSize);

    EXPECT_EQ(pending(db), 0);
    ASSERT_GE(order.ended.load(), 0) << "the merge ended before the saves began";
    // FTS5 finds nothing more to merge: the command then counts as its own one change only.
    if (order.lastSave.load() < order.ended.load()) {
        const int64_t before = sqlite3_total_changes64(db);
        ASSERT_EQ(sqlite3_exec(db, "INSERT INTO notes_fts(notes_fts, rank) VALUES('merge', 16)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_LT(sqlite3_total_changes64(db) - before, 2) << "segments left unmerged";
    }
    EXPECT_EQ(library_fixture::scalar(
                  db, "SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH 'walrus'"),
              kNotes + 1 + saved);
    for (const int i : {0, kNotes / 2, kNotes - 1})
        EXPECT_EQ(to.notes->noteSearch(std::string("all"), std::nullopt, std::nullopt,
                                       std::nullopt, "unique" + std::to_string(i))
                      .items.size(),
                  1u)
            << i;
    fs::remove_all(dir);
}

namespace {

// Rows of the tables the store keeps from the others (the links' copies of their notes' sort
// columns, the counts per tag and per space) that disagree with what they are made from, and
// links to rows that are gone.
int64_t derivedRowsOutOfStep(sqlite3* db) {
    const auto count = [db](const char* sql) { return library_fixture::scalar(db, sql); };
    return count("SELECT COUNT(*) FROM note_tags t JOIN notes n ON n.seq = t.note_seq "
                 "WHERE t.space_id IS NOT n.space_id OR t.pinned <> n.pinned "
                 "OR t.updated_ms <> n.updated_ms OR t.deleted_ms IS NOT n.deleted_ms") +
           count("SELECT COUNT(*) FROM (SELECT tag_id, COALESCE(space_id, '') AS k, "
                 "deleted_ms IS NOT NULL AS tr, COUNT(*) AS n FROM note_tags GROUP BY 1, 2, 3) x "
                 "LEFT JOIN tag_counts c ON c.tag_id = x.tag_id AND c.space_key = x.k "
                 "AND c.in_trash = x.tr WHERE c.n IS NOT x.n") +
           count("SELECT COUNT(*) FROM tag_counts c WHERE c.n > 0 AND NOT EXISTS (SELECT 1 "
                 "FROM note_tags t WHERE t.tag_id = c.tag_id "
                 "AND COALESCE(t.space_id, '') = c.space_key "
                 "AND (t.deleted_ms IS NOT NULL) = c.in_trash)") +
           count("SELECT COUNT(*) FROM (SELECT COALESCE(space_id, '') AS k, COUNT(*) AS n "
                 "FROM notes WHERE deleted_ms IS NULL GROUP BY 1) x "
                 "LEFT JOIN space_counts c ON c.space_key = x.k WHERE c.n IS NOT x.n") +
           count("SELECT COUNT(*) FROM note_tags WHERE tag_id NOT IN (SELECT id FROM tags)") +
           count("SELECT COUNT(*) FROM notes WHERE space_id IS NOT NULL "
                 "AND space_id NOT IN (SELECT id FROM spaces)");
}

} // namespace

// Spaces, tags, properties and images land as the archive gives them, and the counts the store
// keeps agree with the notes, whether the import writes in one transaction or in many, and when
// between two the user removes the only note carrying a tag and a space the import fills: the
// next transaction makes both again.
TEST(NotesExchange, NotesLandWithTheirSpacesTagsAndCountsWhateverHappensBetweenTransactions) {
    const fs::path dir = makeTempDir();
    const std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'k');
    const std::string digest = sha256Hex(image);
    const std::string link = "quodo://assets/" + digest.substr(0, 12) + ".png";
    constexpr int kNotes = 40;
    const auto spaceOf = [](int i) { return i % 3 == 0 ? "Alpha" : i % 3 == 1 ? "" : "Beta"; };
    const auto tagsOf = [](int i) {
        std::vector<std::string> tags{"shared/deep/" + std::to_string(i % 4)};
        if (i % 5 == 0)
            tags.push_back("gone");
        tags.push_back("shared");
        return tags;
    };
    std::vector<Entry> entries{{"assets/" + digest + ".png", image}};
    for (int i = 0; i < kNotes; ++i) {
        std::string block = "---\nid: \"n-" + std::to_string(i) + "\"\ntitle: \"Title " +
                            std::to_string(i) + "\"\ndir: \"" + spaceOf(i) + "\"\ntags: [";
        const auto tags = tagsOf(i);
        for (size_t k = 0; k < tags.size(); ++k)
            block += (k ? ", \"" : "\"") + tags[k] + "\"";
        block += "]\nupdated_at: \"2023-05-0" + std::to_string(1 + i % 9) +
                 "T10:00:00.000Z\"\nmeta: \"{\\\"n\\\":" + std::to_string(i) + "}\"\n---\n";
        const std::string body =
            "Body " + std::to_string(i) + (i == 7 ? "\n\n![](" + link + ")\n" : std::string());
        entries.push_back({"folder/n" + std::to_string(i) + ".md", block + body});
    }
    writeZip(dir / "kinds.zip", entries);

    for (const bool manyTransactions : {false, true}) {
        SCOPED_TRACE(manyTransactions ? "a transaction per entry" : "one transaction");
        Docs to;
        NotesExchange exchange(*to.library);
        NotesExchange::Limits limits;
        if (manyTransactions) {
            limits.batchTime = std::chrono::milliseconds(0);
            int batches = 0;
            limits.afterBatch = [&] {
                if (++batches != 1)
                    return;
                // The first note is in: it alone carries "gone", and it sits in "Alpha".
                ASSERT_EQ(to.all().size(), 1u);
                to.notes->noteDeletePermanent({"n-0"});
                for (const auto& space : to.spaces->spaceList().items)
                    if (space.name == "Alpha")
                        to.spaces->spaceDelete(space.id);
            };
        } else {
            limits.batchTime = std::chrono::hours(1);
        }
        exchange.setLimits(limits);
        ImportNotesOptions options;
        options.tagPathRoot = "Imported";
        options.appendTags = std::vector<std::string>{"batch/one"};
        const ImportNotesResult result =
            exchange.importNotes(to.dir.string(), (dir / "kinds.zip").string(), options);
        EXPECT_EQ(result.added, uint32_t(kNotes));
        EXPECT_EQ(result.skipped, 0u);

        const auto all = to.all();
        ASSERT_EQ(all.size(), size_t(manyTransactions ? kNotes - 1 : kNotes));
        for (int i = manyTransactions ? 1 : 0; i < kNotes; ++i) {
            SCOPED_TRACE(i);
            const std::string id = "n-" + std::to_string(i);
            ASSERT_TRUE(all.count(id));
            const NoteDetail& note = all.at(id);
            EXPECT_EQ(note.title, "Title " + std::to_string(i));
            EXPECT_EQ(note.spaceName.value_or(""), spaceOf(i));
            std::vector<std::string> tags = tagsOf(i);
            tags.push_back("Imported/folder");
            tags.push_back("batch/one");
            EXPECT_EQ(note.tags, tags);
            EXPECT_EQ(note.metaJson, "{\"n\":" + std::to_string(i) + "}");
            EXPECT_EQ(note.updatedAt, "2023-05-0" + std::to_string(1 + i % 9) + "T10:00:00.000Z");
        }
        size_t alphas = 0;
        for (const auto& space : to.spaces->spaceList().items)
            alphas += space.name == "Alpha";
        EXPECT_EQ(alphas, 1u);
        sqlite3* db = to.library->store().db();
        EXPECT_EQ(derivedRowsOutOfStep(db), 0);
        EXPECT_EQ(library_fixture::scalar(db, "SELECT COUNT(*) FROM tags WHERE full_path = 'gone'"),
                  1);
        EXPECT_TRUE(fs::exists(to.dir / "uploads" / digest.substr(0, 2) / digest.substr(2, 2) /
                               (digest + ".png")));
        const auto found = to.notes->noteSearch(std::string("all"), std::nullopt, std::nullopt,
                                                std::nullopt, std::string("body"));
        EXPECT_EQ(found.items.size(), all.size());
    }
    fs::remove_all(dir);
}
