// The notes store at 100,000 notes, measured through the bridge as the application calls it:
// first pages of a space, a tag and all notes, a page 2,000 rows deep by keyset, searches for a
// common word, a rare word and two Chinese characters, and saving a 5 KB note.
//
// The store is built once through the core's notes service directly (much faster than 100,000
// bridge calls) into TULM_NOTES_BENCH_CACHE (default: a folder in the temporary directory), kept
// for later runs, and copied to a fresh folder for each run so the saves measured here never
// pile up in the cached store.
#include "core_bridge/core_lib.h"
#include "core_bridge/reply_channels.h"
#include "core_bridge_generated.h"

#include "library/library.h"
#include "notes/note_lists.h"
#include "notes/notes_module.h"
#include "spaces/spaces_module.h"
#include "store/store.h"

#include "bench_support.h"
#include "notes_corpus.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace notes_corpus;

namespace fs = std::filesystem;

void buildStore(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto library = std::make_shared<corelib::Library>(dir);
    const corelib::LibraryAccess access = [library] { return library; };
    corelib::NotesModule notes(access);
    std::vector<std::string> spaces;
    for (int k = 0; k < kSpaces; ++k)
        spaces.push_back(corelib::SpacesModule(access).spaceCreate("Space " + std::to_string(k)).id);
    const auto tags = tagPaths();
    std::vector<double> tagWeights(tags.size());
    for (size_t k = 0; k < tags.size(); ++k)
        tagWeights[k] = 1.0 / double(k % 50 + 1);
    std::discrete_distribution<size_t> tagPick(tagWeights.begin(), tagWeights.end());
    Corpus corpus(20240501);
    std::mt19937_64 rng(7);
    const auto started = std::chrono::steady_clock::now();
    for (int k = 0; k < kNotes; ++k) {
        std::vector<std::string> noteTags;
        for (int t = int(rng() % 4); t > 0; --t)
            noteTags.push_back(tags[tagPick(rng)]);
        // One note in 21 is in the inbox.
        const size_t space = size_t(rng() % (kSpaces + 1));
        const auto spaceId = space < spaces.size() ? std::optional(spaces[space]) : std::nullopt;
        const auto created = notes.noteCreate("", corpus.note(k), spaceId, noteTags, "{}", "bench");
        if (k % 5000 == 0)
            notes.noteMaskAsPinned(created.id, true);
        if (k % 10000 == 0)
            std::fprintf(
                stderr, "built %d notes (%.0f s)\n", k,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    sqlite3_exec(library->store().db(), "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr,
                 nullptr);
    std::ofstream(dir / "ready") << kCorpusVersion;
}

struct Fixture {
    QString documents;
    QString space;
    QString tag;
    QString commonWord;
    QString mostCommonWord;
    QString rareWord;
    QString rarestSearch;
    QString chinesePair;
    QString deepCursorAll;
    QString deepCursorSpace;
    QString noteToUpdate;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

int64_t scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    int64_t value = 0;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

// Terms of the index by the number of notes that hold them, for choosing honest queries.
std::string termWithDocCount(sqlite3* db, const char* where, int64_t target) {
    const std::string sql = std::string("SELECT term FROM temp.vocab WHERE ") + where +
                            " ORDER BY abs(doc - " + std::to_string(target) + ") LIMIT 1";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    std::string term;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        term = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return term;
}

int64_t docCount(sqlite3* db, const std::string& term) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT doc FROM temp.vocab WHERE term = ?1", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, term.c_str(), -1, SQLITE_TRANSIENT);
    int64_t n = 0;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
}

// Notes a search for `word` matches: those with a word it begins.
int64_t notesBegun(sqlite3* db, const std::string& word) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH ?1", -1, &stmt,
                       nullptr);
    const std::string expression = "\"" + word + "\"*";
    sqlite3_bind_text(stmt, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
    int64_t n = 0;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
}

// The word held by the fewest notes whose search matches about those notes only. Every word of
// the corpus is in a couple of hundred notes or more: the terms in a few dozen or fewer are words
// cut off by a title's length limit, which begin common words, so their searches are as large as
// a common word's.
std::string rarestSearch(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT term, doc FROM temp.vocab WHERE term GLOB '[a-z]*' AND "
                       "length(term) > 4 AND doc >= 50 ORDER BY doc, term",
                       -1, &stmt, nullptr);
    std::string found;
    while (stmt && found.empty() && sqlite3_step(stmt) == SQLITE_ROW) {
        const std::string term = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const int64_t doc = sqlite3_column_int64(stmt, 1);
        if (notesBegun(db, term) <= doc + doc / 4)
            found = term;
    }
    sqlite3_finalize(stmt);
    return found;
}

void describeStore(const fs::path& dir) {
    auto& f = fixture();
    corelib::Store store;
    store.open(dir);
    sqlite3* db = store.db();
    sqlite3_exec(db, "CREATE VIRTUAL TABLE temp.vocab USING fts5vocab(main, notes_fts, row);",
                 nullptr, nullptr, nullptr);
    const int64_t notes = scalar(db, "SELECT COUNT(*) FROM notes");
    // Queries picked by how many notes hold them: a common word in about 40% of the notes, a rare
    // one in about 20, and a Chinese pair in about 3%.
    const std::string common =
        termWithDocCount(db, "term GLOB '[a-z]*' AND length(term) > 4", notes * 40 / 100);
    const std::string rare = termWithDocCount(db, "term GLOB '[a-z]*' AND length(term) > 4", 20);
    // The worst case: a word in nearly every note.
    const std::string most = termWithDocCount(db, "term GLOB '[a-z]*'", notes);
    const std::string pair =
        termWithDocCount(db, "unicode(term) >= 19968 AND length(term) = 2", notes * 3 / 100);
    f.commonWord = QString::fromStdString(common);
    f.rareWord = QString::fromStdString(rare);
    f.mostCommonWord = QString::fromStdString(most);
    f.chinesePair = QString::fromStdString(pair);
    const std::string rareStart = rarestSearch(db);
    f.rarestSearch = QString::fromStdString(rareStart);
    std::fprintf(stderr,
                 "store: %lld notes; common word \"%s\" in %lld notes, rare word \"%s\" in %lld "
                 "(the words it begins in %lld), rarest search \"%s\" in %lld, Chinese "
                 "pair \"%s\" in %lld, most common word \"%s\" in %lld\n",
                 (long long)notes, common.c_str(), (long long)docCount(db, common), rare.c_str(),
                 (long long)docCount(db, rare), (long long)notesBegun(db, rare),
                 rareStart.c_str(), (long long)notesBegun(db, rareStart), pair.c_str(),
                 (long long)docCount(db, pair), most.c_str(), (long long)docCount(db, most));

    const int64_t pageSize = scalar(db, "PRAGMA page_size");
    const int64_t pages = scalar(db, "PRAGMA page_count");
    const int64_t ftsPages = scalar(db, "SELECT COUNT(*) FROM dbstat WHERE name LIKE 'notes_fts%'");
    const int64_t versionPages =
        scalar(db, "SELECT COUNT(*) FROM dbstat WHERE name LIKE 'note_versions%'");
    const int64_t bodyPages = scalar(db, "SELECT COUNT(*) FROM dbstat WHERE name = 'note_bodies'");
    const int64_t textBytes = scalar(db, "SELECT SUM(length(CAST(content AS BLOB))) "
                                         "FROM note_bodies");
    std::fprintf(stderr,
                 "store size: %.1f MB (note text %.1f MB, note bodies %.1f MB, search index "
                 "%.1f MB, versions %.1f MB)\n",
                 double(pages * pageSize) / 1e6, double(textBytes) / 1e6,
                 double(bodyPages * pageSize) / 1e6, double(ftsPages * pageSize) / 1e6,
                 double(versionPages * pageSize) / 1e6);
}

void BM_NoteListFirstPage_Space(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(await(benchCore().noteList(
            fixture().space, std::nullopt, std::nullopt, std::nullopt, std::nullopt)));
}

void BM_NoteListFirstPage_All(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(await(benchCore().noteList(
            QStringLiteral("all"), std::nullopt, std::nullopt, std::nullopt, std::nullopt)));
}

void BM_NoteListFirstPage_Tag(benchmark::State& state) {
    const auto& tag = fixture().tag;
    for (auto _ : state)
        benchmark::DoNotOptimize(await(benchCore().noteList(QStringLiteral("all"), QStringList{tag},
                                                            std::nullopt, tag, std::nullopt)));
}

void BM_NoteListKeyset2000Deep_All(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            await(benchCore().noteList(QStringLiteral("all"), std::nullopt, fixture().deepCursorAll,
                                       std::nullopt, std::nullopt)));
}

void BM_NoteListKeyset2000Deep_Space(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(await(benchCore().noteList(
            fixture().space, std::nullopt, fixture().deepCursorSpace, std::nullopt, std::nullopt)));
}

void searchFor(benchmark::State& state, const QString& query) {
    qsizetype rows = 0;
    for (auto _ : state) {
        const auto page = await(benchCore().noteSearch(QStringLiteral("all"), std::nullopt,
                                                       std::nullopt, std::nullopt, query));
        rows = page.items.size();
    }
    state.counters["rows"] = double(rows);
}

void BM_NoteSearch_CommonWord(benchmark::State& state) {
    searchFor(state, fixture().commonWord);
}

void BM_NoteSearch_MostCommonWord(benchmark::State& state) {
    searchFor(state, fixture().mostCommonWord);
}

void BM_NoteSearch_RareWord(benchmark::State& state) {
    searchFor(state, fixture().rareWord);
}

void BM_NoteSearch_RarestSearch(benchmark::State& state) {
    searchFor(state, fixture().rarestSearch);
}

void BM_NoteSearch_ChinesePair(benchmark::State& state) {
    searchFor(state, fixture().chinesePair);
}

void BM_NoteSearch_InSpace(benchmark::State& state) {
    qsizetype rows = 0;
    for (auto _ : state)
        rows = await(benchCore().noteSearch(fixture().space, std::nullopt, std::nullopt,
                                            std::nullopt, fixture().commonWord))
                   .items.size();
    state.counters["rows"] = double(rows);
}

void BM_NoteUpdate5KB(benchmark::State& state) {
    const QString id = fixture().noteToUpdate;
    auto detail = await(benchCore().noteDetailWithDevice(id, true, QStringLiteral("bench")));
    QString history = detail.historyId;
    std::optional<QString> branch = detail.branch;
    QString bodies[2];
    for (int k = 0; k < 2; ++k) {
        QString text = QStringLiteral("# Saved %1\n\n").arg(k);
        while (text.toUtf8().size() < 5000)
            text += QStringLiteral("Edited paragraph with a few words and 中文内容 %1. ").arg(k);
        bodies[k] = text;
    }
    int round = 0;
    for (auto _ : state) {
        const auto out = await(benchCore().noteUpdate(
            id, QString(), bodies[round++ % 2], detail.spaceId, detail.tags, detail.metaJson,
            QStringLiteral("bench"), history, branch, std::nullopt));
        history = out.historyId;
        branch = out.branch;
    }
}

void BM_NoteCount(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(await(benchCore().noteCount()));
}

void BM_TagTreeRoot(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            await(benchCore().tagListWithNoteCount(std::nullopt, QStringLiteral("all"), false)));
}

// The cursor the application holds after loading 2,000 rows: offsets up to 1,000 rows, then
// the last row's identifier.
QString cursorAfter2000(const QString& space) {
    qsizetype loaded = 0;
    std::optional<QString> cursor;
    while (loaded < 2000) {
        const auto page =
            await(benchCore().noteList(space, std::nullopt, cursor, std::nullopt, std::nullopt));
        loaded += page.items.size();
        cursor = loaded > 1000 ? page.items.last().id : QString::number(loaded);
    }
    return *cursor;
}

// Opening the store as initLibrary does, with the checks that refuse a damaged or read-only
// store, on the 100,000-note copy.
void BM_StoreOpenWithChecks(benchmark::State& state) {
    const fs::path dir = fixture().documents.toStdString();
    for (auto _ : state) {
        corelib::Library library(dir);
        benchmark::DoNotOptimize(library.store().isOpen());
    }
}

// The structure check that runs in the background after opening.
void BM_StoreFullCheck(benchmark::State& state) {
    const fs::path dir = fixture().documents.toStdString();
    for (auto _ : state) {
        corelib::Store store;
        store.open(dir);
        store.startBackgroundCheck(std::chrono::milliseconds(0));
        store.waitForBackgroundCheck();
        if (store.health().damaged())
            state.SkipWithError("the store was found damaged");
    }
}

// The first note-list page on a store just opened: straight away, and once the warm-up that
// initLibrary starts has run (the application asks for the list well after initLibrary).
void firstPageOnANewStore(benchmark::State& state, bool warmed) {
    const fs::path dir = fixture().documents.toStdString();
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_shared<corelib::Library>(dir);
        auto notes = std::make_unique<corelib::NotesModule>([library] { return library; });
        if (warmed)
            corelib::warmFirstListPage(*library);
        state.ResumeTiming();
        benchmark::DoNotOptimize(notes->noteList(std::string("all"), std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt));
        state.PauseTiming();
        notes.reset();
        library.reset();
        state.ResumeTiming();
    }
}

void BM_FirstPageOnANewStore_Cold(benchmark::State& state) {
    firstPageOnANewStore(state, false);
}

void BM_FirstPageOnANewStore_Warmed(benchmark::State& state) {
    firstPageOnANewStore(state, true);
}

template <typename F> void add(const char* name, F f) {
    benchmark::RegisterBenchmark(name, f)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->MinTime(0.3);
}

} // namespace

int main(int argc, char** argv) {
    // The benchmark flags are taken out first: the application object keeps argv for its life.
    benchmark::Initialize(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ReplyChannels::instance();

    const QByteArray cacheEnv = qgetenv("TULM_NOTES_BENCH_CACHE");
    const fs::path cache = cacheEnv.isEmpty() ? fs::temp_directory_path() / "tulm-notes-bench-store"
                                              : fs::path(cacheEnv.toStdString());
    std::string version;
    std::ifstream(cache / "ready") >> version;
    if (version != kCorpusVersion) {
        std::fprintf(stderr, "building the 100,000-note store in %s ...\n", cache.c_str());
        buildStore(cache);
    }
    QTemporaryDir documents;
    fs::copy(cache / "data", fs::path(documents.path().toStdString()) / "data",
             fs::copy_options::recursive);
    describeStore(documents.path().toStdString());

    auto& f = fixture();
    f.documents = documents.path();
    await(startBenchCore(documents.path()));
    const auto spaces = await(benchCore().spaceList());
    f.space = spaces.items.at(3).id;
    const auto tags =
        await(benchCore().tagListWithNoteCount(std::nullopt, QStringLiteral("all"), false));
    // The tag with the most notes of its own: the slowest first page a tag can have.
    qint64 most = -1;
    for (const auto& item : tags.items) {
        if (item.noteCount.value_or(0) > most) {
            most = item.noteCount.value_or(0);
            f.tag = item.fullPath;
        }
    }
    std::fprintf(stderr, "tag \"%s\" holds %lld notes\n", qPrintable(f.tag), (long long)most);
    f.deepCursorAll = cursorAfter2000(QStringLiteral("all"));
    f.deepCursorSpace = cursorAfter2000(f.space);
    f.noteToUpdate =
        await(benchCore().noteList(f.space, std::nullopt, std::nullopt, std::nullopt, std::nullopt))
            .items.at(10)
            .id;

    add("NoteList/first page/space", BM_NoteListFirstPage_Space);
    add("NoteList/first page/all", BM_NoteListFirstPage_All);
    add("NoteList/first page/tag", BM_NoteListFirstPage_Tag);
    add("NoteList/keyset 2000 deep/all", BM_NoteListKeyset2000Deep_All);
    add("NoteList/keyset 2000 deep/space", BM_NoteListKeyset2000Deep_Space);
    add("NoteSearch/common word", BM_NoteSearch_CommonWord);
    add("NoteSearch/word in nearly every note", BM_NoteSearch_MostCommonWord);
    add("NoteSearch/rare word", BM_NoteSearch_RareWord);
    add("NoteSearch/rarest search", BM_NoteSearch_RarestSearch);
    add("NoteSearch/Chinese pair", BM_NoteSearch_ChinesePair);
    add("NoteSearch/common word in a space", BM_NoteSearch_InSpace);
    add("NoteUpdate/5 KB", BM_NoteUpdate5KB);
    add("NoteCount", BM_NoteCount);
    add("TagTree/root", BM_TagTreeRoot);
    add("Store/open with checks", BM_StoreOpenWithChecks);
    benchmark::RegisterBenchmark("Store/full check in the background", BM_StoreFullCheck)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(2);
    add("NoteList/first page on a new store/cold", BM_FirstPageOnANewStore_Cold);
    add("NoteList/first page on a new store/warmed", BM_FirstPageOnANewStore_Warmed);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
