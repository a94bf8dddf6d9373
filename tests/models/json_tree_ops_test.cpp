#include "models/json_tree_ops.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

JsonNode leaf(const QString& id, const QString& key, JsonFieldType type, JsonScalar value) {
    JsonNode node;
    node.id = id;
    node.key = key;
    node.leafType = type;
    node.value = std::move(value);
    return node;
}

JsonNode text(const QString& id, const QString& key, const QString& value = QString()) {
    return leaf(id, key, JsonFieldType::string, value);
}

JsonNode object(const QString& id, const QString& key, QList<JsonNode> children,
                bool expanded = true) {
    JsonNode node;
    node.id = id;
    node.key = key;
    node.leafType = JsonFieldType::object;
    node.container = JsonContainerKind::object;
    node.children = std::move(children);
    node.isExpanded = expanded;
    return node;
}

JsonNode array(const QString& id, const QString& key, QList<JsonNode> items,
               std::optional<JsonFieldType> itemType = JsonFieldType::string) {
    JsonNode node;
    node.id = id;
    node.key = key;
    node.leafType = itemType.value_or(JsonFieldType::string);
    node.container = JsonContainerKind::array;
    node.arrayItemType = itemType;
    node.children = std::move(items);
    return node;
}

// title, tags[a, b, c], meta{n: 7, s: "x", f: false}
QList<JsonNode> sampleTree() {
    return {
        text("title", "title", "Hello"),
        array("tags", "tags",
              {text("t0", "0", "a"), text("t1", "1", "b"), text("t2", "2", "c")}),
        object("meta", "meta",
               {leaf("n", "n", JsonFieldType::number, qint64(7)), text("s", "s", "x"),
                leaf("f", "f", JsonFieldType::boolean, false)}),
    };
}

QStringList keysOf(const QList<JsonNode>& nodes) {
    QStringList keys;
    for (const JsonNode& node : nodes)
        keys.append(node.key);
    return keys;
}

QStringList idsOf(const QList<JsonNode>& nodes) {
    QStringList ids;
    for (const JsonNode& node : nodes)
        ids.append(node.id);
    return ids;
}

// One line per flat item: "node <key>@<depth>" or "add <parent>@<depth>[ array <type>][ |col]".
QStringList describe(const QList<FlatListItem>& items) {
    QStringList lines;
    for (const FlatListItem& item : items) {
        if (const auto* row = std::get_if<NodeListItem>(&item)) {
            lines.append(QStringLiteral("node %1@%2").arg(row->row.node.key).arg(row->row.depth));
            continue;
        }
        const auto& add = std::get<AddFieldListItem>(item);
        QString line = QStringLiteral("add %1@%2").arg(add.parentId).arg(add.depth);
        if (add.forArray)
            line += QStringLiteral(" array ") + toString(*add.itemType);
        if (add.branchStemOnlyColumn)
            line += QStringLiteral(" |%1").arg(*add.branchStemOnlyColumn);
        lines.append(line);
    }
    return lines;
}

TEST(JsonTreeOps, InsertAndDeleteKeepArrayItemsKeyedByPosition) {
    struct Case {
        const char* name;
        std::function<QList<JsonNode>(const QList<JsonNode>&)> change;
        QStringList tagKeys;
        QStringList tagIds;
    } cases[] = {
        {"append to array",
         [](const QList<JsonNode>& roots) {
             return JsonTreeOps::insertChild(roots, "tags", text("t3", "ignored"));
         },
         {"0", "1", "2", "3"}, {"t0", "t1", "t2", "t3"}},
        {"insert after middle item",
         [](const QList<JsonNode>& roots) {
             return JsonTreeOps::insertArrayChildAfter(roots, "tags", "t1", text("tx", "9"));
         },
         {"0", "1", "2", "3"}, {"t0", "t1", "tx", "t2"}},
        {"insert after missing item changes nothing",
         [](const QList<JsonNode>& roots) {
             return JsonTreeOps::insertArrayChildAfter(roots, "tags", "nope", text("tx", "9"));
         },
         {"0", "1", "2"}, {"t0", "t1", "t2"}},
        {"insert after into a non-array changes nothing",
         [](const QList<JsonNode>& roots) {
             return JsonTreeOps::insertArrayChildAfter(roots, "meta", "n", text("tx", "9"));
         },
         {"0", "1", "2"}, {"t0", "t1", "t2"}},
        {"delete middle item",
         [](const QList<JsonNode>& roots) { return JsonTreeOps::deleteNode(roots, "t1"); },
         {"0", "1"}, {"t0", "t2"}},
        {"delete first item",
         [](const QList<JsonNode>& roots) { return JsonTreeOps::deleteNode(roots, "t0"); },
         {"0", "1"}, {"t1", "t2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto roots = c.change(sampleTree());
        const auto tags = JsonTreeOps::findNode(roots, "tags");
        ASSERT_TRUE(tags);
        EXPECT_EQ(keysOf(tags->node.children), c.tagKeys);
        EXPECT_EQ(idsOf(tags->node.children), c.tagIds);
    }
}

TEST(JsonTreeOps, InsertIntoCollapsedObjectOpensItAndAppendsLast) {
    QList<JsonNode> roots = sampleTree();
    roots[2].isExpanded = false;
    const auto next = JsonTreeOps::insertChild(roots, "meta", text("new", "z"));
    const auto meta = JsonTreeOps::findNode(next, "meta");
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->node.isExpanded);
    EXPECT_EQ(keysOf(meta->node.children), (QStringList{"n", "s", "f", "z"}));
    // The root id appends a root field.
    EXPECT_EQ(keysOf(JsonTreeOps::insertChild(roots, jsonRootId(), text("r", "r"))),
              (QStringList{"title", "tags", "meta", "r"}));
}

TEST(JsonTreeOps, ChangesLeaveTheOldTreeAndIdsAlone) {
    const QList<JsonNode> roots = sampleTree();
    const auto next = JsonTreeOps::updateNode(roots, "s", [](const JsonNode& node) {
        JsonNode changed = node;
        changed.value = QStringLiteral("y");
        return changed;
    });
    EXPECT_EQ(roots, sampleTree());
    EXPECT_EQ(std::get<QString>(JsonTreeOps::findNode(next, "s")->node.value), "y");
    EXPECT_EQ(idsOf(next), idsOf(roots));
    // Nothing to delete gives an equal tree.
    EXPECT_EQ(JsonTreeOps::deleteNode(roots, "missing"), roots);
}

TEST(JsonTreeOps, FindReportsNodeParentListAndParentId) {
    const auto roots = sampleTree();
    struct Case {
        const char* id;
        bool found;
        QStringList siblingKeys;
        std::optional<QString> parentId;
    } cases[] = {
        {"title", true, {"title", "tags", "meta"}, std::nullopt},
        {"t2", true, {"0", "1", "2"}, QStringLiteral("tags")},
        {"f", true, {"n", "s", "f"}, QStringLiteral("meta")},
        {"missing", false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto found = JsonTreeOps::findNode(roots, c.id);
        ASSERT_EQ(found.has_value(), c.found);
        if (found) {
            EXPECT_EQ(found->node.id, c.id);
            EXPECT_EQ(keysOf(found->parentList), c.siblingKeys);
        }
        EXPECT_EQ(JsonTreeOps::findParentId(roots, c.id), c.parentId);
    }
}

TEST(JsonTreeOps, PathsAndTheirText) {
    QList<JsonNode> roots = sampleTree();
    roots.append(array("list", "list",
                       {object("o0", "0", {text("label", "label")}),
                        object("o1", "1", {text("label1", "label")})},
                       JsonFieldType::object));
    struct Case {
        const char* id;
        std::optional<QString> path;
    } cases[] = {
        {"__root__", QStringLiteral("$")},  {"title", QStringLiteral("title")},
        {"t1", QStringLiteral("tags[1]")},  {"label1", QStringLiteral("list[1].label")},
        {"n", QStringLiteral("meta.n")},    {"missing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto parts = JsonTreeOps::pathPartsToNode(roots, c.id);
        ASSERT_EQ(parts.has_value(), c.path.has_value());
        if (parts)
            EXPECT_EQ(JsonTreeOps::formatJsonPath(*parts), *c.path);
    }
    EXPECT_EQ(JsonTreeOps::formatJsonPath(
                  {JsonPathNamePart{"a"}, JsonPathIndexPart{0}, JsonPathIndexPart{2}}),
              "a[0][2]");
}

TEST(JsonTreeOps, BlankCopyHasFreshIdsAndDefaultValues) {
    const JsonNode meta = sampleTree()[2];
    const JsonNode copy = JsonTreeOps::deepClone(meta);
    EXPECT_NE(copy.id, meta.id);
    EXPECT_EQ(copy.key, "meta");
    ASSERT_EQ(copy.children.size(), 3);
    EXPECT_EQ(keysOf(copy.children), (QStringList{"n", "s", "f"}));
    EXPECT_EQ(copy.children[0].value, JsonScalar(qint64(0)));
    EXPECT_EQ(copy.children[1].value, JsonScalar(QString()));
    EXPECT_EQ(copy.children[2].value, JsonScalar(true));
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(copy.children[i].id, meta.children[i].id);
    EXPECT_EQ(JsonTreeOps::deepClone(meta, QStringLiteral("7")).key, "7");
}

TEST(JsonTreeOps, NodeFromPicker) {
    struct Case {
        const char* name;
        JsonEditorPickerState picker;
        bool showKey;
        bool made;
        QString key;
        JsonContainerKind container;
        JsonScalar value;
    } cases[] = {
        {"blank name", {jsonRootId(), 0, JsonFieldType::string, false, "   "}, true, false},
        {"boolean", {jsonRootId(), 0, JsonFieldType::boolean, false, " ok "}, true, true, "ok",
         JsonContainerKind::none, true},
        {"number", {jsonRootId(), 0, JsonFieldType::number, false, "n"}, true, true, "n",
         JsonContainerKind::none, qint64(0)},
        {"object", {jsonRootId(), 0, JsonFieldType::object, false, "o"}, true, true, "o",
         JsonContainerKind::object, std::monostate{}},
        {"array of numbers", {jsonRootId(), 0, JsonFieldType::number, true, "a"}, true, true,
         "a", JsonContainerKind::array, std::monostate{}},
        {"array item ignores the name", {"arr", 1, JsonFieldType::string, false, "x"}, false,
         true, "0", JsonContainerKind::none, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = JsonTreeOps::nodeFromPicker(c.picker, c.showKey);
        ASSERT_EQ(node.has_value(), c.made);
        if (!node)
            continue;
        EXPECT_EQ(node->key, c.key);
        EXPECT_EQ(node->container, c.container);
        EXPECT_EQ(node->value, c.value);
        EXPECT_TRUE(node->isExpanded);
        EXPECT_FALSE(node->id.isEmpty());
        if (c.picker.isArray)
            EXPECT_EQ(node->arrayItemType, c.picker.selectedType);
    }
}

TEST(JsonTreeOps, PickerQuestions) {
    QList<JsonNode> roots = sampleTree();
    auto picker = [](const QString& parent, const QString& key) {
        return JsonEditorPickerState{parent, 1, JsonFieldType::string, false, key};
    };
    EXPECT_TRUE(JsonTreeOps::pickerShowKeyInput(std::nullopt, roots));
    EXPECT_TRUE(JsonTreeOps::pickerShowKeyInput(picker(jsonRootId(), ""), roots));
    EXPECT_TRUE(JsonTreeOps::pickerShowKeyInput(picker("meta", ""), roots));
    EXPECT_TRUE(JsonTreeOps::pickerShowKeyInput(picker("gone", ""), roots));
    EXPECT_FALSE(JsonTreeOps::pickerShowKeyInput(picker("tags", ""), roots));

    struct Case {
        const char* name;
        JsonEditorPickerState picker;
        bool showKey;
        bool ok;
    } cases[] = {
        {"array item", picker("tags", ""), false, true},
        {"blank", picker(jsonRootId(), "  "), true, false},
        {"root duplicate", picker(jsonRootId(), " title "), true, false},
        {"root new", picker(jsonRootId(), "other"), true, true},
        {"case differs", picker(jsonRootId(), "Title"), true, true},
        {"object duplicate", picker("meta", "n"), true, false},
        {"object new", picker("meta", "title"), true, true},
        {"missing parent", picker("gone", "x"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonTreeOps::canConfirmPicker(c.picker, roots, c.showKey), c.ok);
    }
}

TEST(JsonTreeOps, FlatListShowsRowsAddRowsAndGuides) {
    struct Case {
        const char* name;
        QList<JsonNode> roots;
        QStringList lines;
    } cases[] = {
        {"empty tree", {}, {"add __root__@0"}},
        {"sample",
         sampleTree(),
         {"node title@0", "node tags@0", "node 0@1", "node 1@1", "node 2@1",
          "add tags@1 array string |0", "node meta@0", "node n@1", "node s@1", "node f@1",
          "add meta@1 |0", "add __root__@0"}},
        {"collapsed object and empty array",
         {object("o", "o", {text("x", "x")}, false), array("e", "e", {})},
         {"node o@0", "node e@0", "add e@1 |0", "add __root__@0"}},
        {"array without item type takes its first item's",
         {array("a", "a", {leaf("b", "0", JsonFieldType::boolean, true)}, std::nullopt)},
         {"node a@0", "node 0@1", "add a@1 array boolean |0", "add __root__@0"}},
        {"nested object guides at its own depth",
         {object("o", "o", {object("p", "p", {text("x", "x")})})},
         {"node o@0", "node p@1", "node x@2", "add p@2 |1", "add o@1 |0", "add __root__@0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(JsonTreeOps::buildFlatList(c.roots)), c.lines);
    }
}

TEST(JsonTreeOps, KeysAndLeaves) {
    struct Case {
        const char* key;
        bool index;
    } cases[] = {{"", false}, {"0", true}, {"12", true}, {"-3", true}, {"1a", false},
                 {"x", false}};
    for (const Case& c : cases)
        EXPECT_EQ(JsonTreeOps::isArrayIndexKey(c.key), c.index) << c.key;

    const auto roots = sampleTree();
    EXPECT_TRUE(JsonTreeOps::hasDuplicateKey(roots, "tags"));
    EXPECT_FALSE(JsonTreeOps::hasDuplicateKey(roots, "tags", QStringLiteral("tags")));
    EXPECT_FALSE(JsonTreeOps::hasDuplicateKey(roots, "Tags"));

    EXPECT_EQ(JsonTreeOps::firstLeafId(roots[0]), QStringLiteral("title"));
    EXPECT_EQ(JsonTreeOps::firstLeafId(roots[2]), QStringLiteral("n"));
    EXPECT_EQ(JsonTreeOps::firstLeafId(object("o", "o", {object("p", "p", {})})), std::nullopt);
    EXPECT_NE(JsonTreeOps::newNodeId(), JsonTreeOps::newNodeId());
}

TEST(JsonNode, TextFormAndEquality) {
    const JsonNode node = leaf("i", "k", JsonFieldType::number, 1.5);
    EXPECT_EQ(toString(node), "JsonNode(id: i, key: k, leafType: number, container: none, "
                              "value: 1.5, children: [], isExpanded: true, arrayItemType: null)");
    // An integer and a float of the same size are different values.
    EXPECT_NE(leaf("i", "k", JsonFieldType::number, qint64(1)),
              leaf("i", "k", JsonFieldType::number, 1.0));
    EXPECT_EQ(qHash(sampleTree()[2]), qHash(sampleTree()[2]));
}

} // namespace
