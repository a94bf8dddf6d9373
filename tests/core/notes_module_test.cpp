/*
 * Tests a notes library from end to end: notes are created, saved, tagged, trashed, listed and
 * searched through the module object, and the results are checked both through its answers and
 * with SQL on the SQLite tables underneath. Apart from the two crash tests, the tests run on an
 * open library from the shared fixture, which they may close and reopen over the same directory to
 * play a restart. Migration tests swap that directory for a store written at an older schema
 * version, and index tests edit the closed store directly to leave a rebuild half done. The crash
 * tests fork a child that writes until it is killed, after which the parent examines what is on
 * disk.
 */
#include "library_fixture.h"

#include "notes/notes_schema.h"
#include "notes/notes_store.h"
#include "notes/search_store.h"
#include "store/sqlite_connection.h"
#include "store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using corelib::CallError;
using corelib::NoteItem;
using corelib::NotesModule;
using corelib::Store;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace library_fixture;

namespace {

// Takes its argument by value, so a search result can be passed straight in and the caller's own
// list keeps its order. Used where a case checks which notes are found, not how they are ranked.
std::vector<std::string> sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

class NotesModuleTest : public LibraryTest {};

// A long body: a title line, then numbered lines of words, `lines` of them.
std::string longBody(const std::string& title, int lines) {
    // Numbering the lines makes each one differ from the others, so a block of the body cannot
    // match another block just by repeating the same words.
    std::string body = title + "\n";
    for (int k = 0; k < lines; ++k)
        body += "line " + std::to_string(k) + " of the long note, with words to fill it out\n";
    return body;
}

// The text of every kept version of a note by history id, as the store gives it back.
std::map<std::string, std::string> versionTexts(corelib::Library& library,
                                                const std::string& noteId) {
    // Both steps run inside one read call on the same connection: the raw rows are collected
    // first, then each is turned into its full text.
    return library.access().read([&](corelib::SqliteConnection& c) {
        std::vector<std::pair<std::string, std::string>> rows;
        {
            // The extra scope ends the statement before versionText is called on the same
            // connection. The rows are copied out for that reason instead of being converted while
            // stepping.
            auto stmt = c.prepare("SELECT v.history_id, v.content FROM note_versions v "
                                  "JOIN notes n ON n.seq = v.note_seq WHERE n.id = ?1");
            stmt.bind(1, std::string_view(noteId));
            while (stmt.step())
                rows.emplace_back(stmt.text(0), stmt.text(1));
        }
        std::map<std::string, std::string> out;
        corelib::NotesStore store(c);
        // A version's text may lie whole in its content column or in shared blocks, so versionText
        // gets the history id as well as the stored content. The reference is not const so that
        // the content can be moved out of the row.
        for (auto& [historyId, content] : rows)
            out[historyId] = store.versionText(historyId, std::move(content));
        return out;
    });
}

TEST_F(NotesModuleTest, CreateUpdateAndDetailKeepEveryVersion) {
    const auto created = notes->noteCreate("", "# Plan\nBuy <milk> & eggs\nmore", std::nullopt,
                                           {"home/shopping", "todo"}, R"({"a":1})", "laptop");
    // The title expected is the plain line under the heading, not the heading itself. The summary
    // is made of what is left over, with the heading mark dropped: "Plan" and "more" become "Plan
    // more".
    EXPECT_EQ(created.title, "Buy <milk> & eggs");
    EXPECT_EQ(created.summary, "Plan more");
    EXPECT_FALSE(created.historyId.empty());
    EXPECT_FALSE(created.createdAt.empty());

    auto detail = notes->noteDetailWithDevice(created.id, true, "laptop");
    EXPECT_EQ(detail.title, created.title);
    EXPECT_EQ(detail.content, "# Plan\nBuy <milk> & eggs\nmore");
    EXPECT_EQ(detail.createdAt, created.createdAt);
    // Until the first save the two times are equal; the loop below checks that a save moves
    // updatedAt and leaves them different.
    EXPECT_EQ(detail.updatedAt, created.createdAt);
    EXPECT_EQ(detail.historyId, created.historyId);
    EXPECT_FALSE(detail.branch.has_value());
    EXPECT_FALSE(detail.spaceId.has_value());
    EXPECT_FALSE(detail.deletedAt.has_value());
    EXPECT_THAT(detail.tags, ElementsAre("home/shopping", "todo"));
    EXPECT_EQ(detail.metaJson, R"({"a":1})");

    // Starts with the id from the creation, so a save that handed out that same id again would be
    // caught too.
    std::set<std::string> historyIds{created.historyId};
    for (int round = 0; round < 3; ++round) {
        const auto saved = update(created.id, "Version " + std::to_string(round) + "\nbody");
        EXPECT_EQ(saved.title, "Version " + std::to_string(round));
        EXPECT_EQ(saved.summary, "body");
        EXPECT_FALSE(saved.historyId.empty());
        // insert reports false in its second member when the id was already in the set, which
        // turns the set into a check for repeats.
        EXPECT_TRUE(historyIds.insert(saved.historyId).second) << "history ids repeat";
        detail = notes->noteDetailWithDevice(created.id, true, "laptop");
        EXPECT_EQ(detail.historyId, saved.historyId);
        EXPECT_EQ(detail.updatedAt, saved.updatedAt);
        EXPECT_NE(detail.updatedAt, detail.createdAt);
        // The update names no tags and the note ends up with none: a save replaces the whole tag
        // list and does not merge into it. Callers that want to keep tags must pass them again.
        EXPECT_TRUE(detail.tags.empty());
    }
    // The three replaced versions are kept whole, the first one with its text and tags.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM note_versions"), 3);
    // The \n in the C++ literal is a real line break inside the SQL text, so this compares with
    // the stored body as it is. It also fixes how a version keeps its tags: one string, one tag
    // per line.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM note_versions WHERE content = '# Plan\nBuy <milk> & "
                     "eggs\nmore' AND tags = 'home/shopping\ntodo' AND history_id = '" +
                         created.historyId + "'"),
              1);
    // Tags no note carries any more are gone.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM tags"), 0);
}

// A save names the history id it was based on. If the note has moved on since then, the save is
// still accepted, but it gets a branch name to show that it did not follow the current version.
TEST_F(NotesModuleTest, ASaveFromAnOlderVersionForksABranchAndLosesNothing) {
    const auto id = create("first");
    const auto base = notes->noteDetailWithDevice(id, true, "a");
    const auto a = notes->noteUpdate(id, "", "edit on a", {}, {}, "{}", "a", base.historyId,
                                     base.branch, std::nullopt);
    // Here the base is still the current version, so the save simply follows it and no branch is
    // made.
    EXPECT_FALSE(a.branch.has_value());
    // A second editor still holds the first version.
    const auto b = notes->noteUpdate(id, "", "edit on b", {}, {}, "{}", "b", base.historyId,
                                     base.branch, std::nullopt);
    // ASSERT and not EXPECT, because the next line dereferences the optional and must not run when
    // it is empty.
    ASSERT_TRUE(b.branch.has_value());
    EXPECT_FALSE(b.branch->empty());
    const auto detail = notes->noteDetailWithDevice(id, true, "a");
    // The later save becomes the note's text even though it came from an older base. The text it
    // displaced, "edit on a", must then be found among the versions, next to "first".
    EXPECT_EQ(detail.content, "edit on b");
    EXPECT_EQ(detail.branch, b.branch);
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM note_versions WHERE content = 'edit on a'"),
              1);
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM note_versions WHERE content = 'first'"), 1);
}

// A save of a long note keeps the version it replaces, whole when read back, while the store
// only takes the parts of it that the versions before did not already hold.
TEST_F(NotesModuleTest, ALongNoteKeepsEveryVersionWhileStoringOnlyWhatChanged) {
    // With these 6000 lines the body comes to 322,895 bytes: 5 for the title line, 300,000 for the
    // fixed words and 22,890 for the digits of the line numbers.
    const std::string first = longBody("Long", 6000); // about 360 KB
    ASSERT_GE(first.size(), size_t(300 * 1024));
    const auto id = create(first);
    // Overwrites as many bytes as it inserts, so the length stays the same and the text after the
    // edit does not shift. The text is taken by value, which leaves the list's earlier entry
    // untouched.
    const auto edited = [](std::string text, size_t at, const std::string& with) {
        return text.replace(at, with.size(), with);
    };
    // Edits at the end, in the middle and at the start, one that cuts a long stretch out, and
    // one that makes the body short.
    std::vector<std::string> texts{first};
    texts.push_back(first + "typed at the end\n");
    texts.push_back(edited(texts.back(), texts.back().size() / 2, "MIDDLE"));
    texts.push_back(edited(texts.back(), 0, "Head"));
    // Keeps the first 1000 bytes and everything from byte 200,000 on, so 199,000 bytes vanish from
    // the middle and the rest moves forward. Blocks cut at fixed offsets would no longer line up
    // after this edit.
    texts.push_back(texts.back().substr(0, 1000) + texts.back().substr(200000));
    texts.push_back("Short now\nbody");
    std::map<std::string, std::string> expected;
    for (size_t k = 1; k < texts.size(); ++k) {
        // The history id must be read before the update: it belongs to the text about to be
        // replaced, and the store files that text under it. Reading it afterwards would pair the
        // id of the new text with the old one.
        expected[notes->noteDetailWithDevice(id, true, "dev").historyId] = texts[k - 1];
        update(id, texts[k]);
    }
    const auto kept = versionTexts(*library, id);
    // Six texts mean one creation and five saves, so five versions are expected. The last text,
    // the short one, is still the note's body and is not among them.
    ASSERT_EQ(kept.size(), expected.size());
    for (const auto& [historyId, text] : expected) {
        ASSERT_TRUE(kept.count(historyId)) << historyId;
        // Compared with == inside EXPECT_TRUE so that a failure prints the history id and not two
        // texts of several hundred thousand characters.
        EXPECT_TRUE(kept.at(historyId) == text) << "version " << historyId << " differs";
    }
    // Five long versions of about 360 KB each: whole, they would take 1.8 MB.
    EXPECT_LT(scalar(db(), "SELECT SUM(length(text)) FROM note_version_blocks"),
              int64_t(first.size() * 13 / 10));
    // A long version must not be left whole in the content column as well, or the saving measured
    // above would be lost in another table.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM note_versions WHERE length(content) > 65536"), 0);

    // The note's versions and their blocks go with it.
    notes->noteDelete({id});
    // The note goes to the trash first and is then removed for good. The second call is the one
    // that has to take the versions, their layouts and their blocks along.
    notes->noteDeletePermanent({id});
    for (const char* table : {"note_versions", "note_version_layouts", "note_version_blocks"})
        EXPECT_EQ(scalar(db(), std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
}

// A store from before long versions were kept in blocks holds them whole: they read back as
// they were, and the next save of the note keeps the replaced version in blocks.
TEST_F(NotesModuleTest, LongVersionsAStoreKeptWholeStayReadable) {
    // The fixture has already opened a store in this directory, so it has to be closed before its
    // files are deleted and an older store is written in their place.
    close();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Gives the schema version reached once the step that adds the block tables has run. One less
    // is the newest schema without them, which is where the old store is created; the check that
    // it is above zero keeps that subtraction meaningful.
    const int blocksStep = Store::versionAfterStep(corelib::kVersionBlocksSql);
    ASSERT_GT(blocksStep, 0);
    const std::string older = longBody("Older", 3000);
    const std::string current = longBody("Current", 3000);
    {
        // Scoped so that the old store is closed before open() starts the library on the same
        // directory.
        Store old;
        old.openAtVersion(dir, blocksStep - 1);
        // This is the first row in an empty table, so its seq is 1. The inserts below rely on that
        // when they write 1 as note_seq.
        ASSERT_EQ(sqlite3_exec(old.db(),
                               "INSERT INTO notes(id, pinned, updated_ms, created_at, updated_at, "
                               "title, summary, history_id) VALUES('old', 0, 1000, "
                               "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', "
                               "'Current', '', 'h1');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The first element spells out the pair type because a bare brace list gives the compiler
        // nothing to deduce from; the second element then converts to it. The long texts are bound
        // as parameters, not pasted into the SQL.
        for (const auto& [sql, text] :
             {std::pair<const char*, const std::string*>{
                  "INSERT INTO note_bodies(note_seq, device, meta_json, content) "
                  "VALUES(1, '', '{}', ?1)",
                  &current},
              {"INSERT INTO note_versions(history_id, note_seq, saved_at, device, tags, title, "
               "meta_json, content) VALUES('h0', 1, '2025-12-31T00:00:00.000Z', '', '', "
               "'Older', '{}', ?1)",
               &older}}) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(old.db(), sql, -1, &stmt, nullptr);
            // SQLITE_TRANSIENT makes SQLite copy the text at once, so the binding does not depend
            // on how long the string lives.
            sqlite3_bind_text(stmt, 1, text->c_str(), int(text->size()), SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sql;
            sqlite3_finalize(stmt);
        }
        // Rows written with plain SQL bypass the module, so the search index has to be filled by
        // hand. Its rowid is the note's seq, which ties an index row to its note.
        ASSERT_EQ(sqlite3_exec(old.db(),
                               "INSERT INTO notes_fts(rowid, title, content) SELECT n.seq, "
                               "n.title, b.content FROM notes n JOIN note_bodies b "
                               "ON b.note_seq = n.seq;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    open();
    // Opening the library has to bring the old store up to the newest schema, not just to the step
    // under test.
    EXPECT_EQ(scalar(db(), "PRAGMA user_version"), Store::currentSchemaVersion());
    auto kept = versionTexts(*library, "old");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept["h0"] == older);

    // h1 is the history id given to the current text in the insert above, so this save files that
    // text as version h1. h0 was written whole before the migration and must read back the same
    // before and after the save.
    update("old", current + "more\n");
    kept = versionTexts(*library, "old");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept["h0"] == older);
    EXPECT_TRUE(kept["h1"] == current);
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM note_version_layouts WHERE history_id = 'h1'"), 1);
}

// Each entry calls the module in a different way with an id that no note has, and all must fail
// with the same message. Lambdas let calls with different parameters share one loop.
TEST_F(NotesModuleTest, EveryCallOnAMissingNoteSaysNoteNotFound) {
    // The id contains letters, which matters for the cursor case: a cursor of digits would be
    // taken as an offset and not as a note.
    const std::string missing = "n-missing";
    struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"detail", [&] { notes->noteDetailWithDevice(missing, true, "d"); }},
        {"update",
         [&] {
             notes->noteUpdate(missing, "", "x", {}, {}, "{}", "d", "h", std::nullopt,
                               std::nullopt);
         }},
        {"delete", [&] { notes->noteDelete({missing}); }},
        {"restore", [&] { notes->noteRestoreDelete({missing}); }},
        {"delete permanently", [&] { notes->noteDeletePermanent({missing}); }},
        {"pin", [&] { notes->noteMaskAsPinned(missing, true); }},
        {"keyset cursor", [&] { list(std::string("all"), std::nullopt, missing); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Caught by hand and not with EXPECT_THROW because the message has to be checked as well
        // as the type. ADD_FAILURE covers a call that returns without throwing.
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const CallError& error) {
            EXPECT_THAT(error.what(), HasSubstr("note not found"));
        }
    }
}

TEST_F(NotesModuleTest, ABatchWithAMissingNoteChangesNothing) {
    // The existing note comes first in the batch, so a delete that worked through the ids without
    // undoing its work would already have trashed it when the missing one fails.
    const auto id = create("kept");
    EXPECT_THROW(notes->noteDelete({id, "n-missing"}), CallError);
    EXPECT_THAT(idsOf(list()), ElementsAre(id));
}

// A list cursor can be either an offset such as "50" or the id of a note. An id made of digits
// alone could not be told from an offset, so every id must contain another character.
TEST_F(NotesModuleTest, NoteIdentifiersAreNeverAllDigitsAndNeverRepeat) {
    std::set<std::string> ids;
    for (int k = 0; k < 300; ++k) {
        const auto id = create("n");
        EXPECT_NE(id.find_first_not_of("0123456789"), std::string::npos) << id;
        EXPECT_TRUE(ids.insert(id).second);
    }
}

TEST_F(NotesModuleTest, ListsPinnedFirstThenNewestAndPagesBothWays) {
    // 130 notes saved in the same millisecond: only the tie-break orders them.
    clockMs = 1'700'000'000'000;
    std::vector<std::string> created;
    for (int k = 0; k < 130; ++k)
        created.push_back(notes->noteCreate("", "note " + std::to_string(k), {}, {}, "{}", "d").id);
    // Moves time on so that the save of note 7 is newer than the shared millisecond of the other
    // notes.
    clockMs += 1000;
    notes->noteMaskAsPinned(created[5], true);
    update(created[7], "updated last");

    // Note 5 leads because it is pinned, though it is not the newest. Note 7 follows as the latest
    // save, and the rest run from the last created to the first.
    std::vector<std::string> expected{created[5], created[7]};
    for (int k = 129; k >= 0; --k)
        if (k != 5 && k != 7)
            expected.push_back(created[size_t(k)]);

    // The same list is walked twice, once with the number of rows already seen as the cursor and
    // once with the id of the last row. Both have to give the same sequence.
    struct Mode {
        const char* name;
        bool keyset;
    } modes[] = {{"offset", false}, {"keyset", true}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        std::vector<std::string> seen;
        std::optional<std::string> cursor;
        // 130 notes come as pages of 50, 50 and 30. The loop does not stop at the short page but
        // asks once more, so it also checks that the cursor after the last note gives an empty
        // page.
        for (;;) {
            const auto page = list(std::string("all"), std::nullopt, cursor);
            if (page.empty())
                break;
            EXPECT_LE(page.size(), size_t(NotesModule::kPageSize));
            for (const auto& item : page)
                seen.push_back(item.id);
            // For the offset mode the cursor is the total seen so far (50, 100, 130), not the size
            // of the last page.
            cursor = mode.keyset ? page.back().id : std::to_string(seen.size());
        }
        EXPECT_EQ(seen, expected);
    }
    EXPECT_EQ(list().front().pinned, 1);
    EXPECT_EQ(list()[1].pinned, 0);
}

TEST_F(NotesModuleTest, AKeysetCursorContinuesWhereItsPageEndedAfterTheNoteMoved) {
    std::vector<std::string> created;
    for (int k = 0; k < 120; ++k)
        created.push_back(create("note " + std::to_string(k)));
    // The newest come first, so this page runs from created[119] down to created[70], and
    // created[70] is the note used as the cursor.
    const auto first = list();
    ASSERT_EQ(first.size(), 50u);
    const std::string end = first.back().id;
    // The page's last note is edited (moving it to the top), then the next page is asked for.
    update(end, "edited");
    // By its new place the edited note is first in the list, and continuing from there would
    // repeat the first page. The library has to remember where the page ended, so the next row is
    // created[69].
    const auto second = list(std::string("all"), std::nullopt, end);
    ASSERT_EQ(second.size(), 50u);
    EXPECT_EQ(second.front().id, created[69]);
    // Once nothing remembers it (the library was opened again), the note's current place is used.
    close();
    open();
    // After reopening, the edited note counts as the newest, so the row that follows it is
    // created[119].
    EXPECT_EQ(list(std::string("all"), std::nullopt, end).front().id, created[119]);
}

TEST_F(NotesModuleTest, ViewsFilterBySpaceInboxTagAndTrash) {
    const auto work = spaces->spaceCreate("Work").id;
    const auto home = spaces->spaceCreate("Home").id;
    const auto a = create("a word", work, {"proj/x"});
    const auto b = create("b word", work, {"proj"});
    const auto c = create("c word", home, {"proj/x", "other"});
    // Has no space, which puts it in the inbox, and its tag is written with a trailing slash. The
    // cases below expect it under proj/x like the notes tagged without the slash.
    const auto d = create("d word", std::nullopt, {"proj/x/"});
    // The word "inbox" given as a space is not kept as one: the note lands in the inbox with no
    // space id, as the last check of this test confirms.
    const auto e = create("e word", std::string("inbox"));
    const auto gone = create("gone word", work, {"proj/x"});
    notes->noteDelete({gone});
    // "ab" shares its first letters with "a" and is no tag below it; "a/b" is.
    const auto f = create("f word", home, {"ab"});
    const auto g = create("g word", home, {"a/b"});
    // Both the tag and one below it: listed once.
    const auto h = create("h word", home, {"a", "a/b/c"});

    // Expected ids are listed newest first, in the order the list must return them. For the tag
    // "proj", d, c and a match through proj/x and b through proj itself; the trashed note carries
    // proj/x too and must stay out.
    struct Case {
        const char* name;
        std::optional<std::string> space;
        std::optional<std::string> tag;
        std::vector<std::string> expected;
    } cases[] = {
        {"absent space is all", std::nullopt, std::nullopt, {h, g, f, e, d, c, b, a}},
        {"all", std::string("ALL"), std::nullopt, {h, g, f, e, d, c, b, a}},
        {"inbox word", std::string("Inbox"), std::nullopt, {e, d}},
        {"inbox empty text", std::string(""), std::nullopt, {e, d}},
        {"space", work, std::nullopt, {b, a}},
        {"unknown space", std::string("s-none"), std::nullopt, {}},
        {"tag exact path", std::string("all"), std::string("proj/x"), {d, c, a}},
        {"tag with trailing slash", std::string("all"), std::string("proj/x/"), {d, c, a}},
        {"parent tag with the notes below it", std::string("all"), std::string("proj"),
         {d, c, b, a}},
        {"parent tag in a space", work, std::string("proj"), {b, a}},
        {"a is no parent of ab", std::string("all"), std::string("a"), {h, g}},
        {"ab is not a", std::string("all"), std::string("ab"), {f}},
        {"a tag below", std::string("all"), std::string("a/b"), {h, g}},
        {"tag in a space", work, std::string("proj/x"), {a}},
        {"unknown tag", std::string("all"), std::string("nope"), {}},
        {"empty tag path is no filter", work, std::string(""), {b, a}},
        {"trash", std::string("trash"), std::nullopt, {gone}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared without sorting: the order is part of what the list promises.
        EXPECT_EQ(idsOf(list(c.space, c.tag)), c.expected);
        // A search of the view covers the same notes.
        EXPECT_EQ(sorted(idsOf(search("word", c.space, c.tag))), sorted(c.expected));
    }
    // Newest first, so row 0 is the note tagged "proj" and row 1 the one tagged "proj/x".
    const auto rows = list(work);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].spaceId, work);
    EXPECT_EQ(rows[0].spaceName, "Work");
    EXPECT_THAT(rows[0].tags, ElementsAre("proj"));
    EXPECT_FALSE(list(std::string("inbox"))[0].spaceId.has_value());
}

// Follows two notes through trash, restore and final removal, checking at each stage that list,
// trash, detail and search agree on where they are.
TEST_F(NotesModuleTest, TrashRestoreAndPermanentDelete) {
    const auto keep = create("keep", std::nullopt, {"t"});
    const auto a = create("alpha words", std::nullopt, {"t/sub"});
    const auto b = create("beta words");
    // The clock moves before each deletion, so the two have different deletion times and the order
    // of the trash is settled.
    clockMs += 1000;
    notes->noteDelete({a});
    clockMs += 1000;
    notes->noteDelete({b});

    EXPECT_THAT(idsOf(list()), ElementsAre(keep));
    const auto trash = notes->noteListDeleted(std::nullopt, std::nullopt).items;
    // Most recently deleted first.
    EXPECT_THAT(idsOf(trash), ElementsAre(b, a));
    ASSERT_TRUE(trash[0].deletedAt.has_value());
    // A trashed note can still be opened by id; deletedAt is what tells it from a live one.
    EXPECT_TRUE(notes->noteDetailWithDevice(a, true, "d").deletedAt.has_value());
    EXPECT_TRUE(search("alpha").empty()) << "trashed notes are not found by a search of a view";
    EXPECT_THAT(idsOf(search("alpha", std::string("trash"))), ElementsAre(a));

    notes->noteRestoreDelete({a});
    EXPECT_THAT(idsOf(list()), ElementsAre(a, keep));
    EXPECT_FALSE(notes->noteDetailWithDevice(a, true, "d").deletedAt.has_value());
    EXPECT_THAT(idsOf(search("alpha")), ElementsAre(a));

    // One of these notes is live again and the other is still in the trash. Permanent deletion
    // takes both in a single call.
    notes->noteDeletePermanent({a, b});
    EXPECT_THAT(idsOf(list()), ElementsAre(keep));
    EXPECT_TRUE(notes->noteListDeleted(std::nullopt, std::nullopt).items.empty());
    EXPECT_TRUE(search("words").empty());
    EXPECT_THROW(notes->noteDetailWithDevice(a, true, "d"), CallError);
    // Its tag went with it; the parent stays because a note carries it.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM tags"), 1);
    // No note here was saved a second time, so trashing, restoring and pinpoint lookups must not
    // have added versions of their own.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM note_versions"), 0);
}

TEST_F(NotesModuleTest, NoteCountPerSpaceWithTheInboxUnderInbox) {
    const auto work = spaces->spaceCreate("Work").id;
    const auto empty = spaces->spaceCreate("Empty").id;
    create("a", work);
    create("b", work);
    create("c");
    // Created and trashed at once: it belongs to the space but must not be counted, which leaves
    // that space at 2.
    notes->noteDelete({create("d", work)});
    const auto counts = notes->noteCount().counts;
    EXPECT_EQ(counts.at("inbox"), 1);
    EXPECT_EQ(counts.at(work), 2);
    // A space without notes is listed with a zero and not left out, so at() finds its key.
    EXPECT_EQ(counts.at(empty), 0);
    EXPECT_EQ(counts.size(), 3u);
}

TEST_F(NotesModuleTest, SearchFindsWordsAndChineseAndMarksMatches) {
    const auto work = spaces->spaceCreate("Work").id;
    const auto en =
        create("Release plan\nThe <b>quarterly</b> release & retro notes", work, {"plans"});
    // Chinese is written without spaces, so words cannot be found by splitting at blanks. The
    // cases below look for runs of characters wherever they stand.
    const auto zh = create("会议记录\n今天讨论了中文分词和搜索引擎的设计", std::nullopt, {"plans"});
    const auto mixed = create("Mixed\nSQLite数据库 performance tuning");
    const auto title = create("Quarterly goals\nnothing else here");

    // Two cases show the rule for Chinese. The pair 文分 is found although it straddles two words,
    // because the characters stand side by side in the text; 设计搜索 is not, because its two halves
    // both occur but not next to each other in that order.
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> expected; // as a set: ranking is checked below
    } cases[] = {
        {"word, any case", "RELEASE", {en}},
        {"two words are both needed", "release retro", {en}},
        {"words in any order", "retro release", {en}},
        {"two Chinese characters", "分词", {zh}},
        {"two Chinese characters across a pair", "文分", {zh}},
        {"longer Chinese phrase", "搜索引擎的设计", {zh}},
        {"Chinese in the title", "会议", {zh}},
        {"Chinese not present as a phrase", "设计搜索", {}},
        {"one Chinese character", "搜", {zh}},
        {"Latin next to Chinese", "sqlite数据", {mixed}},
        {"full-width letters", "ＳＱＬｉｔｅ", {mixed}},
        {"word in a title and a body", "quarterly", {en, title}},
        {"no such word", "zebra", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorted(idsOf(search(c.query))), sorted(c.expected)) << c.name;
    // A title match ranks above a body match.
    EXPECT_THAT(idsOf(search("quarterly")), ElementsAre(title, en));
    // Filters of the view apply.
    EXPECT_THAT(idsOf(search("quarterly", work)), ElementsAre(en));
    // The other note that matches has a space, so the inbox leaves just the one that is found by
    // its title.
    EXPECT_THAT(idsOf(search("quarterly", std::string("inbox"))), ElementsAre(title));
    EXPECT_TRUE(search("quarterly", std::string("all"), std::string("plans")).size() == 1);
    EXPECT_TRUE(search("分词", work).empty());

    const auto row = search("release")[0];
    EXPECT_EQ(row.title, "Release plan");
    // The note's own bold tags are escaped while those round the match are real markup, so a
    // caller can show this field as HTML without the note's text being taken for tags.
    EXPECT_EQ(row.summary, "The &lt;b&gt;quarterly&lt;/b&gt; <b>release</b> &amp; retro notes");
    // The plain summary standing in for a snippet is text, not markup.
    EXPECT_EQ(row.altSummary, "The <b>quarterly</b> release & retro notes");
    EXPECT_THAT(row.tags, ElementsAre("plans"));
    // The mark covers exactly the two characters asked for, not the whole run of Chinese around
    // them.
    EXPECT_EQ(search("分词")[0].summary, "今天讨论了中文<b>分词</b>和搜索引擎的设计");
    // A match only in the title leaves the summary empty; the plain summary stands in.
    const auto titleOnly = search("goals")[0];
    // "goals" occurs in the title and nowhere in the text below it, so there is no piece of the
    // body to show as a match.
    EXPECT_EQ(titleOnly.summary, "");
    EXPECT_EQ(titleOnly.altSummary, "nothing else here");
}

// Search as you type: each query word matches the beginning of a word, never its middle.
TEST_F(NotesModuleTest, QueryWordsMatchTheBeginningsOfWords) {
    // All four notes hold similar letters in different places. The last one is there to be missed:
    // "board" and "premeeting" contain the queried letters, but not at the start of a word.
    const auto meet = create("Meet the team\nagenda");
    const auto roadmap = create("Roadmap\nMeeting notes for the quarterly review");
    const auto road = create("Side road\nA meet-up by the river");
    create("Other\nboard games and premeeting chatter");

    // "meet-u" is split at the hyphen into a phrase whose last part is unfinished: "meet-up" fits,
    // while "Meet the team" does not, since no word starting with u follows there.
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> expected; // as a set
    } cases[] = {
        {"a word's beginning", "road", {roadmap, road}},
        {"another word's beginning, any case", "MEE", {meet, roadmap, road}},
        {"one letter", "r", {roadmap, road}},
        {"a half-typed second word", "meeting quar", {roadmap}},
        {"a phrase ending in a beginning", "meet-u", {road}},
        {"not the middle of a word", "oard", {}},
        {"not the end of a word", "map", {}},
        {"a beginning longer than any word", "roadmaps", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorted(idsOf(search(c.query))), sorted(c.expected)) << c.name;
    // A title hit still outranks body hits, the newer save first among equals.
    EXPECT_THAT(idsOf(search("mee")), ElementsAre(meet, road, roadmap));
    // The mark ends where the typed letters end, so the remainder of the word stands outside it.
    EXPECT_EQ(search("quar")[0].summary,
              "Meeting notes for the <b>quar</b>terly review");
}

// Stores before this version kept summaries escaped for HTML and with table pipes and single
// underscores; opening one makes every summary again, as plain text, from the note's text.
TEST_F(NotesModuleTest, AStoreOfThePreviousVersionGetsPlainSummaries) {
    close();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The old store is built at the version just before this step, so that opening the library has
    // to run it.
    const int step = Store::versionAfterStep(corelib::plainSummariesMigration());
    ASSERT_GT(step, 0);
    {
        Store old;
        old.openAtVersion(dir, step - 1);
        ASSERT_EQ(sqlite3_exec(old.db(),
                               "INSERT INTO notes(id, pinned, updated_ms, created_at, updated_at, "
                               "title, summary, history_id) VALUES('old', 0, 1000, "
                               "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', "
                               "'Menu', 'print(&#39;hi&#39;) | Item | Count |', 'h0');"
                               "INSERT INTO note_bodies(note_seq, device, meta_json, content) "
                               "VALUES(1, '', '{}', 'Menu' || char(10) || 'print(''hi'') & _go_' "
                               "|| char(10) || '| Item | Count |' || char(10) || '|---|---|');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    open();
    EXPECT_EQ(scalar(db(), "PRAGMA user_version"), Store::currentSchemaVersion());
    const auto rows = list();
    ASSERT_EQ(rows.size(), 1u);
    // The stored summary had no "go" in it, so the expected text cannot come from unescaping the
    // old value; it has to be made from the body. The underscores, the pipes and the row of dashes
    // are gone, while the ampersand and the quotes stay plain.
    EXPECT_EQ(rows[0].summary, "print('hi') & go Item Count");
}

// A store written before the prefix step has a search index by row without prefix indexes;
// opening it makes the index anew in the background and loses no note from searches.
TEST_F(NotesModuleTest, AStoreOfThePreviousVersionGainsThePrefixIndex) {
    close();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The old store stops one version short of the step that adds prefix indexes, so its search
    // table is still made without them.
    const int prefixStep = Store::versionAfterStep(corelib::searchPrefixIndexMigration());
    ASSERT_GT(prefixStep, 0);
    std::vector<std::string> ids;
    // The same ids the SQL below builds, in the same order. 620 notes make the walk over pages at
    // the end cross a dozen full pages and finish on a short one.
    for (int k = 0; k < 620; ++k)
        ids.push_back("note-" + std::to_string(k));
    {
        Store old;
        old.openAtVersion(dir, prefixStep - 1);
        // updated_ms rises with the number, so note-619 is the newest. Each body repeats its title
        // and adds a word of its own, milestone0 to milestone619, by which a single note can be
        // found.
        ASSERT_EQ(sqlite3_exec(old.db(),
                               "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k "
                               "WHERE n < 619) "
                               "INSERT INTO notes(id, pinned, updated_ms, created_at, updated_at, "
                               "title, summary, history_id) SELECT 'note-' || n, 0, 1000 + n, "
                               "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', "
                               "'Roadmap ' || n, 'milestone' || n, 'h' || n FROM k;"
                               "INSERT INTO note_bodies(note_seq, device, meta_json, content) "
                               "SELECT seq, '', '', title || char(10) || summary FROM notes;"
                               "INSERT INTO notes_fts(rowid, title, content) SELECT n.seq, "
                               "n.title, b.content FROM notes n JOIN note_bodies b "
                               "ON b.note_seq = n.seq;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    open();
    // The index is rebuilt in the background after opening, so the test polls for it. 2000 rounds
    // of 5 ms allow at least ten seconds before the check below gives up.
    for (int k = 0; k < 2000 && notes->searchIndexRebuildInProgress(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(notes->searchIndexRebuildInProgress());
    EXPECT_EQ(scalar(db(), "PRAGMA user_version"), corelib::Store::currentSchemaVersion());
    // The table's own definition is read from sqlite_master. The doubled quotes stand for single
    // ones in SQL, so the pattern looks for prefix='1 2 3'.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'notes_fts' AND "
                           "sql LIKE '%prefix=''1 2 3''%'"),
              1);
    // The rebuild keeps its progress under keys that begin with "search"; once it is complete none
    // may remain, or a later start would take up the work again.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM core_meta WHERE key LIKE 'search%'"), 0);
    // Every note is in the new index, found by the beginnings of its words.
    EXPECT_THAT(idsOf(search("milestone619")), ElementsAre(ids[619]));
    // Queries match beginnings, yet this finds one note: no other number starts with 0. A query
    // for milestone1 would also match milestone10 and many more.
    EXPECT_THAT(idsOf(search("milestone0")), ElementsAre(ids[0]));
    // Equal matches, newest save first.
    std::vector<std::string> found;
    // Starts at offset 0 and ends at the first page that is not full. 620 matches give twelve
    // pages of 50 and a last one of 20.
    for (std::optional<std::string> cursor = std::string("0");;) {
        const auto page = idsOf(search("roa", std::string("all"), std::nullopt, cursor));
        found.insert(found.end(), page.begin(), page.end());
        if (page.size() < size_t(NotesModule::kPageSize))
            break;
        cursor = std::to_string(found.size());
    }
    EXPECT_EQ(found, std::vector<std::string>(ids.rbegin(), ids.rend()));
}

// What the user types is text, even where it looks like a query for SQLite's full-text search.
// Operators, column filters, unclosed quotes and brackets must neither fail nor act as syntax.
TEST_F(NotesModuleTest, QueriesAreNeverReadAsQuerySyntax) {
    const auto a = create("Rock AND roll \"quoted\" text: near(me) col:value *star*");
    // Mixes operator words, lone quotes and brackets, a column filter on a column that really
    // exists, SQL, a control character, letters outside the basic plane, and input that holds no
    // word at all.
    const char* queries[] = {"\"",
                             "'",
                             "*",
                             "AND",
                             "NEAR(",
                             "OR",
                             "NOT",
                             "\"quoted",
                             "a\"b",
                             "(",
                             ")",
                             "-",
                             "^",
                             "title:x",
                             "col:value",
                             "NEAR(me",
                             "{title}",
                             "rock OR",
                             "'; DROP TABLE notes; --",
                             "\\",
                             "\x01",
                             "𝔘𝔫𝔦",
                             "a*",
                             "**",
                             "+",
                             "  ",
                             "、。",
                             "。，！？"};
    for (const char* q : queries) {
        SCOPED_TRACE(q);
        // Just the absence of an exception is checked here. What some of these queries find is
        // checked after the loop.
        EXPECT_NO_THROW(search(q));
    }
    EXPECT_THAT(idsOf(search("AND")), ElementsAre(a));
    EXPECT_THAT(idsOf(search("near(me")), ElementsAre(a));
    EXPECT_THAT(idsOf(search("\"quoted")), ElementsAre(a));
    EXPECT_THAT(idsOf(search("col:value")), ElementsAre(a));
    // With the quote removed there is no word left to look for, and that gives no results and not
    // all notes.
    EXPECT_TRUE(search("\"").empty());
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM notes"), 1);
}

TEST_F(NotesModuleTest, SearchPagesByOffset) {
    std::vector<std::string> ids;
    for (int k = 0; k < 120; ++k)
        ids.push_back(create("common word " + std::to_string(k)));
    // Holds the ids from all pages, so a note that appears on two of them is caught, and its size
    // serves as the next offset.
    std::set<std::string> seen;
    std::optional<std::string> cursor;
    size_t pages = 0;
    for (;;) {
        const auto page = search("common", std::string("all"), std::nullopt, cursor);
        if (page.empty())
            break;
        ++pages;
        for (const auto& item : page)
            EXPECT_TRUE(seen.insert(item.id).second);
        cursor = std::to_string(seen.size());
    }
    // 120 matches are pages of 50, 50 and 20. The empty page that ends the loop is not counted.
    EXPECT_EQ(pages, 3u);
    EXPECT_EQ(seen.size(), 120u);
}

// All notes have "common" once in the title and as often in the body, so they score alike and time
// alone decides their order.
TEST_F(NotesModuleTest, EqualMatchesComeNewestSaveFirst) {
    const auto space = spaces->spaceCreate("S").id;
    std::vector<std::string> ids;
    for (int k = 0; k < 300; ++k)
        ids.push_back(create("common " + std::to_string(k),
                             k % 7 == 0 ? std::optional(space) : std::nullopt));
    // Note 10 was created without a space, since 10 is not a multiple of 7. This save puts it into
    // the space and makes it newer than the others there.
    update(ids[10], "common again", space);
    update(ids[20], "common once more");

    // Many equal matches: the order comes from walking the recency index.
    std::vector<std::string> expected{ids[20], ids[10]};
    for (int k = 299; k >= 0; --k)
        if (k != 10 && k != 20)
            expected.push_back(ids[size_t(k)]);
    std::vector<std::string> seen;
    for (std::optional<std::string> cursor;;) {
        const auto page = search("common", std::string("all"), std::nullopt, cursor);
        if (page.empty())
            break;
        for (const auto& item : page)
            seen.push_back(item.id);
        cursor = std::to_string(seen.size());
    }
    EXPECT_EQ(seen, expected);

    // Few matches in a space: the order comes from looking each one up.
    std::vector<std::string> inSpace{ids[10]};
    // 294 is the largest multiple of 7 below 300, so this visits the notes created in the space
    // from newest to oldest. With note 10 they number 44 and fit on one page, so a single search
    // is enough.
    for (int k = 294; k >= 0; k -= 7)
        inSpace.push_back(ids[size_t(k)]);
    EXPECT_EQ(idsOf(search("common", space)), inSpace);
}

// Pages of a search must follow the ranking rule however much of it the search skips: points
// (ten per title hit, one per body hit, each counted up to three, per term), then the newest save.
TEST_F(NotesModuleTest, SearchPagesFollowTheRankingWhicheverWayTheyAreCut) {
    // The test's own record of a note, holding just what the ranking depends on. The expected
    // order is worked out from these records without asking the library.
    struct Note {
        std::string id;
        std::string title;
        std::string content;
        int64_t updatedMs;
        bool trashed = false;
    };
    const auto space = spaces->spaceCreate("Big").id;
    std::vector<Note> all;
    for (int k = 0; k < 240; ++k) {
        // Title hits: more than a page of them for "apple", fewer for "pear".
        std::string title = (k % 4 == 0 ? "apple apple note " : k % 2 == 0 ? "apple note " : "note ") + std::to_string(k) +
                            (k % 7 == 0 ? " pear" : "");
        // The body begins with the title line, so a word in the title counts once more as a body
        // hit.
        std::string content = title + "\n\n";
        for (int a = 0; a < k % 5; ++a)
            content += "apple and more words. ";
        if (k % 2)
            content += "pear plum. ";
        // Gives every creation a time of its own, so notes with equal points have a definite
        // order.
        clockMs += 1000;
        const auto created = notes->noteCreate(
            "", content, k % 3 ? std::optional(space) : std::nullopt, {}, "{}", "dev");
        // The title the core derived is the one indexed.
        all.push_back({created.id, created.title, content, clockMs.load()});
    }
    // Saves move a few notes to the front of their points.
    for (const int k : {3, 4, 8, 13, 100}) {
        // The space is passed again by the same rule as at creation, because a save sets it anew.
        // The expected order below decides from k % 3 whether a note is in the space and would go
        // wrong otherwise.
        all[size_t(k)].title = update(all[size_t(k)].id, all[size_t(k)].content + "changed. ",
                                      k % 3 ? std::optional(space) : std::nullopt)
                                   .title;
        all[size_t(k)].content += "changed. ";
        all[size_t(k)].updatedMs = clockMs.load();
    }
    notes->noteDelete({all[9].id, all[14].id});
    all[9].trashed = all[14].trashed = true;

    // Counts places where the letters occur, not whole words. That equals the number of word
    // beginnings here, because none of the queried words turns up inside another word of these
    // texts.
    const auto count = [](const std::string& text, const std::string& word) {
        int n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            ++n;
        return n;
    };
    // Computes the full ranking the slow way: score each live note, drop those that lack a word,
    // and sort. The search must give the same order however it cuts its work short.
    const auto expected = [&](const std::vector<std::string>& words, bool inSpaceOnly) {
        std::vector<std::tuple<int, int64_t, std::string>> ranked;
        for (size_t k = 0; k < all.size(); ++k) {
            const auto& note = all[k];
            if (note.trashed || (inSpaceOnly && k % 3 == 0))
                continue;
            int points = 0;
            bool everyWord = true;
            for (const auto& word : words) {
                const int title = count(note.title, word);
                const int body = count(note.content, word);
                // Checking the body is enough to cover the title, since the body contains the
                // title line. A note has to hold all the words to be listed.
                everyWord = everyWord && body > 0;
                // With one "apple" in the title and two in the body a note scores 10 + 2 = 12.
                // With two in the title and six in the body it scores 20 + 3 = 23, because the
                // body hits stop counting at three.
                points += 10 * std::min(title, 3) + std::min(body, 3);
            }
            if (everyWord)
                ranked.emplace_back(points, note.updatedMs, note.id);
        }
        // Tuples compare member by member, so greater sorts by points first, then by save time,
        // then by id, each from high to low.
        std::sort(ranked.begin(), ranked.end(), std::greater<>());
        std::vector<std::string> ids;
        for (const auto& entry : ranked)
            ids.push_back(std::get<2>(entry));
        return ids;
    };

    const struct {
        const char* query;
        std::vector<std::string> words;
    } cases[] = {
        {"apple", {"apple"}},
        {"pear", {"pear"}},
        {"apple pear", {"apple", "pear"}},
        {"note apple pear plum words", {"note", "apple", "pear", "plum", "words"}},
        // Word beginnings rank like whole words.
        {"app pe", {"app", "pe"}},
    };
    for (const auto& c : cases) {
        // Each query is walked through all its pages, first over everything and then within the
        // space, where fewer notes qualify and the search may take another path.
        EXPECT_EQ(everyPage(c.query, "all"), expected(c.words, false)) << c.query;
        EXPECT_EQ(everyPage(c.query, space), expected(c.words, true)) << c.query << " in a space";
    }
    // A note cursor continues right after its note.
    const auto ranked = expected({"apple"}, false);
    // Entry 49 is the last row of the first page, so the next page has to be entries 50 to 99. 214
    // live notes contain "apple", so the slice up to 100 stays inside the list.
    EXPECT_EQ(idsOf(search("apple", std::string("all"), std::nullopt, ranked[49])),
              std::vector<std::string>(ranked.begin() + 50, ranked.begin() + 100));
}

// The counts and the links' copies of their notes' sort columns are kept by triggers; after a mix
// of every kind of change they must equal what a count from scratch gives.
TEST_F(NotesModuleTest, CountsAndTagLinksStayInStepWithTheNotes) {
    std::vector<std::string> spaceIds{spaces->spaceCreate("A").id, spaces->spaceCreate("B").id,
                                      spaces->spaceCreate("C").id};
    const std::vector<std::string> tagPool{"a", "a/b", "a/b/c", "d", "d/e", "f"};
    // The fixed seed makes the run draw the same sequence each time, so a failure can be repeated.
    std::mt19937 rng(42);
    // Returns a number from 0 to n - 1. n must not be zero, which is why the branches below check
    // that a list has entries before they pick from it.
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    auto someSpace = [&]() -> std::optional<std::string> {
        // One value more than there are spaces: the extra one stands for no space, so the inbox is
        // as likely as any single space.
        const size_t k = pick(spaceIds.size() + 1);
        return k < spaceIds.size() ? std::optional(spaceIds[k]) : std::nullopt;
    };
    // Draws up to two tags and may draw the same one twice, so a repeated tag in one save is
    // covered as well. The pool is nested, so a tag can exist merely as the parent of another.
    auto someTags = [&] {
        std::vector<std::string> tags;
        for (size_t k = pick(3); k > 0; --k)
            tags.push_back(tagPool[pick(tagPool.size())]);
        return tags;
    };
    // The two lists mirror what the library should hold. A note moves between them with each
    // deletion and restore, and leaves both when it is removed for good.
    std::vector<std::string> live;
    std::vector<std::string> trashed;
    for (int step = 0; step < 400; ++step) {
        // Two of the eight values create a note, so the library tends to grow and the other
        // operations have something to work on.
        switch (pick(8)) {
        case 0:
        case 1:
            live.push_back(create("note " + std::to_string(step), someSpace(), someTags()));
            break;
        case 2:
            if (!live.empty())
                update(live[pick(live.size())], "edit " + std::to_string(step), someSpace(),
                       someTags());
            break;
        case 3:
            if (!live.empty()) {
                const size_t k = pick(live.size());
                clockMs += 10;
                notes->noteDelete({live[k]});
                trashed.push_back(live[k]);
                live.erase(live.begin() + long(k));
            }
            break;
        case 4:
            if (!trashed.empty()) {
                const size_t k = pick(trashed.size());
                notes->noteRestoreDelete({trashed[k]});
                live.push_back(trashed[k]);
                trashed.erase(trashed.begin() + long(k));
            }
            break;
        case 5:
            if (!trashed.empty()) {
                const size_t k = pick(trashed.size());
                notes->noteDeletePermanent({trashed[k]});
                trashed.erase(trashed.begin() + long(k));
            }
            break;
        case 6:
            if (!live.empty())
                notes->noteMaskAsPinned(live[pick(live.size())], pick(2) == 0);
            break;
        case 7:
            // Reached when this value is drawn at step 7, 57, 107 and so on, so few spaces are
            // removed, and the last one is kept. The live list is not touched: notes of a deleted
            // space must survive it, and the final total depends on that.
            if (step % 50 == 7 && spaceIds.size() > 1) {
                spaces->spaceDelete(spaceIds.back());
                spaceIds.pop_back();
            }
            break;
        }
    }
    sqlite3* const raw = db();
    // Each tag link carries copies of its note's space, pin and times. IS NOT is used for the
    // columns that can be null, because <> with a null gives null and would hide a difference.
    EXPECT_EQ(scalar(raw, "SELECT COUNT(*) FROM note_tags t JOIN notes n ON n.seq = t.note_seq "
                         "WHERE t.space_id IS NOT n.space_id OR t.pinned <> n.pinned OR "
                         "t.updated_ms <> n.updated_ms OR t.deleted_ms IS NOT n.deleted_ms"),
              0);
    // Counts the live notes per space and sets the result against the kept counts. The full join
    // also keeps keys found on one side alone, where the other count is null and IS NOT reports
    // it. Rows with a zero are left out because a fresh count has no group for them.
    EXPECT_EQ(scalar(raw, "SELECT COUNT(*) FROM (SELECT COALESCE(space_id, '') k, COUNT(*) c "
                         "FROM notes WHERE deleted_ms IS NULL GROUP BY k) x "
                         "FULL JOIN (SELECT space_key k, n c FROM space_counts WHERE n <> 0) y "
                         "USING (k) WHERE x.c IS NOT y.c"),
              0);
    // The same comparison for tags, split by space and by whether the note is in the trash. A note
    // that moves between spaces or into the trash therefore has to shift its count from one row to
    // another.
    EXPECT_EQ(scalar(raw, "SELECT COUNT(*) FROM (SELECT tag_id, COALESCE(space_id, '') k, "
                         "deleted_ms IS NOT NULL d, COUNT(*) c FROM note_tags "
                         "GROUP BY tag_id, k, d) x "
                         "FULL JOIN (SELECT tag_id, space_key k, in_trash d, n c FROM tag_counts "
                         "WHERE n <> 0) y USING (tag_id, k, d) WHERE x.c IS NOT y.c"),
              0);
    // No tag is left that no note carries and that has no tag below it.
    EXPECT_EQ(scalar(raw, "SELECT COUNT(*) FROM tags t WHERE NOT EXISTS(SELECT 1 FROM note_tags "
                         "WHERE tag_id = t.id) AND NOT EXISTS(SELECT 1 FROM tags c "
                         "WHERE c.parent_id = t.id)"),
              0);
    // A single page is compared, so the expected number is capped at the page size of 50.
    EXPECT_EQ(int64_t(list().size()), std::min<int64_t>(int64_t(live.size()), 50));
    const auto counts = notes->noteCount().counts;
    int64_t total = 0;
    for (const auto& [key, n] : counts)
        total += n;
    EXPECT_EQ(total, int64_t(live.size()));
}

TEST_F(NotesModuleTest, RebuildReindexesEverythingAndResumesAfterAnInterruption) {
    for (int k = 0; k < 1200; ++k)
        create("note body " + std::to_string(k) + (k % 2 ? " odd" : " even"));
    // The trashed note stays in the index, since the trash can be searched. The rebuild must
    // therefore report all 1200 notes and not 1199.
    notes->noteDelete({list()[0].id});
    EXPECT_FALSE(notes->searchIndexRebuildInProgress());
    EXPECT_EQ(notes->rebuildSearchIndex(), 1200u);
    // The call does the whole rebuild before it returns, so no waiting is needed here, unlike
    // after reopening.
    EXPECT_FALSE(notes->searchIndexRebuildInProgress());
    EXPECT_EQ(search("odd").size(), 50u);

    // An index emptied part way, as a crash during a rebuild leaves it.
    close();
    {
        Store raw;
        raw.open(dir);
        // Empties the index and sets the mark that says how far a rebuild got to 0. Together they
        // look like a rebuild that stopped before its first note was recorded.
        ASSERT_EQ(sqlite3_exec(raw.db(),
                               "INSERT INTO notes_fts(notes_fts) VALUES('delete-all');"
                               "INSERT INTO core_meta(key, value) "
                               "VALUES('search_rebuild_indexed_through', '0');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    open();
    for (int k = 0; k < 2000 && notes->searchIndexRebuildInProgress(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(notes->searchIndexRebuildInProgress());
    // Asks for the page at offset 1000. It can be full only if at least 1050 notes are back in the
    // index, so it proves more than a first page would.
    const auto found = notes->noteSearch(std::string("all"), std::nullopt, std::string("1000"),
                                         std::nullopt, std::string("body"));
    EXPECT_EQ(found.items.size(), 50u) << "notes past the first chunks are indexed again";
    // The merge after the rebuild takes its mark with its last step.
    for (int k = 0; k < 6000 && library->searchIndex().merging(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM core_meta WHERE key LIKE 'search%'"), 0);
}

// One note of 16 MiB of ordinary lines whose index an earlier run left to do: the store holds
// the note, the index nothing of it. Its first line alone has "opening", its last "closing".
class HugeNoteIndexTest : public LibraryTest {
protected:
    // Creates a small note through the library, then swaps in the huge text with plain SQL. That
    // way the store holds the long body without the library having indexed any of it.
    void SetUp() override {
        LibraryTest::SetUp();
        id = create("# Huge\n\nsmall for now\n");
        body = "# Huge\n\nopening words\n";
        // 16 shifted left by 20 is 16,777,216 bytes. The size is checked before each line, so the
        // body ends slightly above that.
        for (int line = 0; body.size() < (size_t(16) << 20); ++line)
            body += "line " + std::to_string(line) + " with alpha beta gamma delta words\n";
        body += "closing words\n";
        close();
        Store raw;
        raw.open(dir);
        sqlite3_stmt* put = nullptr;
        // Needs no WHERE, because the store holds a single note.
        ASSERT_EQ(sqlite3_prepare_v2(raw.db(), "UPDATE note_bodies SET content = ?1", -1, &put,
                                     nullptr),
                  SQLITE_OK);
        // SQLITE_STATIC spares a copy of 16 MiB. It is allowed because body is a member and stays
        // unchanged until the statement is finalized.
        sqlite3_bind_text(put, 1, body.data(), int(body.size()), SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(put), SQLITE_DONE);
        sqlite3_finalize(put);
        // The blocks are cleared together with the index, so neither holds anything of the note,
        // and the mark at 0 makes the next start take the work up.
        ASSERT_EQ(sqlite3_exec(raw.db(),
                               "INSERT INTO notes_fts(notes_fts) VALUES('delete-all');"
                               "DELETE FROM note_search_blocks;"
                               "INSERT INTO core_meta(key, value) "
                               "VALUES('search_rebuild_indexed_through', '0');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    // Opens the store (which goes on with the index) and waits for some of the note to be in.
    void openAndIndexAPart() {
        open();
        // Returns as soon as the first block is in, or quietly when the rounds run out. The tests
        // therefore check for themselves that the index is really under way.
        for (int k = 0; k < 2000 && scalar(db(), "SELECT COUNT(*) FROM note_search_blocks") == 0;
             ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void waitForTheIndex() {
        for (int k = 0; k < 6000 && notes->searchIndexRebuildInProgress(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // ASSERT leaves this helper but not the test that called it; the test goes on and is
        // marked as failed.
        ASSERT_FALSE(notes->searchIndexRebuildInProgress());
    }
    // Counts index rows and not notes: a long note has one row for each of its blocks. The word is
    // pasted into the SQL, so it has to be a plain word without quotes.
    int64_t rowsMatching(const std::string& word) {
        return scalar(db(), "SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH '" + word + "'");
    }
    std::string id;
    // The text as the store holds it after SetUp; the tests cut it into blocks to know how many
    // rows to expect.
    std::string body;
};

// The note was indexed in one transaction of several seconds, and a save asked for meanwhile
// waited for all of it. Its blocks now go in over short transactions.
TEST_F(HugeNoteIndexTest, ASaveDuringTheIndexOfOneHugeNoteWaitsForOneShortTransaction) {
    openAndIndexAPart();
    // Without this the test would prove nothing: if the index were already complete, the save
    // would have nothing to wait for.
    ASSERT_TRUE(notes->searchIndexRebuildInProgress());
    const auto asked = std::chrono::steady_clock::now();
    const std::string saved = create("# saved meanwhile");
    const auto waited = std::chrono::steady_clock::now() - asked;
    // Read straight after the save and before waiting for the index. If the rebuild were over by
    // then, the save might have been held up until its end.
    const bool indexStillRunning = notes->searchIndexRebuildInProgress();
    waitForTheIndex();
    EXPECT_TRUE(indexStillRunning) << "the save waited for the whole note";
    // About 50 ms on an idle machine; loose for a busy one.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    // The first word stands at the start of the body and the second at its end, so finding both
    // shows that the index covers the whole text.
    for (const std::string word : {"opening", "closing"})
        EXPECT_THAT(idsOf(search(word)), ElementsAre(id)) << word;
    EXPECT_THAT(idsOf(search("meanwhile")), ElementsAre(saved));
}

// The index of the note stops part way, at a quit or by a kill between two of its
// transactions: the note stays marked as not indexed, the next start goes on with its blocks
// (none twice), and a change or a removal of the note in between leaves nothing of the part
// that was in.
TEST_F(HugeNoteIndexTest, ANoteIndexedPartWayIsFinishedOnceAndChangesMeanwhileLeaveNoTrace) {
    // Cuts the body with the same function the index uses, which gives the number of rows a
    // complete index must have.
    const auto blocks = corelib::SearchStore::bodyBlocks(body);
    openAndIndexAPart();
    close();
    {
        Store raw;
        raw.open(dir);
        // Read from the closed store, so the number cannot change while it is checked. It has to
        // lie strictly between nothing and everything for the quit to have come part way.
        const int64_t in = scalar(raw.db(), "SELECT COUNT(*) FROM note_search_blocks");
        EXPECT_GT(in, 0);
        EXPECT_LT(in, int64_t(blocks.size())) << "the quit waited for the whole note";
        EXPECT_EQ(scalar(raw.db(), "SELECT value FROM core_meta "
                                   "WHERE key = 'search_rebuild_indexed_through'"),
                  0)
            << "the note is marked as indexed before its last block is in";
    }
    open();
    waitForTheIndex();
    // Equality covers both ways to go wrong: a block left out gives fewer rows, and a block
    // indexed again after the restart gives more.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM note_search_blocks"), int64_t(blocks.size()));
    EXPECT_EQ(rowsMatching("opening"), 1);
    EXPECT_EQ(rowsMatching("closing"), 1);
    EXPECT_THAT(idsOf(search("opening")), ElementsAre(id));

    // Part way again, then the note changes (or goes) before the index has it whole.
    const std::string changed = body.substr(0, body.rfind("closing")) + "altered words\n";
    // The change comes first because the second round removes the note. By then the stored body is
    // the altered one.
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "changed");
        close();
        {
            Store raw;
            raw.open(dir);
            // INSERT OR REPLACE works whether or not the mark is present, which can differ between
            // the rounds.
            ASSERT_EQ(sqlite3_exec(raw.db(),
                                   "INSERT INTO notes_fts(notes_fts) VALUES('delete-all');"
                                   "DELETE FROM note_search_blocks;"
                                   "INSERT OR REPLACE INTO core_meta(key, value) "
                                   "VALUES('search_rebuild_indexed_through', '0');",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
        openAndIndexAPart();
        if (removed) {
            notes->noteDelete({id});
            notes->noteDeletePermanent({id});
        } else {
            update(id, changed);
        }
        waitForTheIndex();
        EXPECT_EQ(rowsMatching("closing"), 0);
        // "alpha" stands in every line of filler, so each block of the note matches it. The count
        // therefore equals the number of blocks of the new text, and rows left over from the old
        // text would push it higher.
        EXPECT_EQ(rowsMatching("alpha"),
                  removed ? 0 : int64_t(corelib::SearchStore::bodyBlocks(changed).size()));
        EXPECT_EQ(rowsMatching("altered"), removed ? 0 : 1);
        if (!removed)
            EXPECT_THAT(idsOf(search("altered")), ElementsAre(id));
    }
}

// Builds a note that touches each kind of stored data (space, tag, pin, version, index), then
// reads it all back through a library opened anew.
TEST_F(NotesModuleTest, ReopeningTheStoreKeepsEverything) {
    const auto space = spaces->spaceCreate("Kept").id;
    const auto id = create("kept body 中文", space, {"x/y"});
    notes->noteMaskAsPinned(id, true);
    // Space and tags are given again because a save replaces them. The pin is not part of a save
    // and has to outlast it.
    update(id, "kept body 中文 again", space, {"x/y"});
    close();
    open();
    const auto rows = list();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, id);
    EXPECT_EQ(rows[0].pinned, 1);
    EXPECT_EQ(rows[0].spaceName, "Kept");
    EXPECT_THAT(rows[0].tags, ElementsAre("x/y"));
    EXPECT_THAT(idsOf(search("中文")), ElementsAre(id));
    EXPECT_EQ(notes->noteDetailWithDevice(id, true, "d").content, "kept body 中文 again");
    // The single version comes from the one update; pinning the note adds none.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM note_versions"), 1);
}

// Four threads read while the main thread writes. No read may fail or see a partly filled page.
TEST_F(NotesModuleTest, ReadsRunAlongsideWrites) {
    // 200 notes before the readers start mean that a full page of 50 is the right answer at any
    // moment, so the readers need not know how far the writer has got.
    for (int k = 0; k < 200; ++k)
        create("seed words " + std::to_string(k));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                try {
                    if (list().size() != 50u || search("seed").size() != 50u)
                        ++failures;
                    notes->noteCount();
                } catch (...) {
                    // An exception that left the thread's function would end the whole program, so
                    // it is counted and reported after the join.
                    ++failures;
                }
            }
        });
    }
    for (int k = 0; k < 200; ++k)
        create("more seed words");
    // Must be set before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(failures, 0);
}

// A writer killed at a random moment leaves the store consistent: every note it was told had been
// saved is there, whole, and the index agrees with the notes.
TEST(NotesModuleCrash, AKilledWriterLosesNothingCommitted) {
    // This test does not use the fixture: the library must not be open in the parent when it
    // forks. The parent opens it for the first time after the child is dead.
    const auto dir = makeTempDir();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never gets past this block: it loops until it is killed, or leaves with _Exit when
    // the pipe fails, which skips the test framework's own shutdown.
    if (child == 0) {
        ::close(pipeFds[0]);
        NotesModule notes(accessTo(std::make_shared<corelib::Library>(dir)));
        const std::string big(4000, 'x');
        for (uint32_t k = 0;; ++k) {
            const auto id = notes
                                .noteCreate("", "note " + std::to_string(k) + "\n" + big, {},
                                            {"t" + std::to_string(k % 7)}, "{}", "d")
                                .id;
            const auto detail = notes.noteDetailWithDevice(id, true, "d");
            notes.noteUpdate(id, "", "saved " + std::to_string(k) + "\n" + big, {}, {"t"}, "{}",
                             "d", detail.historyId, detail.branch, std::nullopt);
            // The number is sent after the update has returned, so any number the parent reads
            // stands for a save the library had confirmed. Writes this small are atomic on a pipe,
            // so the parent gets whole numbers even if the kill falls here.
            if (::write(pipeFds[1], &k, sizeof k) != sizeof k)
                std::_Exit(1);
        }
    }
    ::close(pipeFds[1]);
    // Counts confirmed saves. The child numbers them from 0, so having read k means that k + 1 are
    // done.
    uint32_t committed = 0;
    uint32_t value = 0;
    // Let it get going, then kill it in the middle of whatever it is doing.
    while (committed < 40 && ::read(pipeFds[0], &value, sizeof value) == sizeof value)
        committed = value + 1;
    ::kill(child, SIGKILL);
    // Reads what the child had sent before it died, up to the end of the pipe. The end is reached
    // because the parent closed its own writing side; with that open, this read would wait
    // forever.
    while (::read(pipeFds[0], &value, sizeof value) == sizeof value)
        committed = value + 1;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Shows that the child was ended by a signal and had not left by itself after an error.
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto library = std::make_shared<corelib::Library>(dir);
    sqlite3* const db = library->store().db();
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM pragma_integrity_check WHERE "
                                 "integrity_check <> 'ok'"),
              0);
    // A command to the full-text index written as an insert. It makes the index check itself and
    // returns an error when it finds a mismatch.
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO notes_fts(notes_fts) VALUES('integrity-check');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    const int64_t saved =
        scalar(db, "SELECT COUNT(*) FROM note_bodies WHERE content LIKE 'saved %'");
    // At least and not exactly: the child may have finished one more save and been killed before
    // it could send the number.
    EXPECT_GE(saved, int64_t(committed));
    // No note without its body, and none half-saved: a body and its title agree.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM notes n LEFT JOIN note_bodies b "
                                 "ON b.note_seq = n.seq WHERE b.note_seq IS NULL"),
              0);
    // The title is the body's first line, as in "saved 12" for a body that starts with it, so
    // cutting the body to the title's length has to give the title back. A row pair from two
    // different saves would not match.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM notes n JOIN note_bodies b "
                                 "ON b.note_seq = n.seq WHERE substr(b.content, 1, "
                                 "length(n.title)) <> n.title"),
              0);
    NotesModule notes(accessTo(library));
    // Ties the index to the stored bodies: the search must find as many saved notes as the table
    // holds, up to one page.
    EXPECT_EQ(int64_t(notes
                          .noteSearch(std::string("all"), std::nullopt, std::nullopt, std::nullopt,
                                      std::string("saved"))
                          .items.size()),
              std::min<int64_t>(saved, 50));
    std::filesystem::remove_all(dir);
}

// The same for a long note saved again and again, whose replaced versions are kept in blocks:
// after the kill every version the store lists reads back whole, and the last acknowledged save
// is the note's text or an older version of a later one.
TEST(NotesModuleCrash, AKilledWriterLeavesEveryVersionOfALongNoteWhole) {
    const auto dir = makeTempDir();
    // Each save rewrites one line somewhere in the body, so the versions share most blocks.
    const auto text = [](uint32_t k) {
        std::string body = "saved " + std::to_string(k) + "\n";
        for (int line = 0; line < 3000; ++line) {
            const bool edited = uint32_t(line) == (k * 7919u) % 3000u;
            body += (edited ? "edited in save " + std::to_string(k) : std::string("line")) +
                    " " + std::to_string(line) + " with words to make the body long\n";
        }
        return body;
    };
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        NotesModule notes(accessTo(std::make_shared<corelib::Library>(dir)));
        // The creation holds text 0 and the saves count from 1, so once save k is done the
        // versions 0 to k - 1 have been replaced.
        const auto id = notes.noteCreate("", text(0), {}, {}, "{}", "d").id;
        for (uint32_t k = 1;; ++k) {
            // Fetches the current history id and branch before each save, so that it follows the
            // newest version and does not fork.
            const auto detail = notes.noteDetailWithDevice(id, true, "d");
            notes.noteUpdate(id, "", text(k), {}, {}, "{}", "d", detail.historyId, detail.branch,
                             std::nullopt);
            if (::write(pipeFds[1], &k, sizeof k) != sizeof k)
                std::_Exit(1);
        }
    }
    ::close(pipeFds[1]);
    // No + 1 here, unlike in the test above: the saves are numbered from 1, so the number read is
    // itself the count.
    uint32_t acknowledged = 0;
    uint32_t value = 0;
    while (acknowledged < 25 && ::read(pipeFds[0], &value, sizeof value) == sizeof value)
        acknowledged = value;
    ::kill(child, SIGKILL);
    while (::read(pipeFds[0], &value, sizeof value) == sizeof value)
        acknowledged = value;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(acknowledged, 25u);

    const auto library = std::make_shared<corelib::Library>(dir);
    sqlite3* const db = library->store().db();
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM pragma_integrity_check WHERE "
                         "integrity_check <> 'ok'"),
              0);
    // Gives one row for each reference to a row that does not exist, such as a version or block
    // whose note is gone.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    const std::string body = library->access().read([](corelib::SqliteConnection& c) {
        auto stmt = c.prepare("SELECT content FROM note_bodies");
        return stmt.step() ? stmt.text(0) : std::string();
    });
    // Skips the six characters of "saved " and reads up to the end of the line. For "saved 31" the
    // line break is at 8, so two characters are taken and the result is 31.
    const uint32_t last = uint32_t(std::stoul(body.substr(6, body.find('\n') - 6)));
    EXPECT_GE(last, acknowledged);
    EXPECT_TRUE(body == text(last));
    // Every save before the last one left its replaced version, each whole.
    const auto versions = library->access().read([](corelib::SqliteConnection& c) {
        std::vector<std::pair<std::string, std::string>> rows;
        auto stmt = c.prepare("SELECT history_id, title FROM note_versions");
        while (stmt.step())
            rows.emplace_back(stmt.text(0), stmt.text(1));
        return rows;
    });
    // The note has gone through the texts 0 to last, and all but the current one were replaced,
    // which makes exactly last versions.
    EXPECT_EQ(versions.size(), size_t(last));
    std::set<uint32_t> seen;
    for (const auto& [historyId, title] : versions) {
        const std::string kept = library->access().read([&](corelib::SqliteConnection& c) {
            return corelib::NotesStore(c).versionText(historyId, std::string());
        });
        // rfind with position 0 tests for a prefix. It has to hold before the number is read,
        // because stoul throws when there are no digits.
        ASSERT_EQ(title.rfind("saved ", 0), 0u) << title;
        const uint32_t k = uint32_t(std::stoul(title.substr(6)));
        // The title names the save a version came from, and the whole text is rebuilt from that
        // number. A version put together from blocks of different saves would differ somewhere.
        EXPECT_TRUE(kept == text(k)) << "version of save " << k << " differs";
        seen.insert(k);
    }
    EXPECT_EQ(seen.size(), size_t(last));
    // With as many different numbers as there were replaced saves and last - 1 as the highest, the
    // set must be exactly 0 to last - 1, with no gap.
    EXPECT_TRUE(seen.empty() || *seen.rbegin() == last - 1);
    std::filesystem::remove_all(dir);
}

} // namespace
