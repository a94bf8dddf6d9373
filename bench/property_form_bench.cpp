// The property form over a map of 2,000 nodes (100 objects of 19 mixed fields): building the
// form in a shown window, one key edit committed (rename plus the export that follows it), and
// one structural change.

#include "models/json_tree_serializer.h"
#include "widgets/common/json_editor/form/json_node_list.h"
#include "widgets/common/json_editor/form/json_node_row.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

// Each object has 15 scalar fields and one list. The remainder of f by 3 picks the type: for i =
// 2, field3 is "text 203", field4 is the number 204 and field5 is false. The ordered JSON type
// keeps the insertion order, on which the lookup by position in the key edit benchmark relies.
PropertyMap largeMap() {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (int i = 0; i < 100; ++i) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (int f = 0; f < 15; ++f) {
            const std::string key = "field" + std::to_string(f);
            switch (f % 3) {
            case 0:
                object[key] = "text " + std::to_string(i * 100 + f);
                break;
            case 1:
                object[key] = i * 100 + f;
                break;
            default:
                object[key] = (f % 2) == 0;
            }
        }
        // One array of three numbers: 4 nodes, so 1 + 15 + 4 = 20 per object.
        object["list"] = nlohmann::ordered_json::array({1, 2.5, 3});
        root["entry" + std::to_string(i)] = std::move(object);
    }
    return PropertyMap::fromJson(std::move(root));
}

// Counts each node together with its whole subtree: a leaf gives 1, an empty list 0. One object of
// the map gives 1 + 15 + 4 = 20, so 100 objects make 2,000.
int countNodes(const QList<JsonNode>& nodes) {
    int count = 0;
    for (const JsonNode& node : nodes)
        count += 1 + countNodes(node.children);
    return count;
}

void PropertyFormBuild(benchmark::State& state) {
    const PropertyMap map = largeMap();
    for (auto _ : state) {
        // Declared before the window so that it outlives the form, which holds a pointer to it;
        // locals are destroyed in reverse order.
        JsonTreeController controller(JsonTreeSerializer::importFromJson(map));
        // Hosted as the editor hosts it: in a scroll area of a window.
        QScrollArea window;
        window.setWidgetResizable(true);
        auto* list = new JsonNodeList(&controller, true);
        // The scroll area takes ownership of the list, so nothing here deletes it.
        window.setWidget(list);
        window.resize(480, 800);
        window.show();
        // Runs the pending layout and paint events inside the measured time, so the figure covers
        // a form that is shown and not merely constructed.
        QApplication::processEvents();
        benchmark::DoNotOptimize(list->builtRowCount());
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
    // Both counters are filled after the loop, from a fresh import and a fresh form, so gathering
    // them costs no measured time.
    state.counters["nodes"] = countNodes(JsonTreeSerializer::importFromJson(map));
    {
        JsonTreeController controller(JsonTreeSerializer::importFromJson(map));
        QScrollArea window;
        window.setWidgetResizable(true);
        auto* list = new JsonNodeList(&controller, true);
        window.setWidget(list);
        window.resize(480, 800);
        window.show();
        QApplication::processEvents();
        state.counters["built_rows"] = list->builtRowCount();
    }
}

void PropertyFormKeyEditCommit(benchmark::State& state) {
    JsonTreeController controller(JsonTreeSerializer::importFromJson(largeMap()));
    QScrollArea window;
    window.setWidgetResizable(true);
    auto* list = new JsonNodeList(&controller, true);
    window.setWidget(list);
    window.resize(480, 800);
    window.show();
    QApplication::processEvents();
    // A field deep in the middle of the map, edited through its row's key field.
    const JsonNode& entry = controller.roots().at(50);
    // Children keep the order of the map, so position 7 is field7 of entry50. The node reference
    // is used only here, before the edits begin.
    JsonNodeRow* row = list->rowForNode(entry.children.at(7).id);
    QLineEdit* key = row->keyField();
    bool flip = false;
    for (auto _ : state) {
        // The names alternate, starting with "renamed", so every commit is a real change of key
        // and none repeats the current name.
        key->setText(flip ? QStringLiteral("field7") : QStringLiteral("renamed"));
        flip = !flip;
        controller.commitKey(row->node().id, key->text());
        // Asking for the exported map puts the export that follows an edit into the measured time.
        benchmark::DoNotOptimize(controller.exportedMap().size());
    }
}

// A structural change (collapsing and expanding an object) rebuilds the whole flat list.
void PropertyFormToggleExpanded(benchmark::State& state) {
    JsonTreeController controller(JsonTreeSerializer::importFromJson(largeMap()));
    QScrollArea window;
    window.setWidgetResizable(true);
    auto* list = new JsonNodeList(&controller, true);
    window.setWidget(list);
    window.resize(480, 800);
    window.show();
    QApplication::processEvents();
    // A copy of the id, so it stays valid whatever the toggling does to the nodes.
    const QString id = controller.roots().at(1).id;
    for (auto _ : state) {
        // Successive iterations go opposite ways, so the result averages collapsing and expanding.
        // Events run within the measured time to include work the change leaves for the event
        // loop.
        controller.toggleExpanded(id);
        QApplication::processEvents();
        benchmark::DoNotOptimize(list->builtRowCount());
    }
}

} // namespace

// Benchmarks run in the order they are registered, which here differs from the order of their
// definitions.
BENCHMARK(PropertyFormToggleExpanded)->Unit(benchmark::kMillisecond);
BENCHMARK(PropertyFormBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(PropertyFormKeyEditCommit)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Set before QApplication, which chooses the platform plugin as it is constructed. It replaces
    // any value from the environment, so these windows never reach a real display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
