// The recently opened notes switcher (Ctrl+P) in the whole application over the 100,000-note
// store that notes_bench builds (in TULM_NOTES_BENCH_CACHE, default a folder in the temporary
// directory; run notes_bench once first), with 100 recent notes and one of them open in the
// editor of a 1280x800 window, offscreen.
//
//   CtrlPToShown   from the Ctrl+P key press reaching the window until the switcher's first
//                  frame is painted (median over the iterations; worst_ms, and ready_ms until
//                  its filter has the keyboard focus and the keys typed meanwhile go on;
//                  first_ms, the session's first).
//
// Each iteration closes the switcher with Escape and waits until the editor has the focus
// again.

#include "bench_home.h"
#include "bench_support.h"

#include "app/app_routes.h"
#include "app/feature_links.h"
#include "core_bridge_generated.h"
#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/note_editor_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "widgets/app/my_app.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/note_list/recent_opened_notes_switcher.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

RecentOpenedNotesOverlayHost* overlayIn(QWidget* root) {
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (auto* host = dynamic_cast<RecentOpenedNotesOverlayHost*>(widget))
            return host;
    return nullptr;
}

NoteBodyEditor* shownEditor(QWidget* root) {
    for (NoteBodyEditor* editor : root->findChildren<NoteBodyEditor*>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

// Notes the first paint of the switcher's panel.
class PaintWatch final : public QObject {
public:
    QElapsedTimer* clock = nullptr;
    qint64 paintedNs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (paintedNs < 0 && event->type() == QEvent::Paint &&
            watched->objectName() == QLatin1String("recentNotesOverlayPanel"))
            paintedNs = clock->nsecsElapsed();
        return false;
    }
};

void pressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

void CtrlPToShown(benchmark::State& state) {
    const std::optional<QString> documents = startHundredThousandNoteCore(state);
    if (!documents)
        return;

    ProviderContainer container;
    provideAppRoutes(container);
    container.overrideWith(coreLibApiProvider, [](Ref&) {
        return std::shared_ptr<CoreLibApi>(std::shared_ptr<void>(), &benchCore());
    });
    container.overrideWith(coreLibraryBootstrapProvider, [path = *documents](Ref&) {
        return std::make_unique<CoreLibraryBootstrapNotifier>(
            CoreLibraryBootstrapState::ready(path));
    });
    provideFeatureLinks(container);

    MyApp app(container);
    app.resize(1280, 800);
    app.show();
    app.activateWindow();
    spinUntil([&] { return container.read(noteListProvider).state().items.size() >= 50; });
    // 100 recent notes, the newest open in the editor.
    QList<NoteItem> rows;
    std::optional<QString> cursor;
    while (rows.size() < 100) {
        const NoteListOut page =
            await(benchCore().noteList(std::nullopt, std::nullopt, cursor, std::nullopt,
                                       std::nullopt));
        if (page.items.isEmpty())
            break;
        rows += page.items;
        cursor = page.items.last().id;
    }
    auto& recent = container.read(recentOpenedNotesProvider);
    for (qsizetype i = 0; i < std::min<qsizetype>(rows.size(), 100); ++i)
        await(recent.recordOpened(rows[i].id, rows[i].title));
    const QString open = rows[std::min<qsizetype>(rows.size(), 100) - 1].id;
    container.read(openedNoteIdProvider).setState(open);
    spinUntil([&] {
        const NoteEditorState& s = container.read(noteEditorProvider).state();
        return shownEditor(&app) && !s.isLoading && s.noteDetailId == open;
    });
    shownEditor(&app)->setFocus();
    spinUntil([&] { return shownEditor(&app)->hasFocus(); });
    // The opened note's view is restored, and the window idle, before the first key: the user's
    // first Ctrl+P comes after the note showed, not in the same instant.
    spinUntil([] { return false; }, 1000);

    // As the application does a moment after start-up.
    OpenRecentOpenedNotes::prewarm(&app, container);
    spinUntil([] { return false; }, 300);
    QElapsedTimer clock;
    clock.start();
    PaintWatch paint;
    paint.clock = &clock;
    qApp->installEventFilter(&paint);
    std::vector<double> shown;
    std::vector<double> ready;
    for (auto _ : state) {
        paint.paintedNs = -1;
        const qint64 pressedNs = clock.nsecsElapsed();
        pressKey(&app, Qt::Key_P, Qt::ControlModifier);
        qint64 readyNs = -1;
        spinUntil([&] {
            if (readyNs < 0)
                if (RecentOpenedNotesOverlayHost* host = overlayIn(&app);
                    host && host->content()->filterField()->hasFocus())
                    readyNs = clock.nsecsElapsed();
            return readyNs >= 0 && paint.paintedNs >= 0;
        });
        const double ms = (paint.paintedNs - pressedNs) / 1e6;
        state.SetIterationTime(ms / 1e3);
        shown.push_back(ms);
        ready.push_back((readyNs - pressedNs) / 1e6);
        pressKey(&app, Qt::Key_Escape);
        spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !overlayIn(&app) && shownEditor(&app)->hasFocus();
        });
    }
    qApp->removeEventFilter(&paint);
    // The first Ctrl+P of a session builds the switcher's widgets and fonts.
    if (!shown.empty())
        state.counters["first_ms"] = shown.front();
    std::sort(shown.begin(), shown.end());
    std::sort(ready.begin(), ready.end());
    if (!shown.empty()) {
        state.counters["median_ms"] = shown[shown.size() / 2];
        state.counters["worst_ms"] = shown.back();
        state.counters["ready_median_ms"] = ready[ready.size() / 2];
    }
    state.counters["recent_notes"] = double(recent.state().size());
}

} // namespace

BENCHMARK(CtrlPToShown)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QTemporaryDir home;
    useBenchHome(home);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
