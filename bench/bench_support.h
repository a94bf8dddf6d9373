#pragma once

// Runs a task on the event loop until it finishes; benchmarks time calls this way, as the
// application's interface thread would see them.

#include "analytics/analytics_service.h"
#include "core_bridge/core_lib.h"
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
#include <QThread>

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
