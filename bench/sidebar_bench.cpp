// The sidebar's own cost once the core has answered: counts of 200 spaces, the first tag level
// of 5,000 tags (paths up to 6 levels), and the tree's refresh after a save changed tags. The core here answers at once from memory, so the
// figures are the interface's share.

#include "bench_support.h"

#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/space_list_notifier.h"
#include "providers/tag_tree_controller.h"
#include "widgets/spaces/space_sidebar.h"
#include "widgets/spaces/tag_tree_widget.h"

#include <QApplication>
#include <QSet>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kSpaces = 200;
constexpr int kTags = 5000;
constexpr int kRoots = 250;

class MemoryCore final : public CoreLibApiUnimplemented {
public:
    MemoryCore() {
        for (int i = 0; i < kSpaces; ++i) {
            const QString id = QStringLiteral("space-%1").arg(i);
            spaces.items.append(SpaceItem{id, QStringLiteral("Space %1").arg(i)});
            counts.counts.insert(id, 500);
        }
        counts.counts.insert(QStringLiteral("inbox"), 0);
        QSet<QString> roots;
        for (int i = 0; i < kTags; ++i) {
            const QString root = QStringLiteral("tag%1").arg(i % kRoots);
            if (roots.contains(root))
                continue;
            roots.insert(root);
            rootLevel.items.append({QString::number(i), root + u'/', true, qint64(i)});
        }
    }

    QCoro::Task<SpaceListOut> spaceList() override { co_return SpaceListOut(spaces); }
    QCoro::Task<NoteCount> noteCount() override { co_return NoteCount(counts); }
    QCoro::Task<TagListWithNoteCountOut> tagListWithNoteCount(const std::optional<QString>& parent,
                                                              const std::optional<QString>&,
                                                              bool) override {
        if (!parent) {
            // Each answer counts one note more, as after a save, so the tree is shown anew.
            ++rounds;
            TagListWithNoteCountOut level(rootLevel);
            for (auto& item : level.items)
                item.noteCount = item.noteCount.value_or(0) + rounds;
            co_return level;
        }
        // One level of 20 leaves below each root (5,000 tags / 250 roots).
        TagListWithNoteCountOut children;
        for (int i = 0; i < kTags / kRoots; ++i) {
            children.items.append({*parent + u'.' + QString::number(i),
                                   *parent + QStringLiteral("/child%1/").arg(i), false,
                                   qint64(i)});
        }
        co_return children;
    }

    SpaceListOut spaces;
    NoteCount counts;
    TagListWithNoteCountOut rootLevel;
    qint64 rounds = 0;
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
        sidebar = std::make_unique<SpaceSidebar>(container, [] {});
        sidebar->resize(280, 900);
        sidebar->show();
        await(container.read(spaceListNotifierProvider).refresh());
        await(container.read(tagTreeStateProvider).reloadRoot());
        QApplication::processEvents();
    }

    MemoryCore core;
    ProviderContainer container;
    std::unique_ptr<SpaceSidebar> sidebar;
};

void SidebarCountsAfterAnswer(benchmark::State& state) {
    Fixture fixture;
    auto& spaces = fixture.container.read(spaceListNotifierProvider);
    for (auto _ : state) {
        await(spaces.refresh()); // loading, then 200 rows refilled with their counts
        QApplication::processEvents();
    }
    state.counters["spaces"] = double(fixture.sidebar->spaceEntries().size());
}

void FirstTagLevelAfterAnswer(benchmark::State& state) {
    Fixture fixture;
    auto& tree = fixture.container.read(tagTreeStateProvider);
    for (auto _ : state) {
        await(tree.reloadRoot()); // forget the tree, load and show the root level
        QApplication::processEvents();
    }
    state.counters["rows"] = double(fixture.sidebar->tagTree()->visibleRows().size());
}

// A note save that changed tags refreshes the tree: the root and every loaded level again
// (here five expanded roots of 20 children each), expansion kept.
void TagTreeRefreshAfterSave(benchmark::State& state) {
    Fixture fixture;
    auto& tree = fixture.container.read(tagTreeStateProvider);
    const QList<TagNodeData> roots = tree.state().getRootNodes();
    for (int i = 0; i < 5 && i < roots.size(); ++i) {
        await(tree.loadChildren(roots[i].id));
        tree.updateExpansion(roots[i].id, true);
    }
    QApplication::processEvents();
    for (auto _ : state) {
        await(tree.refresh());
        QApplication::processEvents();
    }
    state.counters["rows"] = double(fixture.sidebar->tagTree()->visibleRows().size());
}

BENCHMARK(SidebarCountsAfterAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(TagTreeRefreshAfterSave)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstTagLevelAfterAnswer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
