// Searches and saves at 100,000 notes through the bridge, as the application calls them, for
// comparing builds of the core: the core library comes from CORE_LIB_NATIVE_LIB_DIR (default:
// beside this program), so one program measures each build in turn (bench/search/
// compare_search.py interleaves them run by run).
//
// The store holds the notes corpus of notes_bench. It is built once, through the bridge by the
// core loaded at the time, into TULM_SEARCH_BENCH_BASE (default: a folder in the temporary
// directory), and the queries are chosen from it then and kept beside it (queries.txt), so every
// build is asked the same. Build it with the oldest core to be compared: a newer core upgrades
// an older store when it opens it. `--prepare DIR` copies the base into DIR, opens it (waiting
// for an upgrade to finish, whose time it reports) and leaves it ready; a run copies
// TULM_SEARCH_BENCH_STORE (default: the base) to a fresh folder, so the saves it measures never
// pile up.
#include "bench_support.h"
#include "notes_corpus.h"

#include "notes/search_extension.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace {

using namespace notes_corpus;
namespace fs = std::filesystem;

constexpr const char* kBaseVersion = "search-bench-1";

fs::path envPath(const char* name, const fs::path& fallback) {
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : fs::path(value.toStdString());
}

fs::path basePath() {
    return envPath("TULM_SEARCH_BENCH_BASE", fs::temp_directory_path() / "tulm-search-bench-base");
}

// A read connection to a store that knows the search index's tokenizer.
struct RawStore {
    explicit RawStore(const fs::path& documents) {
        const auto path = documents / "data" / "core.sqlite3";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.string());
        corelib::SearchExtension::registerWith(db);
        sqlite3_exec(db, "CREATE VIRTUAL TABLE temp.vocab USING fts5vocab(main, notes_fts, row);",
                     nullptr, nullptr, nullptr);
    }
    ~RawStore() { sqlite3_close(db); }

    int64_t scalar(const std::string& sql, const std::string& bound = {}) const {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        if (stmt && !bound.empty())
            sqlite3_bind_text(stmt, 1, bound.c_str(), -1, SQLITE_TRANSIENT);
        int64_t value = 0;
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return value;
    }
    std::vector<std::string> texts(const std::string& sql) const {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        std::vector<std::string> out;
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return out;
    }
    std::string text(const std::string& sql) const {
        const auto all = texts(sql);
        return all.empty() ? std::string() : all.front();
    }
    int64_t notesMatching(const std::string& expression) const {
        return scalar("SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH ?1", expression);
    }

    sqlite3* db = nullptr;
};

// What each search asks, chosen once from the base store by how many notes hold it.
std::map<std::string, std::string> chooseQueries(const RawStore& raw) {
    const int64_t notes = raw.scalar("SELECT COUNT(*) FROM notes");
    const auto closest = [&](const char* where, int64_t target) {
        return raw.text(std::string("SELECT term FROM temp.vocab WHERE ") + where +
                        " ORDER BY abs(doc - " + std::to_string(target) + ") LIMIT 1");
    };
    std::map<std::string, std::string> q;
    q["word in nearly every note"] = closest("term GLOB '[a-z]*'", notes);
    q["common word"] = closest("term GLOB '[a-z]*' AND length(term) > 4", notes * 40 / 100);
    q["rare word"] = closest("term GLOB '[a-z]*' AND length(term) > 4", 20);
    q["two words"] = q["word in nearly every note"] + " " + q["common word"];
    q["Chinese pair"] = closest("unicode(term) >= 19968 AND length(term) = 2", notes * 3 / 100);
    // The three-character run held by the most notes, from the commonest pairs.
    const auto pairs = raw.texts("SELECT term FROM temp.vocab WHERE unicode(term) >= 19968 AND "
                                 "length(term) = 2 ORDER BY doc DESC LIMIT 12");
    int64_t best = -1;
    for (const auto& first : pairs) {
        const std::string second = first.substr(3);
        for (const auto& next : raw.texts("SELECT term FROM temp.vocab WHERE term GLOB '" + second +
                                          "?' ORDER BY doc DESC LIMIT 4")) {
            const int64_t n = raw.notesMatching("\"" + first + " " + next + "\"");
            if (n > best) {
                best = n;
                q["three-character Chinese word"] = first + next.substr(3);
            }
        }
    }
    // One character: the commonest, and one held by about as many notes as the pair above.
    // Counted from the pairs it begins, which an index of any version holds.
    const std::string firstChars =
        "SELECT substr(term, 1, 1) c, SUM(doc) n FROM temp.vocab WHERE unicode(term) >= 19968 AND "
        "length(term) = 2 GROUP BY c ";
    q["one Chinese character"] = raw.text(firstChars + "ORDER BY n DESC LIMIT 1");
    q["one uncommon Chinese character"] = raw.text(
        firstChars + "ORDER BY abs(n - " + std::to_string(notes * 3 / 100) + ") LIMIT 1");
    // The beginnings of one, two and three letters held by the most words' notes.
    for (int letters = 1; letters <= 3; ++letters) {
        const std::string k = std::to_string(letters);
        q[k + "-letter prefix"] =
            raw.text("SELECT substr(term, 1, " + k + ") p FROM temp.vocab WHERE term GLOB "
                     "'[a-z]*' AND length(term) >= " + k + " GROUP BY p ORDER BY SUM(doc) DESC LIMIT 1");
    }
    return q;
}

// The base store: the corpus written through the bridge by the core loaded now.
void buildBase(const fs::path& base) {
    fs::remove_all(base);
    fs::create_directories(base);
    await(startBenchCore(QString::fromStdString(base.string())));
    std::vector<QString> spaces;
    for (int k = 0; k < kSpaces; ++k)
        spaces.push_back(await(benchCore().spaceCreate(QStringLiteral("Space %1").arg(k))).id);
    const auto tags = tagPaths();
    std::vector<double> tagWeights(tags.size());
    for (size_t k = 0; k < tags.size(); ++k)
        tagWeights[k] = 1.0 / double(k % 50 + 1);
    std::discrete_distribution<size_t> tagPick(tagWeights.begin(), tagWeights.end());
    Corpus corpus(20240501);
    std::mt19937_64 rng(7);
    const auto started = std::chrono::steady_clock::now();
    for (int k = 0; k < kNotes; ++k) {
        QStringList noteTags;
        for (int t = int(rng() % 4); t > 0; --t)
            noteTags.push_back(QString::fromStdString(tags[tagPick(rng)]));
        const size_t space = size_t(rng() % (kSpaces + 1));
        const auto spaceId = space < spaces.size() ? std::optional(spaces[space]) : std::nullopt;
        const auto created = await(benchCore().noteCreate(
            QString(), QString::fromStdString(corpus.note(k)), spaceId, noteTags,
            QStringLiteral("{}"), QStringLiteral("bench")));
        if (k % 5000 == 0)
            await(benchCore().noteMaskAsPinned(created.id, true));
        if (k % 10000 == 0)
            std::fprintf(stderr, "built %d notes (%.0f s)\n", k,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                             .count());
    }
    RawStore raw(base);
    sqlite3_exec(raw.db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    std::ofstream queries(base / "queries.txt");
    for (const auto& [name, query] : chooseQueries(raw))
        queries << name << '\t' << query << '\n';
    std::ofstream(base / "ready") << kBaseVersion;
}

std::map<std::string, std::string> readQueries(const fs::path& base) {
    std::map<std::string, std::string> out;
    std::ifstream in(base / "queries.txt");
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    // A base built before a query was added gets it chosen from it now, the others kept.
    if (!out.count("one uncommon Chinese character")) {
        for (const auto& [name, query] : chooseQueries(RawStore(base)))
            out.emplace(name, query);
        std::ofstream queries(base / "queries.txt");
        for (const auto& [name, query] : out)
            queries << name << '\t' << query << '\n';
    }
    return out;
}

void copyStore(const fs::path& from, const fs::path& to) {
    fs::remove_all(to / "data");
    fs::create_directories(to);
    fs::copy(from / "data", to / "data", fs::copy_options::recursive);
}

// Opens the store and waits until the core holds every note in its search index again (a core
// of a newer store version rebuilds it on opening); answers how long that took.
double openAndSettle(const fs::path& documents) {
    const auto started = std::chrono::steady_clock::now();
    await(startBenchCore(QString::fromStdString(documents.string())));
    while (await(benchCore().searchIndexRebuildInProgress()))
        QThread::msleep(100);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void describe(const fs::path& documents) {
    RawStore raw(documents);
    const int64_t pageSize = raw.scalar("PRAGMA page_size");
    const int64_t ftsPages =
        raw.scalar("SELECT COUNT(*) FROM dbstat WHERE name LIKE 'notes_fts%'");
    std::fprintf(stderr, "store: %lld notes, search index %.1f MB, schema %lld\n",
                 (long long)raw.scalar("SELECT COUNT(*) FROM notes"),
                 double(ftsPages * pageSize) / 1e6, (long long)raw.scalar("PRAGMA user_version"));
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

// Saves one note again and again, each time with a one-word edit in its middle.
void saveRepeatedly(benchmark::State& state, size_t bytes) {
    Corpus corpus(99);
    std::string text;
    for (int k = 0; text.size() < bytes; ++k)
        text += corpus.note(k);
    // Cut at a line end (never inside a character) and filled up with ASCII to the size.
    text.resize(text.rfind('\n', bytes) + 1);
    while (text.size() < bytes)
        text += text.size() % 64 == 63 ? '\n' : 'x';
    const auto created = await(benchCore().noteCreate(QString(), QString::fromStdString(text),
                                                      std::nullopt, {}, QStringLiteral("{}"),
                                                      QStringLiteral("bench")));
    QString bodies[2];
    for (int k = 0; k < 2; ++k) {
        std::string edited = text;
        edited.insert(text.find('\n', text.size() / 2), k ? " edited" : " changed");
        bodies[k] = QString::fromStdString(edited);
    }
    auto detail = await(benchCore().noteDetailWithDevice(created.id, true, QStringLiteral("bench")));
    QString history = detail.historyId;
    std::optional<QString> branch = detail.branch;
    int round = 0;
    for (auto _ : state) {
        const auto out = await(benchCore().noteUpdate(
            created.id, QString(), bodies[round++ % 2], std::nullopt, {}, QStringLiteral("{}"),
            QStringLiteral("bench"), history, branch, std::nullopt));
        history = out.historyId;
        branch = out.branch;
    }
}

// The core answers on threads of its own, so the time to run each for is wall time: this
// thread's processor time would take thousands of searches to fill.
template <typename F> void add(const std::string& name, F f) {
    benchmark::RegisterBenchmark(name.c_str(), f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->MinTime(0.3);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ReplyChannels::instance();

    const fs::path base = basePath();
    std::string version;
    std::ifstream(base / "ready") >> version;
    if (version != kBaseVersion) {
        std::fprintf(stderr, "building the 100,000-note store in %s through the bridge ...\n",
                     base.c_str());
        buildBase(base);
        return 0;
    }
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg.rfind("--prepare=", 0) == 0) {
            const fs::path dir = arg.substr(10);
            copyStore(base, dir);
            const double seconds = openAndSettle(dir);
            std::fprintf(stderr, "opened and settled in %.1f s\n", seconds);
            describe(dir);
            RawStore raw(dir);
            sqlite3_exec(raw.db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
            return 0;
        }
    }

    QTemporaryDir documents;
    const fs::path dir = documents.path().toStdString();
    copyStore(envPath("TULM_SEARCH_BENCH_STORE", base), dir);
    const double settled = openAndSettle(dir);
    if (settled > 5)
        std::fprintf(stderr, "the store took %.1f s to settle: prepare it first\n", settled);

    for (const auto& [name, query] : readQueries(base)) {
        const QString text = QString::fromStdString(query);
        std::fprintf(stderr, "%s: \"%s\"\n", name.c_str(), query.c_str());
        add("NoteSearch/" + name,
            [text](benchmark::State& state) { searchFor(state, text); });
    }
    add("NoteUpdate/5 KB", [](benchmark::State& state) { saveRepeatedly(state, 5000); });
    add("NoteUpdate/1 MiB", [](benchmark::State& state) { saveRepeatedly(state, 1 << 20); });

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
