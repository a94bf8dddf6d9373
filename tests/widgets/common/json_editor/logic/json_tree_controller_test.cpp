/*
 * Drives a JSON tree controller through edits, the add-field picker, focus moves and edit
 * sessions, and checks what it exports and signals. A Fixture imports JSON text into a controller
 * and spies on two of its signals. Tests turn a readable path such as `tags[0]` into a node id,
 * act on that id, then compare the exported text and the signal counts. The focus tests also need
 * an active window with real line edits, because they read the application's focus widget.
 */
#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include "models/json_tree_ops.h"
#include "models/json_tree_serializer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The ordered JSON type keeps keys in the order written, so the exact text comparisons below can
// also detect a reordered key.
PropertyMap mapOf(const char* json) {
    return PropertyMap::fromJson(nlohmann::ordered_json::parse(json));
}

QString encoded(const PropertyMap& map) {
    return JsonTreeSerializer::encodeMetaMap(map);
}

// Member order matters: both spies are built from the controller's address, so the controller is
// declared first. It is therefore also destroyed last, after the spies that watch it.
struct Fixture {
    explicit Fixture(const char* json)
        : controller(JsonTreeSerializer::importFromJson(mapOf(json))),
          changed(&controller, &JsonTreeController::changed),
          exported(&controller, &JsonTreeController::exportChanged) {}

    // Finds a node by formatting the path of each node row in the flat list and comparing it with
    // the wanted text. Rows of other kinds are skipped. An unknown path records a non-fatal
    // failure and returns an empty id, so the calling test runs on and may report further
    // failures.
    QString idOf(const QString& path) const {
        for (const FlatListItem& item : JsonTreeOps::buildFlatList(controller.roots())) {
            const auto* row = std::get_if<NodeListItem>(&item);
            if (!row)
                continue;
            // Dereferenced without a check: the id was just taken from the same roots, so a path
            // to it is expected to exist.
            const auto parts = JsonTreeOps::pathPartsToNode(controller.roots(), row->row.node.id);
            if (JsonTreeOps::formatJsonPath(*parts) == path)
                return row->row.node.id;
        }
        ADD_FAILURE() << "no node at " << path.toStdString();
        return QString();
    }
    QString json() const { return encoded(controller.exportedMap()); }

    JsonTreeController controller;
    QSignalSpy changed;
    QSignalSpy exported;
};

// Compared character by character with the encoder's output, so it must stay compact, without
// spaces, and in this key order.
constexpr const char* kSample =
    R"({"title":"Hi","n":1,"done":false,"tags":["a","b"],"meta":{"x":1,"y":"z"},)"
    R"("people":[{"name":"A","age":3}],"none":[]})";

// Value and key commits emit only `exportChanged`. Deleting, appending and replacing the roots
// emit both signals, while expanding or collapsing emits only `changed`, since the data stays the
// same. A refused commit emits neither. Renaming a key to its own name is accepted and still
// exports once.
TEST(JsonTreeController, CommitsExportWithoutRebuildingStructuralChangesRebuild) {
    // `changed` and `exported` are the exact numbers of emissions expected from one `act`, and
    // `json` is the whole export afterwards.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> act;
        int changed;
        int exported;
        const char* json;
    } cases[] = {
        {"commit value",
         [](Fixture& f) { f.controller.commitValue(f.idOf("n"), 2.5); }, 0, 1,
         R"({"title":"Hi","n":2.5,"done":false,"tags":["a","b"],"meta":{"x":1,"y":"z"},)"
         R"("people":[{"name":"A","age":3}],"none":[]})"},
        {"commit key trims",
         [](Fixture& f) { EXPECT_TRUE(f.controller.commitKey(f.idOf("title"), " head ")); }, 0,
         1,
         R"({"head":"Hi","n":1,"done":false,"tags":["a","b"],"meta":{"x":1,"y":"z"},)"
         R"("people":[{"name":"A","age":3}],"none":[]})"},
        {"commit key to its own name",
         [](Fixture& f) { EXPECT_TRUE(f.controller.commitKey(f.idOf("n"), "n")); }, 0, 1,
         kSample},
        {"commit key to a sibling's name is refused",
         [](Fixture& f) { EXPECT_FALSE(f.controller.commitKey(f.idOf("n"), "title")); }, 0, 0,
         kSample},
        {"commit blank key is refused",
         [](Fixture& f) { EXPECT_FALSE(f.controller.commitKey(f.idOf("meta.x"), "  ")); }, 0, 0,
         kSample},
        {"commit infinite number is refused",
         [](Fixture& f) {
             // JSON has no infinity, so the commit must return false and leave the old number in
             // place.
             EXPECT_FALSE(f.controller.commitValue(f.idOf("n"),
                                                   std::numeric_limits<double>::infinity()));
         },
         0, 0, kSample},
        {"toggle expanded",
         [](Fixture& f) { f.controller.toggleExpanded(f.idOf("meta")); }, 1, 0, kSample},
        {"delete",
         [](Fixture& f) { f.controller.deleteNode(f.idOf("tags[0]")); }, 1, 1,
         R"({"title":"Hi","n":1,"done":false,"tags":["b"],"meta":{"x":1,"y":"z"},)"
         R"("people":[{"name":"A","age":3}],"none":[]})"},
        {"append array item clones the first item blank",
         [](Fixture& f) { f.controller.addArrayItem(f.idOf("people")); }, 1, 1,
         R"({"title":"Hi","n":1,"done":false,"tags":["a","b"],"meta":{"x":1,"y":"z"},)"
         R"("people":[{"name":"A","age":3},{"name":"","age":0}],"none":[]})"},
        {"replace roots",
         [](Fixture& f) { f.controller.replaceRootsFromJson(mapOf(R"({"b":1,"a":2})")); }, 1, 1,
         R"({"b":1,"a":2})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case keeps one edit from leaking into the next and starts both
        // spies at zero.
        Fixture f(kSample);
        // Checks that the import alone round-trips, so a later difference can only come from the
        // action.
        EXPECT_EQ(f.json(), kSample);
        c.act(f);
        EXPECT_EQ(f.changed.count(), c.changed);
        EXPECT_EQ(f.exported.count(), c.exported);
        EXPECT_EQ(f.json(), c.json);
        // The map kept for export and the one returned by `exportJson` must agree after the
        // action.
        EXPECT_EQ(encoded(f.controller.exportJson()), c.json);
    }
}

// Follows one picker through two refused confirmations and a successful one. A refusal keeps the
// picker open with an error, and success closes it.
TEST(JsonTreeController, ConfirmAddReportsNameErrorsUntilTheNameChanges) {
    Fixture f(kSample);
    f.controller.openPicker(jsonRootId(), 0);
    const bool showKey = f.controller.pickerShowKeyInput();
    EXPECT_TRUE(showKey);

    // No key has been typed yet, so a confirmation that requires one reports `enterFieldName`.
    f.controller.confirmAdd(showKey);
    EXPECT_EQ(f.controller.picker()->pickerError, JsonEditorPickerError::enterFieldName);
    f.controller.pickerSetKey("title");
    EXPECT_EQ(f.controller.picker()->pickerError, std::nullopt);
    f.controller.confirmAdd(showKey);
    EXPECT_EQ(f.controller.picker()->pickerError, JsonEditorPickerError::fieldNameExists);
    // The array flag keeps the error; the type clears it.
    f.controller.pickerToggleArray();
    EXPECT_EQ(f.controller.picker()->pickerError, JsonEditorPickerError::fieldNameExists);
    EXPECT_EQ(f.controller.picker()->typePreview(), "string[]");
    f.controller.pickerSetType(JsonFieldType::number);
    EXPECT_EQ(f.controller.picker()->pickerError, std::nullopt);
    // Neither refused confirmation may have exported anything.
    EXPECT_EQ(f.exported.count(), 0);

    // The array flag is still on from the toggle above, so choosing number adds an empty number
    // array. The blanks around the name are trimmed, and the field lands after `none`, at the end
    // of the root.
    f.controller.pickerSetKey(" nums ");
    f.controller.confirmAdd(showKey);
    EXPECT_FALSE(f.controller.picker());
    EXPECT_EQ(f.exported.count(), 1);
    EXPECT_TRUE(f.json().endsWith(R"("none":[],"nums":[]})")) << f.json().toStdString();
}

TEST(JsonTreeController, PickerOnArraysAndCollapsedObjects) {
    Fixture f(kSample);
    const QString meta = f.idOf("meta");
    f.controller.toggleExpanded(meta);
    f.controller.openPicker(meta, 1);
    // Opening the picker on an object must leave that object expanded, whatever the toggle did
    // before.
    EXPECT_TRUE(JsonTreeOps::findNode(f.controller.roots(), meta)->node.isExpanded);

    // An empty array only opens the picker; its first item needs no name.
    const QString none = f.idOf("none");
    // With no first item to clone, the array cannot tell what a new item looks like, so the type
    // has to come from the picker.
    f.controller.addArrayItem(none);
    ASSERT_TRUE(f.controller.picker());
    EXPECT_EQ(f.controller.picker()->parentId, none);
    EXPECT_FALSE(f.controller.pickerShowKeyInput());
    f.controller.pickerSetType(JsonFieldType::boolean);
    f.controller.confirmAdd(false);
    EXPECT_TRUE(f.json().endsWith(R"("none":[true]})")) << f.json().toStdString();
    // Array children carry their index as key text, so the first item has key "0" although no name
    // was entered.
    EXPECT_EQ(JsonTreeOps::findNode(f.controller.roots(), none)->node.children[0].key, "0");

    // Deleting the picker's parent closes it.
    f.controller.openPicker(meta, 1);
    f.controller.deleteNode(meta);
    EXPECT_FALSE(f.controller.picker());
}

TEST(JsonTreeController, InsertAfterAnItemGivesTheFieldToFocus) {
    Fixture f(kSample);
    // Neither node is a direct child of an array: `title` sits in the root and `meta.x` in an
    // object. Both calls return nothing and emit no signal.
    EXPECT_EQ(f.controller.insertArrayItemAfterDirectChild(f.idOf("title")), std::nullopt);
    EXPECT_EQ(f.controller.insertArrayItemAfterDirectChild(f.idOf("meta.x")), std::nullopt);
    EXPECT_EQ(f.changed.count(), 0);
    EXPECT_EQ(f.exported.count(), 0);

    const auto focus = f.controller.insertArrayItemAfterDirectChild(f.idOf("tags[0]"));
    // The first 52 characters end exactly at the closing bracket of `tags`. The new item is blank
    // and sits between "a" and "b".
    EXPECT_EQ(f.json().left(52), R"({"title":"Hi","n":1,"done":false,"tags":["a","","b"])");
    ASSERT_TRUE(focus);
    // The returned id belongs to the new item, now at index 1; the old "b" has moved to index 2.
    EXPECT_EQ(*focus, f.idOf("tags[1]"));

    // An object item gives its first leaf.
    const auto inner = f.controller.insertArrayItemAfterDirectChild(f.idOf("people[0]"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(*inner, f.idOf("people[1].name"));
}

// Fields registered for a small tree, shown in an active window.
class ControllerFocus : public ::testing::Test {
protected:
    // Keyboard focus is only reported for an active window, so the test waits for activation. If
    // that fails, the fatal assertion keeps the test body from running.
    void SetUp() override {
        layout = new QVBoxLayout(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The window owns the new edit as its parent. A test's local controller is destroyed before
    // the window, so registered fields outlive the controller.
    QLineEdit* field(const QString& name) {
        auto* edit = new QLineEdit(&window);
        edit->setObjectName(name);
        layout->addWidget(edit);
        edit->show();
        return edit;
    }
    QString focused() const {
        QWidget* widget = QApplication::focusWidget();
        return widget ? widget->objectName() : QString();
    }

    QWidget window;
    QVBoxLayout* layout = nullptr;
};

// Value traversal visits leaves only: from `a` it skips the container `o` and lands on `o.b`.
// Traversal over editable fields mixes keys and values, so stepping back from the first key
// reaches the last value.
TEST_F(ControllerFocus, ValueAndKeyTraversalWrap) {
    Fixture f(R"({"a":"1","o":{"b":2},"c":true})");
    const QString a = f.idOf("a"), o = f.idOf("o"), b = f.idOf("o.b"), c = f.idOf("c");
    // Fields are named after their node's path.
    const QList<std::pair<QString, QString>> keys{{a, "a"}, {o, "o"}, {b, "o.b"}, {c, "c"}};
    for (const auto& [id, path] : keys)
        f.controller.registerKeyFocus(id, field("key " + path));
    const QList<std::pair<QString, QString>> leaves{{a, "a"}, {b, "o.b"}, {c, "c"}};
    for (const auto& [id, path] : leaves)
        f.controller.registerValueFocus(id, field("value " + path));

    struct Case {
        const char* name;
        std::function<void()> move;
        const char* focused;
    } cases[] = {
        {"next value", [&] { f.controller.focusNextValue(a); }, "value o.b"},
        {"next value wraps", [&] { f.controller.focusNextValue(c); }, "value a"},
        {"previous value wraps", [&] { f.controller.focusPreviousValue(a); }, "value c"},
        {"container key forward goes to the next key",
         [&] { f.controller.focusAdjacentEditableField(o, true); }, "key o.b"},
        {"first key backward wraps to the last value",
         [&] { f.controller.focusAdjacentEditableField(a, false); }, "value c"},
    };
    // The cases share one window, so focus carries over. Neighbouring cases expect different
    // fields, which means a move that does nothing fails instead of passing on the old focus.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.move();
        EXPECT_EQ(focused(), c.focused);
    }

    // A late unregister from another field keeps the current registration.
    QLineEdit* stale = field("stale");
    // Passing a widget makes the removal conditional: `stale` is not the field registered for `a`,
    // so the call is ignored. Without a widget, as further down, the registration goes regardless.
    f.controller.unregisterValueFocus(a, stale);
    f.controller.focusPreviousValue(b);
    EXPECT_EQ(focused(), "value a");
    f.controller.unregisterValueFocus(a);
    f.controller.focusNextValue(c);
    EXPECT_EQ(focused(), "value a"); // unchanged: nothing registered for a any more
}

// Focus is requested before any field exists for the node, and the request must be remembered
// until one is registered. It may be met later from the event loop, hence the wait.
TEST_F(ControllerFocus, DeferredFocusReachesAFieldRegisteredLater) {
    Fixture f(R"({"a":"1"})");
    const QString a = f.idOf("a");
    f.controller.focusValueField(a);
    QLineEdit* late = field("late");
    f.controller.registerValueFocus(a, late);
    EXPECT_TRUE(testing_support::waitUntil([&] { return late->hasFocus(); }));
}

// The second session replaces the first, so a late clear from the first field must not remove it.
TEST(JsonTreeController, EditSessionIsClearedOnlyByItsOwnField) {
    Fixture f(R"({"a":"1"})");
    QWidget first, second;
    QSignalSpy sessions(&f.controller, &JsonTreeController::editSessionChanged);
    f.controller.setEditSession({&first, {}, {}, {}, {}, {}, true});
    f.controller.setEditSession({&second, {}, {}, {}, {}, {}, false});
    f.controller.clearEditSession(&first);
    ASSERT_TRUE(f.controller.editSession());
    EXPECT_EQ(f.controller.editSession()->focusNode, &second);
    f.controller.clearEditSession(&second);
    EXPECT_FALSE(f.controller.editSession());
    // Two sets and the matching clear emit once each; the ignored clear emits nothing.
    EXPECT_EQ(sessions.count(), 3);
}

} // namespace
