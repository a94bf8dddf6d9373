// The space selector's own cost once the core has answered: 200 spaces and 5,000 tags (paths up
// to 6 levels) delivered in the core's pages of 100. The core here answers at once from memory,
// so the figures are the interface's share: opening the selector until the full tag index is
// shown (with the 50 pages answered at once, and each on its own event-loop turn, drawn as it
// comes), and one keystroke of the filter.

#include "bench_support.h"
#include "bench_timing.h"

#include "platform/async_task.h"
#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/space_list_notifier.h"
#include "widgets/spaces/space_selector_content.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kSpaces = 200;
constexpr int kTags = 5000;
constexpr int kPageSize = 100;
constexpr int kMaxDepth = 6;

class MemoryCore final : public CoreLibApiUnimplemented {
public:
    MemoryCore() {
        for (int i = 0; i < kSpaces; ++i) {
            const QString id = QStringLiteral("space-%1").arg(i);
            spaces.items.append(SpaceItem{id, QStringLiteral("Space %1").arg(i)});
            counts.counts.insert(id, 500);
        }
        counts.counts.insert(QStringLiteral("inbox"), 0);
        // A forest of 5,000 tags: each tag's parent is an earlier tag less than 6 levels deep,
        // or none; siblings spread over 200 roots.
        std::vector<int> depth;
        std::vector<int> parentOf;
        for (int i = 0; i < kTags; ++i) {
            int parent = -1;
            if (i >= 200) {
                parent = int((qint64(i) * 7919 + 13) % i);
                // Too deep: hang it one level higher.
                while (depth[parent] >= kMaxDepth)
                    parent = parentOf[parent];
            }
            const int level = parent < 0 ? 1 : depth[parent] + 1;
            depth.push_back(level);
            parentOf.push_back(parent);
            const QString name = QStringLiteral("tag%1").arg(i);
            const QString path =
                (parent < 0 ? QString() : tags[parent].fullPath) + name + u'/';
            tags.append({QString::number(i), parent < 0 ? QString() : QString::number(parent),
                         name, path, false, qint64(i % 40)});
        }
    }

    QCoro::Task<SpaceListOut> spaceList() override { co_return SpaceListOut(spaces); }
    QCoro::Task<NoteCount> noteCount() override { co_return NoteCount(counts); }
    QCoro::Task<TagFlatListOut> tagFlatListWithNoteCount(const std::optional<QString>&, bool,
                                                         quint32 page) override {
        // A real core answers each page on a later turn of the event loop, so each page is
        // drawn on its own.
        if (pagesOnSeparateTurns)
            co_await delay(0);
        TagFlatListOut out;
        out.page = page;
        out.pageSize = kPageSize;
        out.total = quint32(tags.size());
        const int first = int(page - 1) * kPageSize;
        out.items = tags.mid(first, kPageSize);
        out.hasMore = first + kPageSize < tags.size();
        co_return out;
    }

    SpaceListOut spaces;
    NoteCount counts;
    QList<TagFlatListItem> tags;
    bool pagesOnSeparateTurns = false;
};

struct Fixture {
    Fixture() {
        container.overrideWith(coreLibApiProvider, [this](Ref&) {
            return std::shared_ptr<CoreLibApi>(std::shared_ptr<void>(), &core);
        });
        container.overrideWith(coreLibraryBootstrapProvider, [](Ref&) {
            return std::make_unique<CoreLibraryBootstrapNotifier>(
                CoreLibraryBootstrapState::ready(QStringLiteral("/nonexistent")));
        });
        await(container.read(spaceListNotifierProvider).refresh());
        QApplication::processEvents();
    }

    // The overlay's content at the panel's largest size, started as after its first frame.
    std::unique_ptr<SpaceSelectorContent> open() {
        SpaceSelectorContent::Config config;
        config.showCloseButton = true;
        config.profile = PickerInteractionProfile::desktopOverlay;
        config.dismiss = [](DesktopOverlayFocusRestoreReason) {};
        auto content = std::make_unique<SpaceSelectorContent>(container, std::move(config));
        content->resize(532, 472);
        content->show();
        content->startNow();
        while (content->tagController().loader().isLoading() || content->isRedrawPending())
            QApplication::processEvents();
        QApplication::processEvents();
        return content;
    }

    MemoryCore core;
    ProviderContainer container;
};

void OpenSelectorWithFullTagIndex(benchmark::State& state) {
    Fixture fixture;
    int rows = 0;
    for (auto _ : state) {
        auto content = fixture.open();
        rows = content->totalSelectableCount();
        state.PauseTiming();
        content.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}

void OpenSelectorPagesOnSeparateTurns(benchmark::State& state) {
    Fixture fixture;
    fixture.core.pagesOnSeparateTurns = true;
    int rows = 0;
    for (auto _ : state) {
        auto content = fixture.open();
        rows = content->totalSelectableCount();
        state.PauseTiming();
        content.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}

void FilterKeystroke(benchmark::State& state) {
    Fixture fixture;
    auto content = fixture.open();
    QLineEdit* field = content->filterField();
    // Typing "tag1", "tag12", … and back: every keystroke filters all 5,200 rows.
    const QStringList texts{"t", "ta", "tag", "tag1", "tag12", "tag123", "tag12", "tag1",
                            "tag", "ta", "space 1", "space", "sp", "s", ""};
    int i = 0;
    for (auto _ : state) {
        field->setText(texts[i++ % texts.size()]);
        QApplication::processEvents();
    }
    state.counters["rows"] = double(content->totalSelectableCount());
}

BENCHMARK(OpenSelectorWithFullTagIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSelectorPagesOnSeparateTurns)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
