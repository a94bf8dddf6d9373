#include "widgets/common/json_editor/json_property_dual_mode_editor.h"

#include "models/json_tree_serializer.h"
#include "providers/open_note_test_support.h"
#include "support/test_support.h"
#include "widgets/common/json_editor/form/json_node_list.h"
#include "widgets/common/json_editor/form/json_add_field_row.h"
#include "widgets/common/json_editor/form/json_node_row.h"
#include "widgets/common/json_editor/json_add_field_dialog.h"
#include "widgets/common/json_editor/json_property_edit_mode_repository.h"
#include "widgets/common/json_editor/json_yaml_source_editor.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <memory>

namespace {

using namespace testing_support;
using Json = nlohmann::ordered_json;

PropertyMap mapOf(const char* json) {
    return PropertyMap::fromJson(Json::parse(json));
}

std::string text(const PropertyMap& map) {
    return JsonTreeSerializer::encodeMetaMap(map).toStdString();
}

// Types into the source field as a user does (each character a key event).
void typeInto(JsonYamlSourceEditor* editor, const QString& yaml) {
    editor->field()->setFocus();
    editor->field()->selectAll();
    QTest::keyClick(editor->field(), Qt::Key_Delete);
    editor->field()->insertPlainText(yaml);
}

class DualModeEditorTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove(JsonPropertyEditModeRepository::kPreferenceKey); }
    void TearDown() override {
        editor.reset();
        controller.reset();
        modes.reset(); // waits for queued writes
        QSettings().remove(JsonPropertyEditModeRepository::kPreferenceKey);
    }

    // A fresh run of the application: nothing cached.
    void restartModes() {
        modes = std::make_unique<JsonPropertyEditModeRepository>();
    }

    void open(const char* json, bool enabled = true) {
        controller = std::make_unique<JsonTreeController>(
            JsonTreeSerializer::importFromJson(mapOf(json)));
        JsonPropertyDualModeEditor::Options options;
        options.controller = controller.get();
        options.modes = modes.get();
        options.title = QStringLiteral("Meta");
        options.enabled = enabled;
        options.onSourceMapChanged = [this](const PropertyMap& m) { sourceMaps.append(m); };
        options.onTreeMapChanged = [this](const PropertyMap& m) { treeMaps.append(m); };
        editor = std::make_unique<JsonPropertyDualModeEditor>(std::move(options));
        editor->resize(400, 400);
        editor->show();
        spin(5); // the stored mode is read after the first turn
    }

    void enterSource() {
        editor->toggleMode();
        ASSERT_TRUE(editor->isSourceMode());
        ASSERT_TRUE(waitUntil([&] { return !sourceMaps.isEmpty(); }));
        sourceMaps.clear();
    }

    std::unique_ptr<JsonPropertyEditModeRepository> modes =
        std::make_unique<JsonPropertyEditModeRepository>();
    std::unique_ptr<JsonTreeController> controller;
    std::unique_ptr<JsonPropertyDualModeEditor> editor;
    QList<PropertyMap> sourceMaps;
    QList<PropertyMap> treeMaps;
};

TEST_F(DualModeEditorTest, UntouchedRoundTripReportsTheSameMapOnceAndKeepsTheTree) {
    open(R"({"title":"x","n":2,"f":2.5,"tags":["a","b"]})");
    EXPECT_EQ(editor->toggleButton()->text(), QStringLiteral("Source"));
    const QString firstId = controller->roots().front().id;
    editor->toggleMode();
    ASSERT_NE(editor->sourceEditor(), nullptr);
    EXPECT_EQ(editor->sourceEditor()->currentText(),
              QStringLiteral("title: x\nn: 2\nf: 2.5\ntags:\n  - a\n  - b\n"));
    EXPECT_EQ(editor->toggleButton()->text(), QStringLiteral("Form"));
    ASSERT_TRUE(waitUntil([&] { return !sourceMaps.isEmpty(); }));
    spin(20);
    ASSERT_EQ(sourceMaps.size(), 1);
    EXPECT_EQ(text(sourceMaps.front()), R"({"title":"x","n":2,"f":2.5,"tags":["a","b"]})");
    // The parse gave what the tree holds: the tree (and the form's rows) stay as they were, and
    // the host heard nothing from the tree side.
    EXPECT_EQ(controller->roots().front().id, firstId);
    EXPECT_TRUE(treeMaps.isEmpty());
    EXPECT_EQ(modes->cachedIsSourceMode(), true);
    editor->toggleMode();
    EXPECT_FALSE(editor->isSourceMode());
    EXPECT_EQ(controller->roots().front().id, firstId);
}

TEST_F(DualModeEditorTest, UnparsedSourceEditsReachTheTreeWhenSwitchingBack) {
    open(R"({"a":1})");
    enterSource();
    typeInto(editor->sourceEditor(), QStringLiteral("a: 1\nb: [x, y]\n"));
    // Switch before the delayed parse ran.
    ASSERT_TRUE(editor->sourceEditor()->isParsePending());
    editor->toggleMode();
    EXPECT_FALSE(editor->isSourceMode());
    EXPECT_EQ(text(controller->exportJson()), R"({"a":1,"b":["x","y"]})");
    ASSERT_FALSE(sourceMaps.isEmpty());
    EXPECT_EQ(text(sourceMaps.back()), R"({"a":1,"b":["x","y"]})");
    EXPECT_EQ(modes->cachedIsSourceMode(), false);
}

TEST_F(DualModeEditorTest, AFieldStillBeingEditedCommitsBeforeTheSwitchToSource) {
    open(R"({"a":"old","b":2})");
    // A row whose value field has focus publishes its session; Done commits the typed text.
    QLineEdit field;
    field.show();
    const QString id = controller->roots().front().id;
    JsonFormEditSession session;
    session.focusNode = &field;
    session.onDone = [&] { controller->commitValue(id, QStringLiteral("typed")); };
    controller->setEditSession(session);

    editor->toggleMode();
    ASSERT_TRUE(editor->isSourceMode());
    EXPECT_EQ(editor->sourceEditor()->currentText(), QStringLiteral("a: typed\nb: 2\n"));
    ASSERT_EQ(treeMaps.size(), 1);
    EXPECT_EQ(text(treeMaps.front()), R"({"a":"typed","b":2})");
}

TEST_F(DualModeEditorTest, InvalidSourceBlocksTheSwitchAndShowsItsError) {
    struct Case {
        const char* name;
        QString yaml;
        const char* message;
    };
    QString deep;
    for (int i = 0; i < 300; ++i)
        deep += QString(i * 2, u' ') + QStringLiteral("k%1:\n").arg(i);
    const QList<Case> cases = {
        {"unclosed flow list", QStringLiteral("a: [1, 2\n"),
         "Invalid YAML syntax. Fix errors before switching or saving."},
        {"repeated key", QStringLiteral("a: 1\nb: 2\na: 3\n"),
         "Invalid YAML syntax. Fix errors before switching or saving."},
        {"list root", QStringLiteral("- a\n- b\n"), "Root must be a mapping (object)."},
        {"scalar root", QStringLiteral("just text"), "Root must be a mapping (object)."},
        {"infinity", QStringLiteral("a: .inf\n"),
         "Content includes values that cannot be converted to JSON."},
        {"not a number", QStringLiteral("a:\n  b: [1, .nan]\n"),
         "Content includes values that cannot be converted to JSON."},
        {"deep nesting", deep, "Invalid YAML syntax. Fix errors before switching or saving."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(R"({"keep":"me","n":1})");
        enterSource();
        typeInto(editor->sourceEditor(), c.yaml);
        EXPECT_FALSE(editor->commitSourceToTree());
        editor->toggleMode();
        EXPECT_TRUE(editor->isSourceMode());
        EXPECT_TRUE(editor->errorLabel()->isVisibleTo(editor.get()));
        EXPECT_EQ(editor->errorLabel()->text().toStdString(), c.message);
        // The tree keeps the last valid content, every key of it.
        EXPECT_EQ(text(controller->exportJson()), R"({"keep":"me","n":1})");
        EXPECT_TRUE(sourceMaps.isEmpty());

        typeInto(editor->sourceEditor(), QStringLiteral("keep: again\nn: 1\n"));
        editor->toggleMode();
        EXPECT_FALSE(editor->isSourceMode());
        EXPECT_FALSE(editor->errorLabel()->isVisibleTo(editor.get()));
        EXPECT_EQ(text(controller->exportJson()), R"({"keep":"again","n":1})");
        editor.reset();
        sourceMaps.clear();
        treeMaps.clear();
    }
}

TEST_F(DualModeEditorTest, FormChangesReachTheHostOnceAndHostMapsDoNotEcho) {
    open(R"({"a":1,"b":"x"})");
    const QString a = controller->roots()[0].id;
    const QString b = controller->roots()[1].id;
    controller->commitValue(a, qint64(5));
    controller->commitKey(b, QStringLiteral("c"));
    controller->deleteNode(a);
    ASSERT_EQ(treeMaps.size(), 3);
    EXPECT_EQ(text(treeMaps[0]), R"({"a":5,"b":"x"})");
    EXPECT_EQ(text(treeMaps[1]), R"({"a":5,"c":"x"})");
    EXPECT_EQ(text(treeMaps[2]), R"({"c":"x"})");

    treeMaps.clear();
    // The same content changes nothing; another key order replaces the tree, silently.
    const QString kept = controller->roots()[0].id;
    editor->setExternalMap(mapOf(R"({"c":"x"})"));
    EXPECT_EQ(controller->roots()[0].id, kept);
    editor->setExternalMap(mapOf(R"({"z":1,"c":"x"})"));
    EXPECT_EQ(text(controller->exportJson()), R"({"z":1,"c":"x"})");
    EXPECT_TRUE(treeMaps.isEmpty());
    EXPECT_TRUE(sourceMaps.isEmpty());
}

TEST_F(DualModeEditorTest, HostMapReachesAnUntouchedSourceButNotOneTheUserTypedIn) {
    open(R"({"a":1})");
    enterSource();
    editor->setExternalMap(mapOf(R"({"a":2})"));
    EXPECT_EQ(editor->sourceEditor()->currentText(), QStringLiteral("a: 2\n"));
    spin(5); // the user types in a later turn

    typeInto(editor->sourceEditor(), QStringLiteral("a: 3\n"));
    editor->setExternalMap(mapOf(R"({"a":4})"));
    EXPECT_EQ(editor->sourceEditor()->currentText(), QStringLiteral("a: 3\n"));
}

TEST_F(DualModeEditorTest, ModePreferenceCarriesToTheNextEditor) {
    open(R"({})");
    editor->toggleMode();
    EXPECT_EQ(editor->sourceEditor()->currentText(), QString());
    editor.reset();
    // The cached flag wins before the stored one is read.
    open(R"({"a":1})");
    EXPECT_TRUE(editor->isSourceMode());
    EXPECT_EQ(editor->sourceEditor()->currentText(), QStringLiteral("a: 1\n"));
    modes->waitForWrites();
    EXPECT_TRUE(QSettings().value(JsonPropertyEditModeRepository::kPreferenceKey).toBool());

    editor.reset();
    restartModes();
    QSettings().setValue(JsonPropertyEditModeRepository::kPreferenceKey, false);
    open(R"({"a":1})");
    EXPECT_FALSE(editor->isSourceMode());
}

TEST_F(DualModeEditorTest, TheSiteConfigurationsOlderModeIsTakenOverOnce) {
    const QString older = JsonPropertyEditModeRepository::kOlderSiteConfigKey;
    const QString shared = JsonPropertyEditModeRepository::kPreferenceKey;
    struct Case {
        const char* name;
        std::optional<bool> shared;
        std::optional<bool> older;
        bool expected;
    } cases[] = {
        {"only the older one", std::nullopt, true, true},
        {"the shared one wins", false, true, false},
        {"neither", std::nullopt, std::nullopt, false},
        {"only the shared one", true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings settings;
        settings.remove(shared);
        settings.remove(older);
        if (c.shared)
            settings.setValue(shared, *c.shared);
        if (c.older)
            settings.setValue(older, *c.older);
        settings.sync();
        restartModes();
        EXPECT_EQ(modes->loadIsSourceMode(), c.expected);
        modes->waitForWrites();
        QSettings after;
        EXPECT_FALSE(after.contains(older));
        EXPECT_EQ(after.value(shared, false).toBool(), c.expected);
        // Read once: the next run reads the shared preference alone.
        restartModes();
        EXPECT_EQ(modes->loadIsSourceMode(), c.expected);
    }
}

TEST_F(DualModeEditorTest, DisabledEditorCannotSwitchOrEdit) {
    open(R"({"a":1})", false);
    EXPECT_FALSE(editor->toggleButton()->isEnabled());
    editor->toggleMode();
    EXPECT_FALSE(editor->isSourceMode());

    editor.reset();
    modes->saveIsSourceMode(true);
    open(R"({"a":1})", false);
    ASSERT_TRUE(editor->isSourceMode());
    EXPECT_TRUE(editor->sourceEditor()->field()->isReadOnly());
}

TEST_F(DualModeEditorTest, FormAddRowOpensTheAddFieldDialog) {
    open(R"({"a":1})");
    ASSERT_NE(editor->formList(), nullptr);
    auto* rootAdd = dynamic_cast<JsonAddFieldRow*>(editor->formList()->rowsInOrder().last());
    ASSERT_NE(rootAdd, nullptr);
    rootAdd->button()->click();
    JsonAddFieldDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* d : editor->window()->findChildren<JsonAddFieldDialog*>())
            if (d->isVisible())
                dialog = d;
        return dialog != nullptr;
    }));
    QTest::keyClicks(dialog->body()->keyField(), QStringLiteral("b"));
    dialog->addButton()->click();
    EXPECT_EQ(text(controller->exportJson()), R"({"a":1,"b":""})");
    ASSERT_FALSE(treeMaps.isEmpty());
    EXPECT_EQ(text(treeMaps.back()), R"({"a":1,"b":""})");
}

} // namespace
