#include "library_fixture.h"

#include "notes/note_text.h"
#include "notes/notes_schema.h"
#include "notes/search_ranking.h"
#include "notes/search_index.h"
#include "notes/search_store.h"
#include "notes/search_tokenizer.h"
#include "store/store_access.h"
#include "store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <thread>

using corelib::SearchRanking;
using corelib::SearchStore;
using corelib::Store;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using namespace library_fixture;

namespace {

// A body of `lines` lines of filler, with `words` added to the lines given; long enough by
// default to be indexed in blocks.
std::string longBody(const std::string& title, const std::map<int, std::string>& words = {},
                     int lines = 4000) {
    std::string out = title + "\n";
    for (int k = 0; k < lines; ++k) {
        out += "line " + std::to_string(k) + " filler text about nothing much";
        if (const auto it = words.find(k); it != words.end())
            out += " " + it->second;
        out += "\n";
    }
    return out;
}

class SearchBlocksTest : public LibraryTest {
protected:
    std::set<int64_t> blockRowsOf(const std::string& id) {
        std::set<int64_t> out;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db(),
                           "SELECT b.fts_row FROM note_search_blocks b JOIN notes n "
                           "ON n.seq = b.note_seq WHERE n.id = ?1",
                           -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.insert(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        return out;
    }
    // Rows of the index holding a word: what is left of a note taken out with the wrong text.
    int64_t indexRowsWith(const std::string& word) {
        return scalar(db(), "SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH '" + word + "'");
    }
};

} // namespace

TEST(SearchStoreBlocks, BlocksCoverTheBodyAndAnEditMovesOnlyTheCutsNearIt) {
    std::string longLine;
    while (longLine.size() < 200'000)
        longLine += "word" + std::to_string(longLine.size() % 97) + " ";
    std::string cjkLine;
    while (cjkLine.size() < 200'000)
        cjkLine += "中文没有空格";
    const struct {
        const char* name;
        std::string body;
        bool linesOfText;
    } cases[] = {
        {"lines", longBody("T"), true},
        {"one long line with spaces", longLine, false},
        {"one long line of Chinese", cjkLine, false},
        {"long lines between short ones", longBody("T", {{10, longLine}, {3000, cjkLine}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto blocks = SearchStore::bodyBlocks(c.body);
        ASSERT_GT(blocks.size(), 1u);
        std::string joined;
        for (const auto block : blocks) {
            EXPECT_LE(block.size(), 32768u);
            // Never inside a character.
            EXPECT_NE(static_cast<unsigned char>(block.front()) & 0xC0, 0x80);
            joined += block;
        }
        EXPECT_EQ(joined, c.body);
        if (!c.linesOfText)
            continue;
        std::string edited = c.body;
        edited.insert(edited.find('\n', edited.size() / 2), " an edit");
        const auto after = SearchStore::bodyBlocks(edited);
        const std::multiset<std::string_view> kept(blocks.begin(), blocks.end());
        size_t changed = 0;
        for (const auto block : after)
            changed += kept.count(block) == 0;
        EXPECT_LE(changed, 2u);
    }
}

// Stored indexes hold the blocks a body was cut into: a build that cut a known body elsewhere
// would find every stored long note out of step with its index.
TEST(SearchStoreBlocks, AKnownBodyIsCutWhereStoredIndexesHaveItsBlocks) {
    // Short and long lines, lines too long for a block with spaces and without, Chinese ones.
    std::string body;
    uint32_t state = 11;
    const auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
    while (body.size() < 500'000) {
        const uint32_t kind = next() % 300;
        const size_t length = kind == 0   ? 40'000
                              : kind == 1 ? 12'000
                              : kind < 9  ? 300 + next() % 3000
                                          : next() % 120;
        for (size_t k = 0; k < length; ++k) {
            const uint32_t pick = next() % 27;
            if (kind == 1 || kind == 2)
                body += pick % 2 ? "中" : "文";
            else
                body += pick == 26 ? ' ' : char('a' + pick);
        }
        body += '\n';
    }
    ASSERT_EQ(body.size(), 507'860u);
    std::vector<size_t> sizes;
    for (const auto block : SearchStore::bodyBlocks(body))
        sizes.push_back(block.size());
    const std::vector<size_t> stored = {
        14317, 4098, 32742, 7287, 5600, 4152, 5531, 11903, 32743, 8196, 32741, 8957, 8008, 5809,
        4211, 5090, 5100, 5743, 4217, 4331, 4423, 32767, 6807, 4159, 6441, 4837, 4269, 10765,
        4198, 13147, 4260, 5045, 4291, 32766, 5436, 5612, 4214, 6232, 5937, 4213, 4863, 4537,
        8323, 4997, 32755, 8971, 4247, 4724, 5082, 4194, 6765, 32766, 5041};
    EXPECT_EQ(sizes, stored);
}

// A pasted data URI or a minified line: 16 MiB without a space. Each block once looked back
// to the last space before it, through the whole line: 14.9 s for 12 MiB at every save.
TEST(SearchStoreBlocks, ALineWithoutSpacesIsCutInLinearTime) {
    constexpr size_t kBytes = size_t(16) << 20;
    std::string letters(kBytes, 'a');
    for (size_t k = 0; k < kBytes; ++k)
        letters[k] = char('a' + k % 26);
    std::string dataUri(kBytes, 'A');
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t state = 7;
    for (char& c : dataUri) {
        state = state * 1664525u + 1013904223u;
        c = alphabet[state >> 26];
    }
    dataUri.replace(0, 26, "![](data:image/png;base64,");
    const struct {
        const char* name;
        const std::string& body;
    } cases[] = {{"letters", letters}, {"a data URI", dataUri}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        const auto blocks = SearchStore::bodyBlocks(c.body);
        const auto took = std::chrono::steady_clock::now() - started;
        // Linear: a few tens of milliseconds; the quadratic cut took tens of seconds.
        EXPECT_LT(took, std::chrono::seconds(3));
        size_t total = 0;
        for (const auto block : blocks) {
            EXPECT_LE(block.size(), 32768u);
            total += block.size();
        }
        EXPECT_EQ(total, c.body.size());
        EXPECT_GE(blocks.size(), kBytes / 32768);
    }
}

// A long body is kept in blocks; a note's points must still be those of the whole note: title
// hits, then body hits over all blocks counted up to three, every word anywhere in the note.
TEST_F(SearchBlocksTest, ALongNoteIsFoundAndRankedAsOneNote) {
    const auto space = spaces->spaceCreate("S").id;
    const auto big = create(longBody("Long note", {{100, "zephyr"},
                                                   {1000, "zephyr"},
                                                   {2000, "zephyr"},
                                                   {3000, "zephyr"},
                                                   {3900, "zephyr"},
                                                   {50, "alpha"},
                                                   {3950, "omega"}}),
                            space);
    ASSERT_GT(blockRowsOf(big).size(), 10u);
    const auto once = create("Short\nzephyr once");
    const auto thrice = create("Short two\nzephyr zephyr zephyr and alpha omega");

    // Hits in five blocks count three, as in one: a newer note with three comes first, one
    // with fewer after.
    EXPECT_THAT(idsOf(search("zephyr")), ElementsAre(thrice, big, once));
    // Words in different blocks, whole or begun.
    EXPECT_THAT(idsOf(search("alpha omega")), UnorderedElementsAre(big, thrice));
    EXPECT_THAT(idsOf(search("alp ome")), UnorderedElementsAre(big, thrice));
    EXPECT_THAT(idsOf(search("omega zephyr", space)), ElementsAre(big));
    // The title, alone and with a body word.
    EXPECT_THAT(idsOf(search("long")), ElementsAre(big));
    EXPECT_THAT(idsOf(search("long omega")), ElementsAre(big));
    EXPECT_TRUE(search("long once").empty());

    notes->noteDelete({big});
    EXPECT_THAT(idsOf(search("zephyr")), ElementsAre(thrice, once));
    EXPECT_THAT(idsOf(search("zephyr omega", std::string("trash"))), ElementsAre(big));
}

TEST_F(SearchBlocksTest, SavesRewriteOnlyTheBlocksTheyChangeAndLeaveNothingBehind) {
    const auto big = create(longBody("Long note", {{100, "zephyr"}, {2000, "zephyr"}}));
    const auto before = blockRowsOf(big);

    update(big, longBody("Long note", {{100, "zephyr"}, {2000, "quasar"}}));
    const auto after = blockRowsOf(big);
    std::vector<int64_t> kept;
    std::set_intersection(before.begin(), before.end(), after.begin(), after.end(),
                          std::back_inserter(kept));
    EXPECT_GE(kept.size() + 3, before.size()) << "an edit on one line rewrites its block only";
    EXPECT_THAT(idsOf(search("quasar")), ElementsAre(big));
    EXPECT_EQ(indexRowsWith("zephyr"), 1);

    // A new title, then a body too short for blocks, then a long one again.
    update(big, longBody("Renamed note", {{100, "zephyr"}}));
    EXPECT_THAT(idsOf(search("renamed")), ElementsAre(big));
    EXPECT_TRUE(search("long").empty());
    update(big, "Short now\nzephyr");
    EXPECT_TRUE(blockRowsOf(big).empty());
    EXPECT_EQ(indexRowsWith("filler"), 0);
    EXPECT_THAT(idsOf(search("zephyr")), ElementsAre(big));
    update(big, longBody("Long again", {{3000, "zephyr"}}));
    EXPECT_FALSE(blockRowsOf(big).empty());
    EXPECT_EQ(indexRowsWith("now"), 0);

    // A rebuild makes the same blocks; deleting for good takes every row out.
    EXPECT_EQ(notes->rebuildSearchIndex(), 1u);
    EXPECT_THAT(idsOf(search("zephyr")), ElementsAre(big));
    notes->noteDelete({big});
    notes->noteDeletePermanent({big});
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM note_search_blocks"), 0);
    for (const char* word : {"filler", "long", "zephyr", "again"})
        EXPECT_EQ(indexRowsWith(word), 0) << word;
}

// A long note whose entry is one whole row, as the versions before blocks wrote it (a store of
// those versions is indexed anew when opened now, but an entry of that shape stays valid).
TEST_F(SearchBlocksTest, ALongNoteIndexedWholeByTheVersionBeforeIsTakenOutWhole) {
    close();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_GT(Store::versionAfterStep(corelib::kSearchBlocksSql), 0);
    const std::string body = longBody("Old long note", {{2000, "zephyr"}});
    {
        Store old;
        old.openAtVersion(dir, Store::currentSchemaVersion());
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_exec(old.db(),
                               "INSERT INTO notes(id, pinned, updated_ms, created_at, updated_at, "
                               "title, summary, history_id) VALUES('old', 0, 1000, "
                               "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', "
                               "'Old long note', '', 'h0');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_prepare_v2(old.db(),
                           "INSERT INTO note_bodies(note_seq, device, meta_json, content) "
                           "VALUES(1, '', '{}', ?1)",
                           -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, body.c_str(), int(body.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        ASSERT_EQ(sqlite3_exec(old.db(),
                               "INSERT INTO notes_fts(rowid, title, content) SELECT n.seq, "
                               "n.title, b.content FROM notes n JOIN note_bodies b "
                               "ON b.note_seq = n.seq;"
                               "INSERT INTO notes_title_fts(rowid, title) SELECT seq, title "
                               "FROM notes;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    open();
    EXPECT_THAT(idsOf(search("zephyr")), ElementsAre("old"));
    EXPECT_TRUE(blockRowsOf("old").empty());

    // Its first save takes the whole row out and puts the note in blocks.
    update("old", longBody("Old long note", {{2000, "quasar"}}));
    EXPECT_FALSE(blockRowsOf("old").empty());
    EXPECT_EQ(indexRowsWith("zephyr"), 0);
    EXPECT_THAT(idsOf(search("quasar")), ElementsAre("old"));
}

namespace {

class SearchRankingTest : public LibraryTest {
protected:
    // The plain ranking: every live match of the view (a space, a tag without tags below it)
    // ranked by the index's function, then newest save first, as (id, points).
    std::vector<std::pair<std::string, int64_t>> reference(
        const std::string& query, const std::optional<std::string>& space,
        const std::optional<std::string>& tag = std::nullopt) {
        const auto expression =
            corelib::note_text::matchExpression(corelib::note_text::parseQuery(query));
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(
                      db(),
                      "SELECT n.id, tulm_rank(notes_fts) FROM notes_fts JOIN notes n "
                      "ON n.seq = notes_fts.rowid WHERE notes_fts MATCH ?1 "
                      "AND n.deleted_ms IS NULL AND (?2 IS NULL OR n.space_id = ?2) "
                      "AND (?3 IS NULL OR n.seq IN (SELECT nt.note_seq FROM note_tags nt "
                      "JOIN tags t ON t.id = nt.tag_id WHERE t.full_path = ?3)) "
                      "ORDER BY 2 DESC, n.updated_ms DESC, n.seq DESC",
                      -1, &stmt, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(stmt, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
        if (space)
            sqlite3_bind_text(stmt, 2, space->c_str(), -1, SQLITE_TRANSIENT);
        if (tag)
            sqlite3_bind_text(stmt, 3, tag->c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::pair<std::string, int64_t>> out;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                             sqlite3_column_int64(stmt, 1));
        sqlite3_finalize(stmt);
        return out;
    }

    // The query's pages, 50 notes each, in all notes, in `space` and under the tag "topic", are
    // those of the plain ranking.
    void expectPlainRankingPageByPage(const char* query, const std::string& space) {
        for (const auto& [space_, tag] :
             {std::pair(std::optional<std::string>(), std::optional<std::string>()),
              std::pair(std::optional(space), std::optional<std::string>()),
              std::pair(std::optional<std::string>(), std::optional<std::string>("topic"))}) {
            const auto expected = referenceIn(query, space_, tag);
            std::vector<std::string> pages;
            for (size_t offset = 0;; offset += 50) {
                const auto page =
                    idsOf(search(query, space_.value_or("all"), tag, std::to_string(offset)));
                pages.insert(pages.end(), page.begin(), page.end());
                if (page.size() < 50)
                    break;
            }
            EXPECT_EQ(pages, expected)
                << query << " in " << space_.value_or("all") << " " << tag.value_or("");
        }
    }

    // Its ids only.
    std::vector<std::string> referenceIn(const std::string& query,
                                         const std::optional<std::string>& space,
                                         const std::optional<std::string>& tag) {
        std::vector<std::string> ids;
        for (const auto& [id, points] : reference(query, space, tag))
            ids.push_back(id);
        return ids;
    }
};

} // namespace

// However a search finds its page (ranking every match, or walking the newest notes while enough
// of them score the most a query can), the pages are those of the plain ranking. The notes mix
// top scorers with every lower score, share save times, and old notes saved again come first by
// recency although their rows are far down the index.
TEST_F(SearchRankingTest, PagesEqualThePlainRankingOfEveryMatch) {
    const auto half = spaces->spaceCreate("Half").id;  // large enough to be walked
    const auto small = spaces->spaceCreate("Small").id; // ranked whole
    const std::vector<std::string> words{"tea",   "tiger", "tide", "timber", "tone", "table",
                                         "moon",  "more",  "mortar", "apple", "the",  "中文",
                                         "分词",  "中间",  "文字"};
    std::mt19937 rng(11);
    const auto pick = [&](size_t n) { return size_t(rng() % n); };
    const auto text = [&](size_t count) {
        std::string out;
        for (size_t k = 0; k < count; ++k)
            out += (k ? " " : "") + words[pick(words.size())];
        return out;
    };
    const auto spaceOf = [&](size_t k) -> std::optional<std::string> {
        if (k % 11 == 0)
            return small;
        return k % 2 ? std::optional(half) : std::nullopt;
    };
    std::vector<std::string> ids;
    for (size_t k = 0; k < 1200; ++k) {
        // A third lead with three words beginning with t in the title and body alike.
        const std::string title = (k % 3 ? text(1 + pick(5)) : "tea tiger tone " + text(pick(3)));
        const std::string body = (k % 3 ? text(pick(12)) : "tide tone table " + text(pick(6)));
        // Runs of notes saved in the same millisecond: ties go to the newer note.
        if (k % 7 != 1 && k % 7 != 2)
            clockMs += 1000;
        ids.push_back(notes->noteCreate("", title + "\n\n" + body, spaceOf(k), {}, "{}", "dev").id);
    }
    // The oldest notes saved again: newest by recency, lowest in the index.
    for (size_t k = 0; k < 40; k += 8)
        update(ids[k], "tea tiger tone " + text(2) + "\n\ntide tone table tea-tiger " + text(3),
               spaceOf(k));
    notes->noteDelete({ids[1199], ids[1196], ids[8]});

    const auto top = reference("t", std::nullopt);
    ASSERT_GE(top.size(), 100u);
    ASSERT_EQ(top[49].second, SearchRanking::kMaxPhrasePoints)
        << "the first page of a one-letter search is all top scorers";

    const char* queries[] = {"t",     "ti",        "tig",       "tiger",   "T",
                             "mo",    "mortar",    "t m",       "tea tiger", "tea-tiger",
                             "tone tide table", "中", "中文",     "中文分词", "zzz"};
    for (const char* query : queries)
        for (const auto& [view, space] :
             {std::pair(std::string("all"), std::optional<std::string>()),
              std::pair(half, std::optional(half)), std::pair(small, std::optional(small))}) {
            std::vector<std::string> expected;
            for (const auto& [id, points] : reference(query, space))
                expected.push_back(id);
            EXPECT_EQ(everyPage(query, view), expected) << query << " in " << view;
        }
}

// A long note is scored over its blocks wherever it falls among the newest top scorers.
TEST_F(SearchBlocksTest, ALongNoteKeepsItsPlaceAmongTheNewestTopScorers) {
    std::vector<std::string> newestFirst;
    std::string longTop;
    for (int k = 0; k < 60; ++k) {
        if (k == 30) {
            longTop = create(longBody("Zeta zeta zeta", {{3000, "zeta"}}));
            newestFirst.insert(newestFirst.begin(), longTop);
        }
        newestFirst.insert(newestFirst.begin(), create("Zeta zeta zeta " + std::to_string(k)));
    }
    // Newest of all, with two title hits only.
    const auto longLower = create(longBody("Zeta zeta", {{10, "zeta"}, {3000, "zeta"}}));
    ASSERT_FALSE(blockRowsOf(longTop).empty());
    ASSERT_FALSE(blockRowsOf(longLower).empty());

    const auto first = idsOf(search("zet"));
    EXPECT_EQ(first, std::vector<std::string>(newestFirst.begin(), newestFirst.begin() + 50));
    std::vector<std::string> second(newestFirst.begin() + 50, newestFirst.end());
    second.push_back(longLower);
    EXPECT_EQ(idsOf(search("zet", std::string("all"), std::nullopt, std::string("50"))), second);
}

// A word longer than the index's prefixes ranked by its title hits alone when they fill the page
// gives the plain ranking's pages too: with title hits in the view just short of a page, exactly
// a page and just over one (trashed notes and notes of other spaces among them), ties in save
// time, words it begins and Chinese before it.
TEST_F(SearchRankingTest, TitleHitsFillingThePageGiveThePlainRanking) {
    const auto space = spaces->spaceCreate("Space").id;
    struct Case {
        const char* word;
        int liveTitleHits; // in the space
    };
    const Case cases[] = {{"beacon", 49}, {"candle", 50}, {"lantern", 51}};
    std::mt19937 rng(5);
    std::vector<std::string> trashed;
    for (const auto& c : cases) {
        const std::string word = c.word;
        // Title hits in the space (one to three, some through a longer word it begins), as many
        // elsewhere, two trashed; then notes with the word in their bodies only.
        for (int k = 0; k < 2 * c.liveTitleHits + 2 + 80; ++k) {
            const bool titleHit = k < 2 * c.liveTitleHits + 2;
            std::string title = "note " + std::to_string(k);
            if (titleHit)
                for (int n = int(rng() % 3); n >= 0; --n)
                    title += " " + word + (rng() % 2 ? "s" : "") + " 中文" + word;
            std::string body = "words";
            for (int n = int(rng() % 5); n > 0; --n)
                body += " " + word + " 中文" + word;
            // Runs of notes saved in the same millisecond.
            if (k % 3 == 0)
                clockMs += 1000;
            const bool inSpace = k % 2 == 0;
            const auto id = notes
                                ->noteCreate("", title + "\n\n" + body,
                                             inSpace ? std::optional(space) : std::nullopt, {},
                                             "{}", "dev")
                                .id;
            if (titleHit && k >= 2 * c.liveTitleHits)
                trashed.push_back(id);
        }
    }
    notes->noteDelete(trashed);

    for (const auto& c : cases) {
        const std::string word = c.word;
        for (const auto& query : {word.substr(0, 4), word, word + "s", "中文" + word.substr(0, 5),
                                  word.substr(0, 5) + " words"})
            for (const auto& [view, inSpace] :
                 {std::pair(std::string("all"), std::optional<std::string>()),
                  std::pair(space, std::optional(space))}) {
                std::vector<std::string> expected;
                for (const auto& [id, points] : reference(query, inSpace))
                    expected.push_back(id);
                ASSERT_FALSE(expected.empty()) << query;
                // Page by page: a short page would shift the next one's offset with it.
                for (size_t offset = 0; offset < expected.size(); offset += 50) {
                    const auto page = idsOf(search(query, view, std::nullopt,
                                                   std::to_string(offset)));
                    const auto end = expected.begin() + long(std::min(offset + 50, expected.size()));
                    EXPECT_EQ(page, std::vector<std::string>(expected.begin() + long(offset), end))
                        << query << " in " << view << " from " << offset;
                }
            }
    }
}

// A beginning longer than the index's prefixes that begins one word only is looked up as that
// word; one beginning several words, or none, is left as it is.
TEST_F(SearchBlocksTest, OnlyTheWordALongBeginningBeginsIsFound) {
    create("Quasar lanterns\n\nlantern lanternfish zephyrs 中文分词");
    struct Case {
        const char* prefix;
        std::optional<std::string> word;
    };
    const Case cases[] = {
        {"quas", "quasar"},        {"quasar", "quasar"},      {"zephyr", "zephyrs"},
        {"lante", std::nullopt},   {"lantern", std::nullopt}, {"lanternf", "lanternfish"},
        {"quasars", std::nullopt}, {"qu", "quasar"},          {"中文", "中文"},
        {"zzzz", std::nullopt},    {"", std::nullopt},
    };
    library->access().read([&](corelib::SqliteConnection& connection) {
        SearchStore q(connection);
        for (const auto& c : cases)
            EXPECT_EQ(q.onlyWordBeginning(c.prefix), c.word) << c.prefix;
        return 0;
    });
}

// Every kind of query gives the plain ranking's pages, page by page, in all notes, a space and a
// tag: two words, long beginnings that begin one word of the index or several or none, a word
// with a hyphen, and Chinese words of one to four characters.
TEST_F(SearchRankingTest, EveryKindOfQueryGivesThePlainRankingPageByPage) {
    const auto space = spaces->spaceCreate("Space").id;
    const std::vector<std::string> words{"the",  "there", "quasar", "lantern",  "lanterns",
                                         "tea",  "tiger", "中文",   "中文分词", "中间文字",
                                         "分词", "文字",  "zephyr", "orbit"};
    std::mt19937 rng(23);
    const auto text = [&](size_t count) {
        std::string out;
        for (size_t k = 0; k < count; ++k)
            out += (k ? " " : "") + words[rng() % words.size()];
        return out;
    };
    std::vector<std::string> ids;
    for (size_t k = 0; k < 400; ++k) {
        std::vector<std::string> tags;
        if (k % 3 == 0)
            tags.push_back("topic");
        if (k % 5 != 1)
            clockMs += 1000;
        ids.push_back(notes
                          ->noteCreate("", text(1 + rng() % 4) + "\n\n" + text(rng() % 14),
                                       k % 2 ? std::optional(space) : std::nullopt, tags, "{}",
                                       "dev")
                          .id);
    }
    // Old notes saved again, some trashed, and one deleted for good whose word no live note
    // holds any more.
    for (size_t k = 0; k < 40; k += 9)
        update(ids[k], "the quasar " + text(2) + "\n\nlantern 中文分词 " + text(3),
               k % 2 ? std::optional(space) : std::nullopt);
    notes->noteDelete({ids[399], ids[250], ids[7]});
    const auto gone = create("Perihelion\n\nperihelion perihelions");
    notes->noteDelete({gone});
    notes->noteDeletePermanent({gone});
    create("Perihelions\n\nthe perihelions");

    const char* queries[] = {"the quasar", "the quas",    "quasa",        "quasar",     "quasars",
                             "lante",      "lantern",     "the lanterns", "there lant", "tea-tig",
                             "tea-tiger",  "zephy orbit", "perihelio",    "中",         "中文",
                             "中文分",     "中文分词",    "中间文",       "文字 quasa"};
    for (const char* query : queries)
        expectPlainRankingPageByPage(query, space);
    EXPECT_GT(referenceIn("the quas", std::nullopt, std::nullopt).size(), 100u);
    EXPECT_EQ(referenceIn("perihelio", std::nullopt, std::nullopt).size(), 1u);
}

namespace {

// The index of titles alone against one made afresh from the stored titles of the notes the
// index holds: how many word places either has that the other lacks.
int64_t titleIndexDrift(sqlite3* db) {
    const char* sql =
        "DROP TABLE IF EXISTS temp.expected_title_terms;"
        "DROP TABLE IF EXISTS temp.expected_titles;"
        "CREATE VIRTUAL TABLE temp.expected_titles USING fts5(title, content='', columnsize=0, "
        "tokenize='tulm_words_cjk_pairs', prefix='1 2 3');"
        "INSERT INTO temp.expected_titles(rowid, title) SELECT seq, title FROM notes "
        "WHERE title <> '';"
        "CREATE VIRTUAL TABLE temp.expected_title_terms "
        "USING fts5vocab(temp, expected_titles, instance);"
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.title_terms "
        "USING fts5vocab(main, notes_title_fts, instance);";
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << (error ? error : "");
        sqlite3_free(error);
        return -1;
    }
    return scalar(db, "SELECT (SELECT COUNT(*) FROM (SELECT term, doc, offset FROM "
                      "temp.title_terms EXCEPT SELECT term, doc, offset FROM "
                      "temp.expected_title_terms)) + (SELECT COUNT(*) FROM (SELECT term, doc, "
                      "offset FROM temp.expected_title_terms EXCEPT SELECT term, doc, offset "
                      "FROM temp.title_terms))");
}

} // namespace

// The index of titles alone holds every note's title as it is stored, whatever changed it: a
// save with a new title or body (of a long note kept in blocks too), the trash and back, a
// deletion for good, a rebuild of the index, and notes an import left to be indexed together.
TEST_F(SearchBlocksTest, TheTitleIndexFollowsEveryChangeOfTheNotes) {
    std::string plain;
    std::string chinese;
    std::string longNote;
    std::string gone;
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"created", [&] {
             plain = create("Orbit plans\n\nthe orbit of the moon");
             chinese = create("中文分词 notes\n\nbody 中文");
             longNote = create(longBody("Long zephyr title", {{100, "quasar"}}));
             gone = create("Perihelion\n\nsoon gone");
         }},
        {"renamed", [&] { update(plain, "Comet plans\n\nthe orbit of the moon"); }},
        {"body saved", [&] { update(plain, "Comet plans\n\nnew body words"); }},
        {"long note renamed",
         [&] { update(longNote, longBody("Lengthy nebula title", {{100, "quasar"}})); }},
        {"long note body saved",
         [&] { update(longNote, longBody("Lengthy nebula title", {{2000, "quasar"}})); }},
        {"long note made short", [&] { update(longNote, "Short nebula\n\nshort now"); }},
        {"short note made long", [&] { update(chinese, longBody("中文 long title")); }},
        {"made long, title kept", [&] { update(plain, longBody("Comet plans")); }},
        {"made short, title kept", [&] { update(plain, "Comet plans\n\nshort again"); }},
        {"trashed", [&] { notes->noteDelete({plain}); }},
        {"restored", [&] { notes->noteRestoreDelete({plain}); }},
        {"deleted for good", [&] {
             notes->noteDelete({gone});
             notes->noteDeletePermanent({gone});
         }},
        {"rebuilt", [&] { notes->rebuildSearchIndex(); }},
        {"indexed together", [&] {
             auto& index = library->searchIndex();
             library->access().write(
                 [&](corelib::SqliteConnection& c) { ASSERT_TRUE(index.deferNewNotes(c)); });
             create("Deferred aurora\n\nlater");
             create(longBody("Deferred long galaxy"));
             index.finishDeferred();
         }},
    };
    for (const auto& step : steps) {
        step.run();
        ASSERT_FALSE(notes->searchIndexRebuildInProgress()) << step.name;
        EXPECT_EQ(titleIndexDrift(db()), 0) << step.name;
    }
    EXPECT_FALSE(blockRowsOf(chinese).empty());
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM notes_title_fts WHERE notes_title_fts MATCH "
                           "'perihelion OR orbit OR zephyr'"),
              0);
    EXPECT_EQ(idsOf(search("galax")).size(), 1u);
}

// A fill of the index holds the write lock chunk by chunk. A save asked for while a chunk runs
// gets in once the block being indexed is in, not at the chunk's end, and the fill goes on
// after it with every note, the one saved meanwhile too.
TEST_F(SearchBlocksTest, ASaveAskedForDuringAnIndexFillGetsInAtTheNextBlock) {
    auto& index = library->searchIndex();
    library->access().write(
        [&](corelib::SqliteConnection& c) { ASSERT_TRUE(index.deferNewNotes(c)); });
    const auto big = create(longBody("Deferred long", {{39000, "quasar"}}, 40000));

    // The writer's inserts, in order: the fill's blocks, then the note the save adds.
    struct Seen {
        corelib::StoreAccess& access;
        std::function<void()> save;
        std::thread saver;
        int blocks = 0;
        int blocksWhenAsked = -1;
        int blocksWhenSaved = -1;
    } seen{library->access(), [this] { create("Saved meanwhile\n\nwhile the fill ran"); }};
    sqlite3_update_hook(
        db(),
        [](void* self, int op, const char*, const char* table, sqlite3_int64) {
            auto& s = *static_cast<Seen*>(self);
            if (op != SQLITE_INSERT)
                return;
            if (std::string_view(table) == "note_search_blocks") {
                // A few blocks into the first chunk, the save asks for the lock.
                if (++s.blocks == 3) {
                    s.blocksWhenAsked = s.blocks;
                    s.saver = std::thread(s.save);
                    while (!s.access.writerWaiting())
                        std::this_thread::yield();
                }
            } else if (std::string_view(table) == "notes" && s.blocksWhenAsked >= 0 &&
                       s.blocksWhenSaved < 0) {
                s.blocksWhenSaved = s.blocks;
            }
        },
        &seen);
    index.finishDeferred();
    if (seen.saver.joinable())
        seen.saver.join();
    sqlite3_update_hook(db(), nullptr, nullptr);

    ASSERT_EQ(seen.blocksWhenAsked, 3);
    ASSERT_GE(seen.blocksWhenSaved, 0) << "the save never landed";
    EXPECT_LE(seen.blocksWhenSaved - seen.blocksWhenAsked, 1)
        << "the save waited for the rest of the chunk";
    EXPECT_GT(blockRowsOf(big).size(), 100u);
    EXPECT_GE(seen.blocks, int(blockRowsOf(big).size())) << "the fill stopped at the save";
    EXPECT_FALSE(notes->searchIndexRebuildInProgress());
    EXPECT_THAT(idsOf(search("quasar")), ElementsAre(big));
    EXPECT_EQ(idsOf(search("meanwhile")).size(), 1u);
}

// A fill step taken back while it read how far a long note had got must not keep the note as
// if none of it were in the index: the next steps would index its blocks a second time, until
// the note counts more blocks than it has and the fill stops for good.
TEST_F(SearchBlocksTest, AFillStepStoppedWhileItReadsALongNotesPlaceLeavesNoHalfReadNote) {
    const auto big = create(longBody("Long note"));
    const size_t stored = blockRowsOf(big).size();
    ASSERT_GT(stored, 10u);
    const int64_t seq = scalar(db(), "SELECT seq FROM notes WHERE id = '" + big + "'");

    // Stops the statement that reads the note's blocks, as a waiting save would.
    struct Stop {
        bool armed = false;
    } stop;
    sqlite3_trace_v2(
        db(), SQLITE_TRACE_STMT,
        [](unsigned, void* self, void*, void* sql) {
            if (std::string_view(static_cast<const char*>(sql))
                    .starts_with("SELECT fts_row FROM note_search_blocks"))
                static_cast<Stop*>(self)->armed = true;
            return 0;
        },
        &stop);
    sqlite3_progress_handler(
        db(), 1, [](void* self) { return static_cast<Stop*>(self)->armed ? 1 : 0; }, &stop);
    SearchStore::PartialNote partial, ahead;
    int64_t through = 0;
    int rows = 0;
    EXPECT_ANY_THROW(library->access().write([&](corelib::SqliteConnection& c) {
        SearchStore(c).indexNotesAfter(seq - 1, std::chrono::steady_clock::now() + std::chrono::hours(1),
                                       size_t(1) << 30, [] { return false; }, through, rows,
                                       partial, ahead);
    }));
    sqlite3_progress_handler(db(), 0, nullptr, nullptr);
    sqlite3_trace_v2(db(), 0, nullptr, nullptr);
    ASSERT_TRUE(stop.armed);

    // Either no note is held, or the one held knows the blocks the index has of it.
    if (partial.seq != 0) {
        EXPECT_EQ(partial.seq, seq);
        EXPECT_EQ(partial.committed, stored);
        EXPECT_EQ(partial.done, stored);
    }
    EXPECT_EQ(blockRowsOf(big).size(), stored);
}

// The fill reads a long note before it indexes it: ahead of the step, from a read snapshot, and
// in a step taken back for a save before any of its blocks was in, which keeps the note read for
// the next step. A save of that very note in between must leave the fill with the text saved.
TEST_F(SearchBlocksTest, ALongNoteSavedAfterTheFillReadItIsIndexedAsSaved) {
    auto& index = library->searchIndex();
    library->access().write(
        [&](corelib::SqliteConnection& c) { ASSERT_TRUE(index.deferNewNotes(c)); });
    const std::string wasTakenBack = longBody("Taken back", {{20, "quasar"}});
    const auto takenBack = create(wasTakenBack);
    const auto readAhead = create(longBody("Read ahead", {{20, "nebula"}}));
    const auto seqOf = [&](const std::string& id) {
        return scalar(db(), "SELECT seq FROM notes WHERE id = '" + id + "'");
    };
    ASSERT_TRUE(blockRowsOf(takenBack).empty());

    const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
    SearchStore::PartialNote partial, ahead;
    int64_t through = 0;
    int rows = 0;
    EXPECT_ANY_THROW(library->access().write([&](corelib::SqliteConnection& c) {
        SearchStore(c).indexNotesAfter(seqOf(takenBack) - 1, far, size_t(1) << 30,
                                       [] { return true; }, through, rows, partial, ahead);
        throw std::runtime_error("taken back for a save");
    }));
    partial.done = partial.committed;
    ASSERT_EQ(partial.seq, seqOf(takenBack));
    ASSERT_EQ(partial.committed, 0u);
    library->access().read([&](corelib::SqliteConnection& c) {
        SearchStore(c).readAhead(seqOf(readAhead) - 1, ahead);
    });
    ASSERT_EQ(ahead.seq, seqOf(readAhead));

    // The saves, as the notes module makes them while the fill has not reached the notes.
    library->access().write([&](corelib::SqliteConnection& c) {
        SearchStore(c).unindexPartial(seqOf(takenBack), wasTakenBack, partial);
    });
    update(takenBack, longBody("Taken back", {{20, "pulsar"}}));
    update(readAhead, longBody("Read ahead", {{20, "comet"}}));

    bool more = true;
    int64_t after = seqOf(takenBack) - 1;
    while (more) {
        library->access().write([&](corelib::SqliteConnection& c) {
            more = SearchStore(c).indexNotesAfter(after, far, size_t(1) << 30,
                                                  [] { return false; }, through, rows, partial,
                                                  ahead);
        });
        after = through;
    }
    EXPECT_GT(indexRowsWith("pulsar"), 0);
    EXPECT_GT(indexRowsWith("comet"), 0);
    EXPECT_EQ(indexRowsWith("quasar"), 0);
    EXPECT_EQ(indexRowsWith("nebula"), 0);
}

// Background work that can be done again later (the index's fill and merge) gives the lock up
// to a save once it has run past its time: the statement running is ended, the transaction
// taken back, and the save gets in without waiting for the work's end. With nobody waiting, the
// same work commits.
TEST_F(SearchBlocksTest, AYieldingWriteIsTakenBackForAWaitingSave) {
    auto& access = library->access();
    // Counting to a billion: far longer than any save may wait.
    constexpr const char* kLongStatement =
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000000000) "
        "SELECT COUNT(*) FROM n;";
    std::atomic<bool> begun{false};
    std::optional<bool> outcome = true;
    std::thread background([&] {
        std::lock_guard lock(access.writeMutex());
        outcome = access.writeYielding(
            [&](corelib::SqliteConnection& c) {
                c.exec("INSERT INTO core_meta(key, value) VALUES('taken_back', '1');");
                begun = true;
                c.exec(kLongStatement);
                return true;
            },
            std::chrono::milliseconds(10));
    });
    while (!begun)
        std::this_thread::yield();
    create("Saved meanwhile");
    background.join();
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM core_meta WHERE key = 'taken_back'"), 0);
    EXPECT_EQ(idsOf(list()).size(), 1u);

    std::lock_guard lock(access.writeMutex());
    outcome = access.writeYielding(
        [](corelib::SqliteConnection& c) {
            c.exec("INSERT INTO core_meta(key, value) VALUES('kept', '1');");
            c.exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                   "WHERE x < 100000) SELECT COUNT(*) FROM n;");
            return false;
        },
        std::chrono::milliseconds(0));
    EXPECT_EQ(outcome, std::optional<bool>(false));
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM core_meta WHERE key = 'kept'"), 1);
}

// A store of the version before the index of titles alone gains it from the stored titles when
// it is opened, and a rebuild it left unfinished starts over, so that both indexes hold the
// same notes; searches find what they found before.
TEST_F(SearchRankingTest, AStoreOfThePreviousVersionGainsTheTitleIndex) {
    const int step = Store::versionAfterStep(corelib::kSearchTitlesSql);
    ASSERT_GT(step, 0);
    for (const bool rebuildLeft : {false, true}) {
        close();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        {
            Store old;
            old.openAtVersion(dir, step - 1);
            std::string sql =
                "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 299) "
                "INSERT INTO notes(id, pinned, updated_ms, created_at, updated_at, title, summary, "
                "history_id) SELECT 'note-' || n, 0, 1000 + n / 3, '2026-01-01T00:00:00.000Z', "
                "'2026-01-01T00:00:00.000Z', CASE n % 3 WHEN 0 THEN 'the quasar ' || n WHEN 1 "
                "THEN '中文分词 the ' || n ELSE 'orbit ' || n END, '', 'h' || n FROM k;"
                "INSERT INTO note_bodies(note_seq, device, meta_json, content) SELECT seq, '', "
                "'{}', title || char(10) || CASE seq % 4 WHEN 0 THEN 'the quasar the' ELSE "
                "'the orbit 中文' END FROM notes;";
            // An unfinished rebuild has indexed the first notes only.
            sql += rebuildLeft
                       ? "INSERT INTO notes_fts(rowid, title, content) SELECT n.seq, n.title, "
                         "b.content FROM notes n JOIN note_bodies b ON b.note_seq = n.seq "
                         "WHERE n.seq <= 100;"
                         "INSERT INTO core_meta(key, value) "
                         "VALUES('search_rebuild_indexed_through', '100');"
                       : "INSERT INTO notes_fts(rowid, title, content) SELECT n.seq, n.title, "
                         "b.content FROM notes n JOIN note_bodies b ON b.note_seq = n.seq;";
            ASSERT_EQ(sqlite3_exec(old.db(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        open();
        for (int k = 0; k < 2000 && notes->searchIndexRebuildInProgress(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(notes->searchIndexRebuildInProgress());
        EXPECT_EQ(scalar(db(), "PRAGMA user_version"), Store::currentSchemaVersion());
        EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM notes_title_fts WHERE notes_title_fts "
                               "MATCH 'the OR orbit'"),
                  300);
        EXPECT_EQ(titleIndexDrift(db()), 0) << rebuildLeft;
        for (const char* query : {"the quasar", "the", "orbit", "中文", "中文分", "qua"}) {
            const auto expected = referenceIn(query, std::nullopt, std::nullopt);
            EXPECT_FALSE(expected.empty()) << query;
            EXPECT_EQ(everyPage(query, "all"), expected) << query << " " << rebuildLeft;
        }
    }
}

// Searches ranked from the groups of their title hits (of one phrase, or of two phrases or more
// together) and a walk of the newest notes for the group below give the plain ranking's pages:
// groups larger and smaller than a page, title hits whose bodies lack another phrase, notes
// with title hits only, old notes saved again, trashed notes, in all notes, a space and a tag.
TEST_F(SearchRankingTest, RankingByTitleGroupsGivesThePlainRankingPageByPage) {
    const auto space = spaces->spaceCreate("Space").id;
    const std::vector<std::string> words{"the",  "the",  "there",   "quasar", "orbit", "tea",
                                         "中文", "分词", "中文分词", "文字",   "moon",  "more"};
    std::mt19937 rng(31);
    const auto text = [&](size_t count) {
        std::string out;
        for (size_t k = 0; k < count; ++k)
            out += (k ? " " : "") + words[rng() % words.size()];
        return out;
    };
    std::vector<std::string> ids;
    for (size_t k = 0; k < 900; ++k) {
        // Titles of up to seven words: some with three hits of a word, some with a word that no
        // body holds.
        std::string title = text(1 + rng() % 7);
        if (k % 13 == 0)
            title += " zenith";
        std::vector<std::string> tags;
        if (k % 3 != 2)
            tags.push_back("topic");
        if (k % 4 != 1)
            clockMs += 1000;
        ids.push_back(notes
                          ->noteCreate("", title + "\n\n" + text(rng() % 30),
                                       k % 5 ? std::optional(space) : std::nullopt, tags, "{}",
                                       "dev")
                          .id);
    }
    for (size_t k = 0; k < 60; k += 7)
        update(ids[k], "the the quasar orbit\n\nthe quasar " + text(4),
               k % 2 ? std::optional(space) : std::nullopt);
    notes->noteDelete({ids[899], ids[500], ids[14]});

    const char* queries[] = {"the quasar", "the orbit tea", "quasar the", "the zenith",
                             "zenith",     "mo",            "mor",        "th",
                             "中",         "中文",          "中文分",     "中文分词",
                             "the 中文",   "tea more moon"};
    for (const char* query : queries)
        expectPlainRankingPageByPage(query, space);
}

namespace {

// The notes holding `c` in their title or body, as a reader finds them, in creation order.
struct HeldNote {
    std::string id;
    std::string text; // title and body
};

std::set<std::string> notesHolding(const std::vector<HeldNote>& held, const std::string& c) {
    std::set<std::string> out;
    for (const auto& note : held)
        if (note.text.find(c) != std::string::npos)
            out.insert(note.id);
    return out;
}

std::set<std::string> asSet(const std::vector<std::string>& ids) {
    return {ids.begin(), ids.end()};
}

} // namespace

// One Chinese character finds every note holding it, wherever it sits in a run of Chinese text:
// at its start, in its middle, at its end (before punctuation, a word or the end of the text),
// alone, in a body, in a title or in the blocks of a long body. A character ending a run was
// found only where it also began a pair elsewhere in the note.
TEST_F(SearchRankingTest, OneChineseCharacterFindsEveryNoteHoldingIt) {
    std::vector<HeldNote> held;
    const auto add = [&](const std::string& title, const std::string& body) {
        clockMs += 1000;
        const auto id = notes->noteCreate(title, body, std::nullopt, {}, "{}", "dev").id;
        held.push_back({id, title + "\n" + body});
        return id;
    };
    add("静夜思", "床前明月光，疑是地上霜。举头望明月，低头思故乡。");
    add("", "出门记得带伞");
    add("挥挥手", "see you");
    add("Mixed", "SQLite数据库 and 表格x");
    add("单字 甲", "乙");
    std::string longText;
    while (longText.size() < 200'000)
        longText += "中文没有空格，一句接一句";
    add("Long", longText + "归");
    const struct Case {
        const char* character;
        const char* where;
    } cases[] = {
        {"床", "the start of a body's run"},     {"疑", "the start of a run after a comma"},
        {"月", "the middle and end of runs"},    {"思", "a title's end and a body's middle"},
        {"光", "the end of a run before a comma"}, {"霜", "the end of a run before a stop"},
        {"乡", "the end of the last run"},        {"伞", "the end of the text"},
        {"手", "the end of a title"},             {"挥", "the start of a title, twice"},
        {"夜", "the middle of a title"},          {"库", "the end of a run before a space"},
        {"格", "the end of a run before a word"}, {"甲", "a title's run of one"},
        {"乙", "a body's run of one"},            {"归", "the end of a long body's last block"},
        {"句", "every block of a long body"},     {"雪", "no note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.character) + ": " + c.where);
        const auto expected = notesHolding(held, c.character);
        const auto found = everyPage(c.character, "all");
        EXPECT_EQ(asSet(found), expected);
        EXPECT_EQ(found.size(), expected.size()) << "a note found twice";
    }

    // A store of many pages, whose searches take the ranking paths of large stores: a few
    // characters in runs of one to five, in titles and bodies, in a space and outside it.
    const auto space = spaces->spaceCreate("Space").id;
    const std::vector<std::string> alphabet{"甲", "乙", "丙", "丁", "戊", "己"};
    const char* separators[] = {"，", "。", " ", "x", "\n"};
    std::mt19937 rng(13);
    const auto runs = [&](size_t count) {
        std::string out;
        for (size_t k = 0; k < count; ++k) {
            for (size_t n = 1 + rng() % 5; n > 0; --n)
                out += alphabet[rng() % alphabet.size()];
            out += separators[rng() % std::size(separators)];
        }
        return out;
    };
    std::vector<HeldNote> inSpace;
    for (size_t k = 0; k < 700; ++k) {
        const std::string title = runs(1 + rng() % 2);
        const std::string body = runs(rng() % 6);
        if (k % 5 != 1)
            clockMs += 1000;
        const bool spaced = k % 3 != 0;
        const auto id = notes
                            ->noteCreate(title, body, spaced ? std::optional(space) : std::nullopt,
                                         {}, "{}", "dev")
                            .id;
        held.push_back({id, title + "\n" + body});
        if (spaced)
            inSpace.push_back(held.back());
    }
    for (const auto& character : alphabet) {
        SCOPED_TRACE(character);
        const auto expected = notesHolding(held, character);
        ASSERT_GT(expected.size(), 100u);
        const auto found = everyPage(character, "all");
        EXPECT_EQ(asSet(found), expected);
        EXPECT_EQ(found.size(), expected.size()) << "a note found twice";
        EXPECT_EQ(asSet(everyPage(character, space)), notesHolding(inSpace, character));
        // In the order the index ranks every match.
        expectPlainRankingPageByPage(character.c_str(), space);
    }
}

namespace {

// The index's tokenizer as the versions before gave it: a CJK run's last character was a token
// of its own only in a run of one.
int oldTokenize(Fts5Tokenizer*, void* context, int, const char* text, int length,
                int (*token)(void*, int, const char*, int, int, int)) {
    struct Walk {
        void* context;
        int (*token)(void*, int, const char*, int, int, int);
        bool lastCjk = false;
        int lastEnd = -1;
    } walk{context, token};
    return corelib::SearchTokenizer::tokenize(
        std::string_view(text, size_t(std::max(length, 0))), &walk,
        [](void* data, const char* t, int n, int start, int end, bool cjk) -> int {
            auto& w = *static_cast<Walk*>(data);
            const bool runEnd = cjk && w.lastCjk && w.lastEnd == end;
            w.lastCjk = cjk;
            w.lastEnd = end;
            return runEnd ? 0 : w.token(w.context, 0, t, n, start, end);
        });
}

// Makes `db` index with oldTokenize under the tokenizer's name, before it touches an index.
void useOldTokenizer(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    ASSERT_NE(api, nullptr);
    static fts5_tokenizer old{
        [](void*, const char**, int, Fts5Tokenizer** out) {
            static int instance;
            *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
            return SQLITE_OK;
        },
        [](Fts5Tokenizer*) {}, oldTokenize};
    ASSERT_EQ(api->xCreateTokenizer(api, corelib::SearchTokenizer::kName, nullptr, &old, nullptr),
              SQLITE_OK);
}

} // namespace

// A store whose index was written before the last character of a run became a token is indexed
// again when it is opened: a character ending a run, which it did not find, is found, in bodies,
// titles and long bodies kept in blocks; what it found before it still finds.
TEST_F(SearchRankingTest, AStoreOfThePreviousVersionFindsCharactersEndingARun) {
    const int step = Store::versionAfterStep(corelib::kSearchRunEndsSql);
    ASSERT_GT(step, 0);
    close();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        Store old;
        old.openAtVersion(dir, step - 1);
    }
    std::string longText;
    while (longText.size() < 100'000)
        longText += "中文没有空格，";
    {
        // A connection of its own, whose index uses the old tokenizer from its first row.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "data" / "core.sqlite3").c_str(), &db), SQLITE_OK);
        useOldTokenizer(db);
        const std::string sql =
            "INSERT INTO notes(seq, id, pinned, updated_ms, created_at, updated_at, title, "
            "summary, history_id) VALUES "
            "(1, 'poem', 0, 1000, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', "
            "'静夜思', '', 'h1'),"
            "(2, 'wave', 0, 2000, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', "
            "'挥挥手', '', 'h2'),"
            "(3, 'long', 0, 3000, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', "
            "'Long', '', 'h3');"
            "INSERT INTO note_bodies(note_seq, device, meta_json, content) VALUES "
            "(1, '', '{}', '床前明月光，疑是地上霜。'), (2, '', '{}', 'see you'),"
            "(3, '', '{}', '" + longText + "归');"
            "INSERT INTO notes_fts(rowid, title, content) SELECT n.seq, n.title, b.content "
            "FROM notes n JOIN note_bodies b ON b.note_seq = n.seq WHERE n.seq < 3;"
            "INSERT INTO notes_title_fts(rowid, title) SELECT seq, title FROM notes;";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        // The long note kept in blocks, as the version before indexed it.
        ASSERT_EQ(sqlite3_exec(db,
                               "INSERT INTO notes_fts(rowid, title, content) VALUES (3, 'Long', '');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        int64_t row = 0;
        int64_t position = 0;
        const std::string longBody = longText + "归";
        for (const auto block : SearchStore::bodyBlocks(longBody)) {
            --row;
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db,
                               "INSERT INTO notes_fts(rowid, title, content) VALUES (?1, '', ?2)",
                               -1, &stmt, nullptr);
            sqlite3_bind_int64(stmt, 1, row);
            sqlite3_bind_text(stmt, 2, block.data(), int(block.size()), SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_finalize(stmt);
            const std::string link = "INSERT INTO note_search_blocks(fts_row, note_seq, position) "
                                     "VALUES (" + std::to_string(row) + ", 3, " +
                                     std::to_string(position++) + ")";
            ASSERT_EQ(sqlite3_exec(db, link.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        ASSERT_GT(position, 1);
        // What the old index could not find.
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH '\"光\"*'"), 0);
        sqlite3_close(db);
    }
    open();
    for (int k = 0; k < 2000 && notes->searchIndexRebuildInProgress(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(notes->searchIndexRebuildInProgress());
    EXPECT_EQ(scalar(db(), "PRAGMA user_version"), Store::currentSchemaVersion());
    EXPECT_EQ(titleIndexDrift(db()), 0);
    const struct {
        const char* query;
        std::vector<std::string> ids;
    } cases[] = {
        {"光", {"poem"}}, {"霜", {"poem"}},          {"手", {"wave"}},
        {"思", {"poem"}}, {"归", {"long"}},          {"床前", {"poem"}},
        {"月", {"poem"}}, {"空格", {"long"}},        {"see", {"wave"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(everyPage(c.query, "all"), c.ids) << c.query;
}
