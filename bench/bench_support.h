#pragma once

// Runs a task on the event loop until it finishes; benchmarks time calls this way, as the
// application's interface thread would see them.

#include "analytics/analytics_service.h"
#include "core_bridge/core_lib.h"
#include "core_bridge/reply_channels.h"
#include "core_bridge_generated.h"
#include "markdown_highlight/highlight_style.h"
#include "platform/logger.h"
#include "services/bootstrap_files.h"
#include "services/repositories/markdown_analysis_repository.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<void> {
        value.emplace(co_await task);
        loop.quit();
    };
    auto running = run();
    if (!value)
        loop.exec();
    return std::move(*value);
}

inline void await(QCoro::Task<void> task)
{
    bool done = false;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<void> {
        co_await task;
        done = true;
        loop.quit();
    };
    auto running = run();
    if (!done)
        loop.exec();
}

// Runs the event loop until `done` (true) or the time is up (false).
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// The benchmark's loader of the core library, kept for the process as the core's threads are.
inline CoreLib& benchCoreLib()
{
    static CoreLib* lib = new CoreLib;
    return *lib;
}

// The core's calls; startBenchCore() must have completed.
inline CoreLibApi& benchCore()
{
    return benchCoreLib().api();
}

// The editor's analysis worker over the bench's core.
inline MarkdownAnalysisRepository& benchAnalysis()
{
    static MarkdownAnalysisRepository* analysis = new MarkdownAnalysisRepository(benchCore());
    return *analysis;
}

// Loads the core library built beside the benchmark and initialises it with `documentsPath`.
inline QCoro::Task<void> startBenchCore(QString documentsPath)
{
    // Built outside the co_await: g++ 12 destroys a braced temporary of a co_await expression
    // twice, which released the application's cached folder path once too often.
    CoreLib::Options options{true, QCoreApplication::applicationDirPath(), kCoreContentHash};
    co_await benchCoreLib().init(std::move(options));
    co_await benchCore().initLibrary(documentsPath);
}

// Usage events of the benchmarks go nowhere.
inline AnalyticsService& benchAnalytics()
{
    static AnalyticsService analytics;
    return analytics;
}

// The shipped highlight themes, once benchHighlightSetUp() has loaded them.
inline HighlightThemes& benchThemes()
{
    static HighlightThemes themes;
    return themes;
}

// Starts the core on `documentsPath` and seeds and loads the shipped highlight themes there, as
// start-up does.
inline QCoro::Task<void> benchHighlightSetUp(QString documentsPath)
{
    co_await startBenchCore(documentsPath);
    copyPredefinedAssetsToDocumentsDirectory(bootstrapCopyTargets(), documentsPath, appLog());
    co_await benchThemes().loadMdStyles(documentsPath);
}

// Starts the core, once per program, on a copy of the 100,000-note store that notes_bench builds
// (in TULM_NOTES_BENCH_CACHE, default a folder in the temporary directory). Without that store
// `state` is skipped with the reason and nothing is answered; else the copy's documents folder.
template <typename State> std::optional<QString> startHundredThousandNoteCore(State& state)
{
    namespace fs = std::filesystem;
    const QByteArray cacheEnv = qgetenv("TULM_NOTES_BENCH_CACHE");
    const fs::path cache = cacheEnv.isEmpty() ? fs::temp_directory_path() / "tulm-notes-bench-store"
                                              : fs::path(cacheEnv.toStdString());
    std::string version;
    std::ifstream(cache / "ready") >> version;
    if (version.rfind("notes-corpus-", 0) != 0) {
        state.SkipWithError("no 100,000-note store: run notes_bench once to build it");
        return std::nullopt;
    }
    static QTemporaryDir documents;
    static bool started = false;
    if (!started) {
        fs::copy(cache / "data", fs::path(documents.path().toStdString()) / "data",
                 fs::copy_options::recursive);
        ReplyChannels::instance();
        await(startBenchCore(documents.path()));
        started = true;
    }
    return documents.path();
}
