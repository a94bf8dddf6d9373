// The note list's own cost: painting the first rows once a page is in, one scrolled frame while
// 2,000 rows (40 pages) are appended, and the memory a thousand loaded rows take. The rows are
// made here, so the core's time is not part of the figures.
//
// FirstRowsPaintedAfterTheCoreAnswers100k runs the whole list column (NoteListView, its holder
// and the real core) on a copy of the 100,000-note store that notes_bench builds (in
// TULM_NOTES_BENCH_CACHE, default a folder in the temporary directory; run notes_bench once
// first). It times from the moment the core's page reaches the list's holder to the end of the
// first paint of the rows, alternating all notes and one space; the core's own time is reported
// beside it.

#include "bench_support.h"

#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_list_notifier.h"
#include "widgets/note_list/note_list_model.h"
#include "widgets/note_list/note_row_delegate.h"
#include "widgets/note_list/note_list_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kPage = 50;

QList<NoteItem> makeRows(int first, int count) {
    QList<NoteItem> rows;
    rows.reserve(count);
    for (int i = first; i < first + count; ++i) {
        NoteItem row;
        row.id = QStringLiteral("n%1").arg(i, 8, 16, QLatin1Char('0'));
        row.title = QStringLiteral("Meeting notes %1 about the quarterly plan").arg(i);
        row.summary = QStringLiteral("…we agreed the <b>plan</b> for week %1 covers the garden, the "
                                     "shed and the <b>plan</b>ting of spring bulbs before the rain")
                          .arg(i);
        row.createdAt = QStringLiteral("2026-03-01T10:00:00.000Z");
        row.updatedAt = QStringLiteral("2026-03-02T11:30:00.000Z");
        row.spaceId = QStringLiteral("s1");
        row.spaceName = QStringLiteral("Work");
        row.pinned = i % 17 == 0 ? 1 : 0;
        row.tags = {QStringLiteral("projects/garden"), QStringLiteral("q%1").arg(i % 4),
                    QStringLiteral("home"), QStringLiteral("extra")};
        rows.append(std::move(row));
    }
    return rows;
}

struct ListUnderTest {
    ListUnderTest() {
        view.setModel(&model);
        view.setItemDelegate(new NoteRowDelegate(&view));
        view.setUniformItemSizes(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(360, 800);
        view.show();
        QApplication::processEvents();
    }
    // Lays out and paints the viewport as a frame would.
    void frame() {
        QApplication::processEvents();
        QPixmap target(view.viewport()->size());
        view.viewport()->render(&target);
    }
    NoteListModel model;
    QListView view;
};

void FirstRowsPainted(benchmark::State& state) {
    const QList<NoteItem> page = makeRows(0, kPage);
    for (auto _ : state) {
        ListUnderTest list;
        QElapsedTimer timer;
        timer.start();
        list.model.setRows(page, true);
        list.frame();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}

// This thread's processor time.
struct ThreadClock {
    qint64 cpuNs = 0;
    static ThreadClock now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return {qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec};
    }
};

// worst_frame_ms is wall time; worst_frame_cpu_ms the most processor time a frame took, and
// worst_frame_ran_ms what the slowest frame itself spent on the processor: a slow frame that
// ran briefly waited for the processor (a loaded machine), one that ran long did the list's own
// work.
// worst_frame_rows / worst_frame_step say where the slowest frame was.
void ScrollThrough2000Rows(benchmark::State& state) {
    const QList<NoteItem> all = makeRows(0, 2000);
    for (auto _ : state) {
        ListUnderTest list;
        qint64 worst = 0;
        qint64 worstCpu = 0;
        qint64 worstRan = 0;
        int worstRows = 0;
        int worstStep = 0;
        qint64 total = 0;
        int frames = 0;
        for (int loaded = kPage; loaded <= all.size(); loaded += kPage) {
            QElapsedTimer timer;
            timer.start();
            ThreadClock clock = ThreadClock::now();
            list.model.setRows(all.mid(0, loaded), true);
            QScrollBar* bar = list.view.verticalScrollBar();
            // Several frames per page as the user scrolls towards its end.
            for (int step = 0; step < 4; ++step) {
                bar->setValue(std::min(bar->maximum(), bar->value() + 1300));
                list.frame();
                const qint64 spent = timer.nsecsElapsed();
                const ThreadClock after = ThreadClock::now();
                const qint64 cpu = after.cpuNs - clock.cpuNs;
                if (spent > worst) {
                    worst = spent;
                    worstRan = cpu;
                    worstRows = loaded;
                    worstStep = step;
                }
                worstCpu = std::max(worstCpu, cpu);
                total += spent;
                ++frames;
                timer.restart();
                clock = ThreadClock::now();
            }
        }
        state.SetIterationTime(total / 1e9);
        state.counters["worst_frame_ms"] = worst / 1e6;
        state.counters["worst_frame_cpu_ms"] = worstCpu / 1e6;
        state.counters["worst_frame_ran_ms"] = worstRan / 1e6;
        // Rows loaded at the slowest frame, and whether it was the one a page came in with (0).
        state.counters["worst_frame_rows"] = worstRows;
        state.counters["worst_frame_step"] = worstStep;
        state.counters["mean_frame_ms"] = total / 1e6 / frames;
    }
}

void MemoryPer1000Rows(benchmark::State& state) {
    for (auto _ : state) {
        ListUnderTest list;
        list.model.setRows(makeRows(0, kPage), true);
        list.frame();
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        QList<NoteItem> rows = makeRows(0, 1000 + kPage);
        list.model.setRows(rows, true);
        list.frame();
        rows.clear();
        rows.squeeze();
        const size_t after = mallinfo2().uordblks;
        state.counters["MiB_per_1000_rows"] = double(after - before) / (1024.0 * 1024.0);
    }
}

// Times the first paint of the viewport after `armed` is set: the paint is run inside the filter
// so its end can be taken.
class PaintClock final : public QObject {
public:
    bool armed = false;
    bool painted = false;
    qint64 endNs = 0;
    QElapsedTimer* clock = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!armed || m_inside || event->type() != QEvent::Paint)
            return false;
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        endNs = clock->nsecsElapsed();
        painted = true;
        armed = false;
        return true;
    }

private:
    bool m_inside = false;
};

void FirstRowsPaintedAfterTheCoreAnswers100k(benchmark::State& state) {
    const std::optional<QString> documents = startHundredThousandNoteCore(state);
    if (!documents)
        return;

    ProviderContainer container;
    container.overrideWith(coreLibApiProvider, [](Ref&) {
        return std::shared_ptr<CoreLibApi>(std::shared_ptr<void>(), &benchCore());
    });
    container.overrideWith(coreLibraryBootstrapProvider, [path = *documents](Ref&) {
        return std::make_unique<CoreLibraryBootstrapNotifier>(
            CoreLibraryBootstrapState::ready(path));
    });
    QElapsedTimer clock;
    clock.start();
    // Registered before the view, so it runs first: the moment the page reaches the holder.
    qint64 answeredNs = -1;
    QObject owner;
    PaintClock paint;
    paint.clock = &clock;
    container.listen(noteListProvider, &owner,
                     [&](const NoteListState& before, const NoteListState& after) {
                         if (before.isLoading && !after.isLoading && !after.items.isEmpty()) {
                             answeredNs = clock.nsecsElapsed();
                             paint.armed = true;
                         }
                     });
    NoteListView view(container, true, false);
    view.resize(360, 900);
    view.show();
    view.listView()->viewport()->installEventFilter(&paint);
    NoteListNotifier& notes = container.read(noteListProvider);
    await(notes.refresh(FilterState{}));
    QApplication::processEvents();
    const auto spaces = await(benchCore().spaceList());
    FilterState space;
    space.spaceId = spaces.items.at(3).id;

    double coreMs = 0;
    double worstMs = 0;
    int rounds = 0;
    for (auto _ : state) {
        const FilterState filter = rounds % 2 == 0 ? space : FilterState{};
        answeredNs = -1;
        paint.painted = false;
        const qint64 askedNs = clock.nsecsElapsed();
        auto refresh = notes.refresh(filter);
        while (!paint.painted)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        await(std::move(refresh));
        const double ms = (paint.endNs - answeredNs) / 1e6;
        state.SetIterationTime(ms / 1e3);
        coreMs += (answeredNs - askedNs) / 1e6;
        worstMs = std::max(worstMs, ms);
        ++rounds;
    }
    state.counters["core_answer_ms"] = coreMs / std::max(1, rounds);
    state.counters["worst_ms"] = worstMs;
    state.counters["rows"] = view.model()->rowCount();
}

} // namespace

BENCHMARK(FirstRowsPainted)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(ScrollThrough2000Rows)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryPer1000Rows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstRowsPaintedAfterTheCoreAnswers100k)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
