// The dual-mode property editor on a property map of 2,000 nodes (200 objects of 9 fields):
// switching form → YAML → form. The whole switch includes hiding and showing the form's 2,000
// rows; the source side alone is measured apart.

#include "models/json_tree_serializer.h"
#include "widgets/common/json_editor/json_property_dual_mode_editor.h"
#include "widgets/common/json_editor/json_property_edit_mode_repository.h"
#include "widgets/common/json_editor/json_yaml_source_editor.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"
#include "widgets/common/json_editor/logic/meta_yaml_serializer.h"

#include <QApplication>
#include <QScrollArea>
#include <QSettings>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

using Json = nlohmann::ordered_json;

PropertyMap twoThousandNodes() {
    Json root = Json::object();
    for (int i = 0; i < 200; ++i) {
        Json item = Json::object();
        item["title"] = "Entry " + std::to_string(i);
        item["count"] = i;
        item["ratio"] = i / 7.0;
        item["done"] = i % 2 == 0;
        item["owner"] = "someone@example.org";
        item["note"] = "a short text: with a colon";
        item["priority"] = i % 5;
        item["score"] = 1.5;
        item["kind"] = "task";
        root["field_" + std::to_string(i)] = std::move(item);
    }
    return PropertyMap::fromJson(std::move(root));
}

void FormToYamlToForm(benchmark::State& state) {
    QSettings().remove(JsonPropertyEditModeRepository::kPreferenceKey);
    JsonPropertyEditModeRepository modes;
    JsonTreeController controller(JsonTreeSerializer::importFromJson(twoThousandNodes()));
    JsonPropertyDualModeEditor::Options options;
    options.controller = &controller;
    options.modes = &modes;
    options.title = QStringLiteral("Meta");
    options.onSourceMapChanged = [](const PropertyMap&) {};
    options.onTreeMapChanged = [](const PropertyMap&) {};
    // Hosted as the properties panel hosts it: in a scrolling column.
    QScrollArea panel;
    panel.setWidgetResizable(true);
    auto* editorWidget = new JsonPropertyDualModeEditor(std::move(options));
    JsonPropertyDualModeEditor& editor = *editorWidget;
    panel.setWidget(editorWidget);
    panel.resize(420, 800);
    panel.show();
    QApplication::processEvents();
    for (auto _ : state) {
        editor.toggleMode();
        // The source editor parses its first text after the turn it was shown in.
        QApplication::processEvents();
        editor.toggleMode();
        QApplication::processEvents();
        if (editor.isSourceMode())
            state.SkipWithError("still in source mode");
    }
    modes.waitForWrites();
    QSettings().remove(JsonPropertyEditModeRepository::kPreferenceKey);
}

// The source side of the switch, without the form: the YAML written and its editor shown
// (the first parse answered from the map it was written from), then left again.
void SourceSideOfTheSwitch(benchmark::State& state) {
    const PropertyMap map = twoThousandNodes();
    for (auto _ : state) {
        const QString yaml = MetaYamlSerializer::encode(map);
        JsonYamlSourceEditor editor(yaml, {}, true, nullptr, 300, map);
        editor.resize(420, 200);
        editor.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(editor.parseCurrentTextImmediately());
    }
}

// What a parse of an edited text costs on this map (writing and reading the YAML).
void YamlEncodeAndParse(benchmark::State& state) {
    const PropertyMap map = twoThousandNodes();
    for (auto _ : state) {
        const QString yaml = MetaYamlSerializer::encode(map);
        benchmark::DoNotOptimize(MetaYamlSerializer::parse(yaml));
    }
}

} // namespace

BENCHMARK(FormToYamlToForm)->Unit(benchmark::kMillisecond);
BENCHMARK(SourceSideOfTheSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(YamlEncodeAndParse)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TulmNoteBench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
