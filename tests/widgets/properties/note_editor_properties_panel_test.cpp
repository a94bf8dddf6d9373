#include "widgets/properties/note_editor_properties_panel.h"

#include "core_bridge_generated.h"
#include "models/json_tree_serializer.h"
#include "providers/editor_state_notifier.h"
#include "providers/open_note_test_support.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/space_list_notifier.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/json_editor/json_property_dual_mode_editor.h"
#include "widgets/common/json_editor/json_property_edit_mode_repository.h"
#include "widgets/common/json_editor/json_yaml_source_editor.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"
#include "widgets/common/tag_input_widget.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>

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

// The properties panel against the real core, with the session's usual 500 ms property save.
class NotePropertiesPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        startRealCore();
        newHarness();
    }
    void TearDown() override {
        properties.reset();
        harness.reset();
        QSettings().clear();
    }

    void newHarness() {
        NoteEditorNotifier::Options options = OpenNoteHarness::fastOptions();
        options.propertySaveDelayMs = 500;
        harness = std::make_unique<OpenNoteHarness>(realCore(), options);
    }

    NoteEditorNotifier& session() { return harness->editor(); }

    // A stored note with `meta`, opened as the home screen opens one.
    QString storedNote(const char* meta) {
        runTask(session().startBlankNoteSession());
        session().updateContent(QStringLiteral("a😀b"));
        session().updateMeta(mapOf(meta));
        runTask(session().saveNow());
        const QString id = *session().state().noteDetailId;
        open(id);
        return id;
    }

    void open(const QString& id) {
        harness->container->read(openedNoteIdProvider).setState(id);
        EXPECT_TRUE(runTask(session().loadNote(id)));
    }

    void showProperties() {
        properties = std::make_unique<NoteEditorProperties>(*harness->container);
        properties->resize(360, 800);
        properties->show();
        spin(5);
    }

    JsonTreeController& controller() { return *properties->metaSection()->controller(); }
    bool saved() {
        return session().state().saveStatus == SaveStatus::saved && !session().state().isLoading;
    }

    std::unique_ptr<OpenNoteHarness> harness;
    std::unique_ptr<NoteEditorProperties> properties;
};

TEST_F(NotePropertiesPanelTest, FormEditIsSavedAndReopensUnchangedInOrder) {
    const QString id = storedNote(R"({"zeta":1,"alpha":"x","mid":[1,2.5]})");
    showProperties();
    EXPECT_EQ(text(controller().exportJson()), R"({"zeta":1,"alpha":"x","mid":[1,2.5]})");

    const QString alpha = controller().roots()[1].id;
    controller().commitValue(alpha, QStringLiteral("edited"));
    // Saved after the property delay, not at once.
    EXPECT_EQ(session().state().saveStatus, SaveStatus::unsaved);
    ASSERT_TRUE(waitUntil([&] { return saved(); }));
    EXPECT_EQ(text(session().state().meta), R"({"zeta":1,"alpha":"edited","mid":[1,2.5]})");

    properties.reset();
    newHarness(); // the next launch
    open(id);
    showProperties();
    EXPECT_EQ(text(session().state().meta), R"({"zeta":1,"alpha":"edited","mid":[1,2.5]})");
    EXPECT_EQ(text(controller().exportJson()), R"({"zeta":1,"alpha":"edited","mid":[1,2.5]})");
}

TEST_F(NotePropertiesPanelTest, YamlEditIsSavedWithItsKeyOrder) {
    const QString id = storedNote(R"({"a":1})");
    showProperties();
    JsonPropertyDualModeEditor* editor = properties->metaSection()->editor();
    editor->toggleMode();
    ASSERT_TRUE(editor->isSourceMode());
    spin(20);
    JsonYamlSourceEditor* source = editor->sourceEditor();
    source->field()->selectAll();
    source->field()->insertPlainText(QStringLiteral("b: true\na: 2\nlist:\n  - x\n"));
    ASSERT_TRUE(waitUntil([&] { return text(session().state().meta) == R"({"b":true,"a":2,"list":["x"]})"; }));
    ASSERT_TRUE(waitUntil([&] { return saved(); }));

    properties.reset();
    newHarness();
    open(id);
    EXPECT_EQ(text(session().state().meta), R"({"b":true,"a":2,"list":["x"]})");
}

TEST_F(NotePropertiesPanelTest, AnotherNoteGetsAFreshEditorWithItsOwnMap) {
    const QString first = storedNote(R"({"one":1})");
    const QString second = storedNote(R"({"two":2})");
    open(first);
    showProperties();
    EXPECT_EQ(text(controller().exportJson()), R"({"one":1})");
    EXPECT_EQ(properties->metaSection()->noteId(), first);
    open(second);
    ASSERT_TRUE(waitUntil([&] { return text(controller().exportJson()) == R"({"two":2})"; }));
    EXPECT_EQ(properties->metaSection()->noteId(), second);
    // Opening it did not write anything back.
    spin(600);
    EXPECT_EQ(text(session().state().meta), R"({"two":2})");
}

TEST_F(NotePropertiesPanelTest, CreatingTheBlankNoteDoesNotDropTheYamlBeingTyped) {
    runTask(session().startBlankNoteSession());
    showProperties();
    JsonPropertyDualModeEditor* editor = properties->metaSection()->editor();
    editor->toggleMode();
    spin(20);
    JsonYamlSourceEditor* source = editor->sourceEditor();
    source->field()->insertPlainText(QStringLiteral("a: 1\nb: [2"));
    // Still typing when the body's save creates the note.
    session().updateContent(QStringLiteral("body"));
    ASSERT_TRUE(waitUntil([&] {
        return harness->container->read(openedNoteIdProvider).state().has_value();
    }));
    spin(20);
    ASSERT_EQ(properties->metaSection()->editor(), editor);
    EXPECT_EQ(editor->sourceEditor(), source);
    EXPECT_EQ(source->currentText(), QStringLiteral("a: 1\nb: [2"));
    EXPECT_TRUE(editor->isSourceMode());
    EXPECT_EQ(properties->metaSection()->noteId(), session().state().noteDetailId);
}

TEST_F(NotePropertiesPanelTest, RowsFollowTheNote) {
    storedNote(R"({})");
    session().updateTags({QStringLiteral("Work/Project")});
    showProperties();
    EXPECT_EQ(properties->tagInput()->tags(), QStringList{QStringLiteral("Work/Project")});
    EXPECT_EQ(properties->tagInput()->maxTags(), 10);
    EXPECT_TRUE(properties->createdRow()->isVisibleTo(properties.get()));
    EXPECT_FALSE(properties->deletedRow()->isVisibleTo(properties.get()));
    EXPECT_FALSE(properties->createdValue()->text().isEmpty());
    // Two letters around an emoji: four UTF-16 code units.
    EXPECT_EQ(properties->characterCountValue()->text(), QStringLiteral("4 characters"));
    EXPECT_EQ(NoteEditorProperties::characterCountText(QStringLiteral("a")),
              QStringLiteral("1 character"));
    {
        // The shown panel follows a language switch at once.
        testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
        EXPECT_EQ(properties->characterCountValue()->text(), QStringLiteral("4 字符"));
        EXPECT_EQ(properties->metaSection()->editor()->titleLabel()->text(),
                  QStringLiteral("元数据"));
        EXPECT_EQ(properties->tagInput()->hintText(),
                  QStringLiteral("输入标签（支持层级，如：工作/项目）"));
    }
    EXPECT_EQ(properties->characterCountValue()->text(), QStringLiteral("4 characters"));
    EXPECT_EQ(properties->metaSection()->editor()->titleLabel()->text(), QStringLiteral("Meta"));

    // A blank note has no time rows.
    runTask(session().startBlankNoteSession());
    spin(5);
    EXPECT_FALSE(properties->createdRow()->isVisibleTo(properties.get()));
}

TEST_F(NotePropertiesPanelTest, ChoosingASpaceMovesTheNoteAndAnUnknownOneChangesNothing) {
    const QString id = storedNote(R"({})");
    setCoreBootstrap(*harness->container, CoreLibraryBootstrapState::ready(harness->folder));
    auto& spaces = harness->container->read(spaceListNotifierProvider);
    runTask(spaces.createSpace(QStringLiteral("Work")));
    showProperties();
    ASSERT_TRUE(waitUntil([&] {
        return spaces.state().value() && !spaces.state().value()->spaces.isEmpty() &&
               properties->spaceField()->entries().size() == 2;
    }));
    const QString work = spaces.state().value()->spaces.front().space.id;

    properties->applyDirectoryChange(QStringLiteral("no-such-space"));
    spin(50);
    EXPECT_FALSE(session().state().noteDetail->spaceId.has_value());

    properties->applyDirectoryChange(work);
    ASSERT_TRUE(waitUntil([&] { return session().state().noteDetail->spaceId == work && saved(); }));
    EXPECT_EQ(properties->spaceField()->value().toString(), work);
    newHarness();
    open(id);
    EXPECT_EQ(session().state().noteDetail->spaceId, work);
}

TEST_F(NotePropertiesPanelTest, NoteInTheTrashIsReadOnlyAndShowsItsDeletionTime) {
    const QString id = storedNote(R"({"a":1})");
    runTask(realCore().noteDelete({id}));
    newHarness();
    open(id);
    ASSERT_TRUE(session().state().noteDetail->deletedAt.has_value());
    showProperties();
    EXPECT_TRUE(properties->deletedRow()->isVisibleTo(properties.get()));
    EXPECT_FALSE(properties->deletedValue()->text().isEmpty());
    EXPECT_FALSE(properties->tagInput()->isInputEnabled());
    EXPECT_FALSE(properties->spaceField()->isEnabled());
    JsonPropertyDualModeEditor* editor = properties->metaSection()->editor();
    EXPECT_FALSE(editor->isEditingEnabled());
    EXPECT_FALSE(editor->toggleButton()->isEnabled());
}

TEST_F(NotePropertiesPanelTest, PropertiesNestedTooDeepAreShownAsKeptAndCannotBeEdited) {
    const QString deep = QStringLiteral("{\"a\":") + QString(299, QLatin1Char('[')) +
                         QStringLiteral("1") + QString(299, QLatin1Char(']')) + QLatin1Char('}');
    const NoteCreateOut created =
        runTask(realCore().noteCreate(QStringLiteral("Deep"), QStringLiteral("# Deep\n\nbody"),
                                      std::nullopt, {}, deep, QStringLiteral("test")));
    open(created.id);
    showProperties();
    EXPECT_TRUE(properties->metaSection()->unshownNotice()->isVisibleTo(properties.get()));
    EXPECT_FALSE(properties->metaSection()->unshownNotice()->text().isEmpty());
    JsonPropertyDualModeEditor* editor = properties->metaSection()->editor();
    EXPECT_FALSE(editor->isEditingEnabled());
    EXPECT_FALSE(editor->toggleButton()->isEnabled());

    // Another note's properties are editable again, and the notice goes.
    const QString plain = storedNote(R"({"a":1})");
    ASSERT_TRUE(waitUntil([&] { return properties->metaSection()->noteId() == plain; }));
    EXPECT_FALSE(properties->metaSection()->unshownNotice()->isVisibleTo(properties.get()));
    EXPECT_TRUE(properties->metaSection()->editor()->isEditingEnabled());
}

TEST_F(NotePropertiesPanelTest, TabIsRememberedAndBadStoredValuesFallBackToProperties) {
    const NotifierProvider<EditorStateNotifier> editorState;
    struct Case {
        QVariant stored;
        int tab;
    };
    for (const Case& c : {Case{2, 0}, Case{-1, 0}, Case{QStringLiteral("x"), 0}, Case{1, 1}}) {
        harness->container->read(propertiesPanelTabMemoryProvider).index.reset(); // a fresh window
        QSettings().setValue(NoteEditorPropertiesPanel::kLastTabPreferenceKey, c.stored);
        NoteEditorPropertiesPanel panel(*harness->container, editorState);
        spin(5);
        EXPECT_EQ(panel.currentTab(), c.tab) << c.stored.toString().toStdString();
        EXPECT_EQ(panel.cachedTabIndex(), c.tab);
    }
    {
        NoteEditorPropertiesPanel panel(*harness->container, editorState);
        panel.setCurrentTab(0);
        EXPECT_EQ(QSettings().value(NoteEditorPropertiesPanel::kLastTabPreferenceKey).toInt(), 0);
    }
    // A later panel opens on the cached tab at once.
    NoteEditorPropertiesPanel panel(*harness->container, editorState);
    EXPECT_EQ(panel.currentTab(), 0);
    panel.show();
    panel.resize(200, 400);
    EXPECT_FALSE(panel.tabTextsShown());
    EXPECT_TRUE(panel.tabBar()->tabText(0).isEmpty());
    panel.resize(600, 400);
    EXPECT_TRUE(panel.tabTextsShown());
    EXPECT_EQ(panel.tabBar()->tabText(0), QStringLiteral("Properties"));
}

} // namespace
