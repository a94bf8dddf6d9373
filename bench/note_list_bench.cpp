// The note list's own cost: painting the first rows once a page is in, one scrolled frame while
// 2,000 rows (40 pages) are appended, and the memory a thousand loaded rows take. The rows are
// made here, so the core's time is not part of the figures.

#include "widgets/note/list/note_list_model.h"
#include "widgets/note/list/note_row_delegate.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>

#include <malloc.h>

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

void ScrollThrough2000Rows(benchmark::State& state) {
    const QList<NoteItem> all = makeRows(0, 2000);
    for (auto _ : state) {
        ListUnderTest list;
        qint64 worst = 0;
        qint64 total = 0;
        int frames = 0;
        for (int loaded = kPage; loaded <= all.size(); loaded += kPage) {
            QElapsedTimer timer;
            timer.start();
            list.model.setRows(all.mid(0, loaded), true);
            QScrollBar* bar = list.view.verticalScrollBar();
            // Several frames per page as the user scrolls towards its end.
            for (int step = 0; step < 4; ++step) {
                bar->setValue(std::min(bar->maximum(), bar->value() + 1300));
                list.frame();
                const qint64 spent = timer.nsecsElapsed();
                worst = std::max(worst, spent);
                total += spent;
                ++frames;
                timer.restart();
            }
        }
        state.SetIterationTime(total / 1e9);
        state.counters["worst_frame_ms"] = worst / 1e6;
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

} // namespace

BENCHMARK(FirstRowsPainted)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(ScrollThrough2000Rows)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryPer1000Rows)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
