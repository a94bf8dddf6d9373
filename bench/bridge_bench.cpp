// The bridge's own cost: an asynchronous round trip of a small call through the real core, and
// decoding a page of note-sized records.
#include "core_bridge/core_lib.h"
#include "core_bridge/reply_channels.h"
#include "core_bridge_generated.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <ctime>

namespace {

double threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void BM_AsyncRoundTrip(benchmark::State& state)
{
    // getTimeZone: the app encodes, a core worker decodes and answers, the reply is decoded on
    // the interface thread. The calls are awaited one after another by one coroutine on the
    // running event loop, as the application's code awaits them.
    QEventLoop loop;
    bool finished = false;
    const double cpuBefore = threadCpuMicros();
    auto calls = [&]() -> QCoro::Task<void> {
        for (auto _ : state)
            benchmark::DoNotOptimize(co_await benchCore().getTimeZone());
        finished = true;
        loop.quit();
    }();
    if (!finished)
        loop.exec();
    // The interface thread's own CPU time per call: encoding, the wake-up, the event loop's
    // turn and the decoding.
    state.counters["ui_cpu_us"] = (threadCpuMicros() - cpuBefore) / double(state.iterations());
}
BENCHMARK(BM_AsyncRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

QByteArray encodedPage(int count)
{
    NoteListOut page;
    for (int i = 0; i < count; ++i) {
        NoteItem item;
        item.id = QStringLiteral("n%1abcdef").arg(i);
        item.title = QStringLiteral("Meeting notes for the quarterly planning session %1").arg(i);
        item.summary = QString(200, u'x') + QStringLiteral(" 中文摘要 ") + QString(40, u'y');
        item.createdAt = QStringLiteral("2026-12-14T10:00:00.000Z");
        item.updatedAt = QStringLiteral("2026-12-14T11:00:00.000Z");
        item.spaceId = QStringLiteral("space-1");
        item.spaceName = QStringLiteral("Work");
        item.tags = {QStringLiteral("work/planning"), QStringLiteral("q4")};
        page.items.append(item);
    }
    WireWriter w(CoreBufferAllocator::heap());
    wireWrite(w, page);
    return QByteArray(reinterpret_cast<const char*>(w.data()), w.length());
}

void BM_DecodeNoteRecords(benchmark::State& state)
{
    const QByteArray bytes = encodedPage(1000);
    for (auto _ : state) {
        WireReader r(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        benchmark::DoNotOptimize(wireRead<NoteListOut>(r));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DecodeNoteRecords)->Unit(benchmark::kMicrosecond);

void BM_EncodeNoteRecords(benchmark::State& state)
{
    const QByteArray bytes = encodedPage(1000);
    WireReader r(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    const NoteListOut page = wireRead<NoteListOut>(r);
    for (auto _ : state) {
        WireWriter w(CoreBufferAllocator::heap());
        wireWrite(w, page);
        benchmark::DoNotOptimize(w.length());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_EncodeNoteRecords)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ReplyChannels::instance();
    QTemporaryDir documents;
    await(startBenchCore(documents.path()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
