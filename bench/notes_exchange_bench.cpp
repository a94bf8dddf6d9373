// Notes export and import through the bridge, as the settings pages call them: a store of N
// notes of about 3 KB (100 of them linking an image each) exported to a zip archive, and that
// archive imported into an empty store. Besides the time, each run reports
//   ui_gap_ms    the longest the event loop went without turning while the call ran (the
//                interface thread must never stall), sampled by a 1 ms timer;
//   idle_gap_ms  the same while the loop only waited as long, with no call running: what the
//                machine's scheduler alone costs;
//   peak_mib     how far the process's peak resident memory rose during the call (the peak is
//                reset before each call), which must not grow with the archive's size.
//   unzip_ms     (import only) how long `unzip -o -q` takes to unpack the same archive into an
//                empty temporary folder, run in every iteration right after the import, so the
//                two are measured in the same conditions;
//   unzip_ratio  the import's time over unzip's, summed over the iterations;
//   search_ms    (import only) the mean time of a search in the store the import just filled,
//                over a few queries (words, a phrase, a word's beginning), run after the import
//                and outside its time: what the index the import left costs a search (the
//                index's segments are being merged in the background meanwhile);
//   merge_ms     (import only) how long after the import the background merge of the index's
//                segments ended;
//   search_merged_ms  the same searches as search_ms once that merge has ended.
// With TULM_EXCHANGE_BENCH_KEEP set to a folder, the archive each import size reads is copied
// there as notes-<N>.zip.
//
// BM_SaveDuringHeavyImport imports N notes of 16 MiB each (a zip that packs them about 80 to 1)
// while a small note is saved again and again through the bridge (see Typist), until the index
// the import wrote has been merged in the background. It reports
//   save_max_ms           the longest a save took;
//   save_max_write_ms     the same while the import call wrote the notes, save_max_index_ms
//                         while it then indexed them, and save_max_merge_ms after it, while
//                         the index was merged;
//   save_median_ms, save_p99_ms, saves  the median and 99th percentile of the saves, and
//                         their number;
//   import_ms, merge_ms   how long the import call took, and the merge after it.
// BM_SaveDuringCheckpoint writes N MiB of notes while a reader holds the write-ahead log, lets
// it go and saves a small note the same way until the log has been copied back into the store
// and cut back. It reports the saves as above, log_peak_mib (how large the log grew) and
// catch_up_ms (how long the copying took).
// The store is built through the core's notes and spaces modules directly, once per size.
#include "bench_support.h"
#include "notes_corpus.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "bridge/exchange.h"

#include "library/library.h"
#include "notes/notes_module.h"
#include "notes/notes_schema.h"
#include "spaces/spaces_module.h"
#include "store/store.h"
#include "store/wal_checkpointer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sodium.h>
#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr int kImages = 100;
// Searches timed in the store an import filled.
constexpr const char* kSearchQueries[] = {"lorem", "dolor sit", "Note 4242", "tempo", "magna aliqua"};

// A library's store read beside it, as it stands after each of its commits.
class StoreReader {
public:
    explicit StoreReader(const QString& documents) {
        const std::string path = corelib::Store::databasePath(documents.toStdString()).string();
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~StoreReader() { sqlite3_close(m_db); }
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;
    int64_t count(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        int64_t count = 0;
        if (m_db && sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return count;
    }
    // Whether the index segments an import left are still being merged.
    bool mergePending() { return marked(corelib::kSearchMergeMetaKey); }
    // Whether the index of an import's notes is still to be finished.
    bool rebuildPending() { return marked(corelib::kSearchRebuildMetaKey); }

private:
    bool marked(const char* key) {
        return count(std::string("SELECT COUNT(*) FROM core_meta WHERE key = '") + key + "'") > 0;
    }

    sqlite3* m_db = nullptr;
};

// Waits until the library in `documents` has merged the index segments its import left;
// answers how long that took.
double awaitMergeMs(const QString& documents) {
    QElapsedTimer waiting;
    waiting.start();
    StoreReader store(documents);
    while (store.mergePending() && waiting.elapsed() < 600000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return double(waiting.nsecsElapsed()) / 1e6;
}

// Sets the process's peak resident size back to its current size.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A memory line of /proc/self/status ("VmHWM:" the peak, "VmRSS:" now) in MiB.
double memoryMiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) / 1024.0;
    }
    return 0;
}
double peakMemoryMiB() {
    return memoryMiB("VmHWM:");
}
double currentMemoryMiB() {
    return memoryMiB("VmRSS:");
}

// Bytes this process has sent to storage so far ("write_bytes:" of /proc/self/io), in MiB.
double writtenMiB() {
    std::ifstream io("/proc/self/io");
    std::string line;
    const std::string field = "write_bytes:";
    while (std::getline(io, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) / (1024.0 * 1024.0);
    }
    return 0;
}

std::string hex(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// A documents folder holding `notes` notes and the images they link, made once per size.
QString libraryOf(int notes) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> made;
    auto& dir = made[notes];
    if (dir)
        return dir->path();
    dir = std::make_unique<QTemporaryDir>();
    const fs::path root = dir->path().toStdString();
    std::mt19937 random(42);
    std::vector<std::string> links;
    for (int i = 0; i < kImages; ++i) {
        std::string bytes(20000, '\0');
        for (char& c : bytes)
            c = char(random());
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        const std::string name = hex(digest, sizeof digest);
        const fs::path file = root / "uploads" / name.substr(0, 2) / name.substr(2, 2) / (name + ".png");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        links.push_back("quodo://assets/" + name.substr(0, 12) + ".png");
    }
    const auto library = std::make_shared<corelib::Library>(root);
    const corelib::LibraryAccess access = [library] { return library; };
    corelib::NotesModule service(access);
    std::vector<std::string> spaces;
    for (int s = 0; s < 10; ++s)
        spaces.push_back(corelib::SpacesModule(access).spaceCreate("Space " + std::to_string(s)).id);
    const std::string paragraph =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud.\n\n";
    for (int i = 0; i < notes; ++i) {
        std::string body = "# Note " + std::to_string(i) + "\n\n";
        while (body.size() < 3000)
            body += paragraph;
        if (i < kImages)
            body += "![image](" + links[size_t(i)] + ")\n";
        const std::vector<std::string> tags{"ROOT/project/" + std::to_string(i % 50),
                                            "topic/" + std::to_string(i % 7)};
        service.noteCreate("", body, spaces[size_t(i % 10)], tags, R"({"n":1})", "bench");
    }
    return dir->path();
}

// The longest the event loop went without turning while it waited `ms` with nothing to do: on
// a shared machine the scheduler alone stalls the loop, so a call's ui_gap_ms is read against it.
double idleGapMs(qint64 ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return double(longest);
}

// Runs one bridge call to its end on the event loop and reports how long the loop stalled.
template <typename Make> double runMeasuringStalls(Make make) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    await(make());
    return double(std::max(longest, clock.elapsed() - last));
}

// Milliseconds `unzip -o -q` takes to unpack `archive` into an empty temporary folder; none
// when there is no unzip or it fails.
std::optional<double> unzipMs(const QString& archive) {
    static const QString program = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (program.isEmpty())
        return std::nullopt;
    QTemporaryDir into;
    QElapsedTimer took;
    took.start();
    const int code = QProcess::execute(
        program, {QStringLiteral("-o"), QStringLiteral("-q"), archive, QStringLiteral("-d"),
                  into.path()});
    const double ms = double(took.nsecsElapsed()) / 1e6;
    if (code != 0)
        return std::nullopt;
    return ms;
}

// The core library loads once per process (a second load is refused); each size then opens its
// own documents folder.
QCoro::Task<void> openLibrary(QString documentsPath) {
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        co_await startBenchCore(documentsPath);
    } else {
        co_await benchCore().initLibrary(documentsPath);
    }
}

QString exportOnce(int notes, double* gap, double* peak) {
    QString archive;
    const double before = currentMemoryMiB();
    resetPeakMemory();
    *gap = runMeasuringStalls([&]() -> QCoro::Task<void> {
        ExportNotesOptions options;
        options.tagPathRoot = QStringLiteral("ROOT");
        archive = co_await bridge::exportNotes(benchCore(), libraryOf(notes), options);
    });
    *peak = peakMemoryMiB() - before;
    return archive;
}

void BM_ExportNotes(benchmark::State& state) {
    const int notes = int(state.range(0));
    const QString library = libraryOf(notes);
    await(openLibrary(library));
    double gap = 0, peak = 0, worstGap = 0, worstPeak = 0;
    double idleGap = 0;
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        exportOnce(notes, &gap, &peak);
        const qint64 ms = took.elapsed();
        worstGap = std::max(worstGap, gap);
        worstPeak = std::max(worstPeak, peak);
        state.PauseTiming();
        idleGap = std::max(idleGap, idleGapMs(ms));
        state.ResumeTiming();
    }
    state.counters["ui_gap_ms"] = worstGap;
    state.counters["idle_gap_ms"] = idleGap;
    state.counters["peak_mib"] = worstPeak;
}

void BM_ImportNotes(benchmark::State& state) {
    const int notes = int(state.range(0));
    await(openLibrary(libraryOf(notes)));
    double gap = 0, peak = 0;
    const QString archive = exportOnce(notes, &gap, &peak);
    if (const QString keep = qEnvironmentVariable("TULM_EXCHANGE_BENCH_KEEP"); !keep.isEmpty()) {
        const fs::path copy = fs::path(keep.toStdString()) / ("notes-" + std::to_string(notes) + ".zip");
        fs::copy_file(archive.toStdString(), copy, fs::copy_options::overwrite_existing);
    }
    double worstGap = 0, worstPeak = 0, idleGap = 0, written = 0;
    double importTotalMs = 0, unzipTotalMs = 0, searchTotalMs = 0, mergedSearchTotalMs = 0;
    double mergeTotalMs = 0;
    int searches = 0;
    // The searches of kSearchQueries, answering how long they took together.
    const auto searchAll = [] {
        double total = 0;
        for (const char* query : kSearchQueries) {
            QElapsedTimer searching;
            searching.start();
            await(benchCore().noteSearch(QStringLiteral("all"), std::nullopt, std::nullopt,
                                         std::nullopt, QString::fromUtf8(query)));
            total += double(searching.nsecsElapsed()) / 1e6;
        }
        return total;
    };
    bool unzipped = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto empty = std::make_unique<QTemporaryDir>();
        await(benchCore().initLibrary(empty->path()));
        state.ResumeTiming();
        const double before = currentMemoryMiB();
        const double writtenBefore = writtenMiB();
        resetPeakMemory();
        ImportNotesResult result;
        QElapsedTimer took;
        took.start();
        gap = runMeasuringStalls([&]() -> QCoro::Task<void> {
            ImportNotesOptions options;
            result = co_await bridge::importNotes(benchCore(), empty->path(), archive,
                                                  options);
        });
        peak = peakMemoryMiB() - before;
        written = std::max(written, writtenMiB() - writtenBefore);
        if (result.added != quint64(notes))
            state.SkipWithError("not every note was imported");
        const qint64 ms = took.elapsed();
        importTotalMs += double(took.nsecsElapsed()) / 1e6;
        worstGap = std::max(worstGap, gap);
        worstPeak = std::max(worstPeak, peak);
        state.PauseTiming();
        searchTotalMs += searchAll();
        // Done before unzip runs, so the two are measured alike.
        mergeTotalMs += awaitMergeMs(empty->path());
        mergedSearchTotalMs += searchAll();
        searches += int(std::size(kSearchQueries));
        empty.reset();
        const std::optional<double> unpacked = unzipMs(archive);
        unzipped = unzipped && unpacked;
        unzipTotalMs += unpacked.value_or(0);
        idleGap = std::max(idleGap, idleGapMs(ms));
        state.ResumeTiming();
    }
    state.counters["ui_gap_ms"] = worstGap;
    state.counters["idle_gap_ms"] = idleGap;
    state.counters["peak_mib"] = worstPeak;
    state.counters["written_mib"] = written;
    if (searches > 0) {
        state.counters["search_ms"] = searchTotalMs / searches;
        state.counters["search_merged_ms"] = mergedSearchTotalMs / searches;
        state.counters["merge_ms"] = mergeTotalMs / double(state.iterations());
    }
    if (unzipped && unzipTotalMs > 0) {
        state.counters["unzip_ms"] = unzipTotalMs / double(state.iterations());
        state.counters["unzip_ratio"] = importTotalMs / unzipTotalMs;
    }
}

// Text of about `bytes` in paragraphs of English and Chinese drawn from a small pool, so that a
// zip packs it tightly and its index holds long lists of the same words.
std::string heavyText(const std::string& title, size_t bytes, std::mt19937& pick) {
    static const std::vector<std::string> pool = [] {
        notes_corpus::Corpus corpus(17);
        std::vector<std::string> out;
        for (int k = 0; k < 24; ++k) {
            std::string paragraphs = corpus.note(k);
            out.push_back(paragraphs.substr(paragraphs.find('\n') + 1));
        }
        return out;
    }();
    std::string text = "# " + title + "\n\n";
    while (text.size() < bytes)
        text += pool[pick() % pool.size()];
    text.resize(text.rfind('\n', bytes) + 1);
    return text;
}

// A zip of `notes` notes of just under 16 MiB each (the import's limit for one note), made once.
QString heavyArchive(int notes) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> made;
    auto& dir = made[notes];
    if (dir)
        return dir->path() + QStringLiteral("/heavy.zip");
    dir = std::make_unique<QTemporaryDir>();
    constexpr size_t kNoteBytes = (size_t(16) << 20) - 4096;
    const fs::path root = dir->path().toStdString();
    const std::string path = (root / "heavy.zip").string();
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::mt19937 pick(3);
    // Written to files first: the notes together are more than memory should hold.
    std::vector<fs::path> files;
    for (int k = 0; k < notes; ++k) {
        files.push_back(root / ("note-" + std::to_string(k) + ".md"));
        std::ofstream(files.back(), std::ios::binary)
            << heavyText("Heavy note " + std::to_string(k), kNoteBytes, pick);
        zip_source_t* source = zip_source_file(za, files.back().c_str(), 0, -1);
        zip_file_add(za, ("heavy/Heavy note " + std::to_string(k) + ".md").c_str(), source,
                     ZIP_FL_ENC_UTF_8);
    }
    if (zip_close(za) != 0)
        std::abort();
    for (const fs::path& file : files)
        fs::remove(file);
    return QString::fromStdString(path);
}

// How long the typist types, saving all the while, and then stops.
constexpr int kTypingMs = 1000;
constexpr int kTypingPauseMs = 1000;

void pauseFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A small note saved again and again through the bridge: far more often than the editor saves
// (a few seconds after the last key), every 20 ms or so, never two at once, for a second at a
// time with a second's pause between, as someone types and stops. Background work that cannot
// be cut finer than the gap between two saves (one word's list in the index's merge) gets done in
// those pauses. Keeps how long each save took.
class Typist {
public:
    // Without pauses where nothing in the background needs them.
    enum class Pauses { Taken, None };
    explicit Typist(Pauses pauses = Pauses::Taken) : m_pauses(pauses) {
        m_id = await(benchCore().noteCreate(QString(), QStringLiteral("Typing\n\nmeanwhile"),
                                            std::nullopt, {}, QStringLiteral("{}"),
                                            QStringLiteral("bench")))
                   .id;
        const auto detail =
            await(benchCore().noteDetailWithDevice(m_id, true, QStringLiteral("bench")));
        m_history = detail.historyId;
        m_branch = detail.branch;
    }
    // One save and the pause after it; answers how long the save took.
    double save(std::vector<double>& saves) {
        QElapsedTimer took;
        took.start();
        const auto out = await(benchCore().noteUpdate(
            m_id, QString(), QStringLiteral("Typing\n\nmeanwhile, save %1").arg(++m_round),
            std::nullopt, {}, QStringLiteral("{}"), QStringLiteral("bench"), m_history, m_branch,
            std::nullopt));
        const double ms = double(took.nsecsElapsed()) / 1e6;
        m_history = out.historyId;
        m_branch = out.branch;
        saves.push_back(ms);
        pauseFor(20);
        const bool typedLongEnough = !m_typing.isValid() || m_typing.elapsed() >= kTypingMs;
        if (m_pauses == Pauses::Taken && typedLongEnough) {
            if (m_typing.isValid())
                pauseFor(kTypingPauseMs);
            m_typing.start();
        }
        return ms;
    }

private:
    QString m_id;
    QString m_history;
    std::optional<QString> m_branch;
    int m_round = 0;
    Pauses m_pauses;
    QElapsedTimer m_typing; // since the typing went on after a pause
};

void reportSaves(benchmark::State& state, std::vector<double> saves) {
    std::sort(saves.begin(), saves.end());
    const auto at = [&](size_t percent) {
        return saves.empty() ? 0 : saves[std::min(saves.size() - 1, saves.size() * percent / 100)];
    };
    state.counters["save_max_ms"] = saves.empty() ? 0 : saves.back();
    state.counters["save_median_ms"] = at(50);
    state.counters["save_p99_ms"] = at(99);
    state.counters["saves"] = double(saves.size());
}

void BM_SaveDuringHeavyImport(benchmark::State& state) {
    const int notes = int(state.range(0));
    const QString archive = heavyArchive(notes);
    std::vector<double> saves;
    double maxDuringWrite = 0, maxDuringIndex = 0, maxDuringMerge = 0;
    double importTotalMs = 0, mergeTotalMs = 0;
    for (auto _ : state) {
        auto documents = std::make_unique<QTemporaryDir>();
        await(openLibrary(documents->path()));
        Typist typist;
        bool imported = false;
        QElapsedTimer importing;
        importing.start();
        // Kept in a variable: the coroutine reaches what it captured through the lambda.
        const auto importAll = [&]() -> QCoro::Task<void> {
            ImportNotesOptions options;
            try {
                const auto result = co_await bridge::importNotes(benchCore(), documents->path(),
                                                                 archive, options);
                if (result.added != quint64(notes))
                    state.SkipWithError("not every note was imported");
            } catch (const std::exception& e) {
                // A refusal (too little room on the disk, say) ends the run instead of leaving
                // the typist saving for ever.
                state.SkipWithError(e.what());
            }
            imported = true;
        };
        auto import = importAll();
        StoreReader store(documents->path());
        while (!imported) {
            // Once every note is in (the typist's too), the call indexes them.
            const bool indexing = store.count("SELECT COUNT(*) FROM notes") > notes;
            double& worst = indexing ? maxDuringIndex : maxDuringWrite;
            worst = std::max(worst, typist.save(saves));
        }
        importTotalMs += double(importing.nsecsElapsed()) / 1e6;
        // An index the import left unfinished would make its figures look better than they are.
        if (store.rebuildPending())
            state.SkipWithError("the import left its notes' index unfinished");

        QElapsedTimer merging;
        merging.start();
        while (store.mergePending() && merging.elapsed() < 1'800'000)
            maxDuringMerge = std::max(maxDuringMerge, typist.save(saves));
        mergeTotalMs += double(merging.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        // The next size or iteration opens a library of its own.
        documents.reset();
        state.ResumeTiming();
    }
    reportSaves(state, saves);
    state.counters["save_max_write_ms"] = maxDuringWrite;
    state.counters["save_max_index_ms"] = maxDuringIndex;
    state.counters["save_max_merge_ms"] = maxDuringMerge;
    state.counters["import_ms"] = importTotalMs / double(state.iterations());
    state.counters["merge_ms"] = mergeTotalMs / double(state.iterations());
}

// BM_SaveDuringCheckpoint writes N MiB of notes of 8 MiB each while a reader keeps the
// write-ahead log from being copied back, then lets go and saves a small note again and again
// until the log has been copied into the store and started over (its file cut back).
void BM_SaveDuringCheckpoint(benchmark::State& state) {
    const int mib = int(state.range(0));
    std::vector<double> saves;
    double catchUpTotalMs = 0, logPeakMiB = 0;
    std::mt19937 pick(5);
    const std::string body = heavyText("Big note", size_t(8) << 20, pick);
    for (auto _ : state) {
        state.PauseTiming();
        auto documents = std::make_unique<QTemporaryDir>();
        await(openLibrary(documents->path()));
        Typist typist(Typist::Pauses::None);
        const std::string path =
            corelib::Store::databasePath(documents->path().toStdString()).string();
        const fs::path log = path + "-wal";
        sqlite3* reader = nullptr;
        sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM sqlite_master;", nullptr, nullptr,
                     nullptr);
        for (int written = 0; written < mib; written += 8)
            await(benchCore().noteCreate(
                QString(), QString::fromStdString(body + std::to_string(written)), std::nullopt,
                {}, QStringLiteral("{}"), QStringLiteral("bench")));
        logPeakMiB = std::max(logPeakMiB, double(fs::file_size(log)) / (1 << 20));
        state.ResumeTiming();

        sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        QElapsedTimer catching;
        catching.start();
        const auto kept = uintmax_t(corelib::WalCheckpointer::kLogBytesKept);
        while (fs::file_size(log) > kept && catching.elapsed() < 300'000)
            typist.save(saves);
        catchUpTotalMs += double(catching.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        documents.reset();
        state.ResumeTiming();
    }
    reportSaves(state, saves);
    state.counters["log_peak_mib"] = logPeakMiB;
    state.counters["catch_up_ms"] = catchUpTotalMs / double(state.iterations());
}

BENCHMARK(BM_ExportNotes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportNotes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
// 127 notes is the import that once kept a save waiting 12.8 s (2 GiB of text).
BENCHMARK(BM_SaveDuringHeavyImport)
    ->Arg(16)
    ->Arg(127)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SaveDuringCheckpoint)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
