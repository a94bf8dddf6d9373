#pragma once

#include "models/json_node.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Pure operations on a list of root nodes. Each change returns a new root list; unchanged
// subtrees are shared with the old one. Lookups are linear depth-first scans: the trees are
// a note's properties or a site's configuration.
class JsonTreeOps {
public:
    struct Found {
        JsonNode node;
        // The list that holds the node: the roots, or its container's children.
        QList<JsonNode> parentList;
    };

    // The first node with the id in depth-first pre-order.
    static std::optional<Found> findNode(const QList<JsonNode>& roots, const QString& id);
    // None for a root field and for an id not in the tree.
    static std::optional<QString> findParentId(const QList<JsonNode>& roots, const QString& id);

    static QList<JsonNode> updateNode(const QList<JsonNode>& roots, const QString& id,
                                      const std::function<JsonNode(const JsonNode&)>& change);
    // Appends to the parent's children (the roots for the root id); opens the parent.
    static QList<JsonNode> insertChild(const QList<JsonNode>& roots, const QString& parentId,
                                       const JsonNode& node);
    // Inserts right after the array's item `afterId`; unchanged when either is missing.
    static QList<JsonNode> insertArrayChildAfter(const QList<JsonNode>& roots,
                                                 const QString& arrayId, const QString& afterId,
                                                 const JsonNode& node);
    static QList<JsonNode> deleteNode(const QList<JsonNode>& roots, const QString& id);
    // Keys every array's items "0", "1", … by position.
    static QList<JsonNode> reindexAll(const QList<JsonNode>& roots);

    static std::optional<JsonNode> nodeFromPicker(const JsonEditorPickerState& picker,
                                                  bool showKey);
    // A blank copy with fresh ids and default leaf values.
    static JsonNode deepClone(const JsonNode& node,
                              const std::optional<QString>& newKey = std::nullopt);
    static QString newNodeId();
    // A leaf's value when it is created: "", 0, true, none for an object.
    static JsonScalar defaultValue(JsonFieldType type);

    static bool hasDuplicateKey(const QList<JsonNode>& siblings, const QString& key,
                                const std::optional<QString>& excludeId = std::nullopt);
    static bool isArrayIndexKey(const QString& key);

    // Empty for the root id; none when the id is not in the tree.
    static std::optional<QList<JsonPathPart>> pathPartsToNode(const QList<JsonNode>& roots,
                                                              const QString& id);
    // "$" for no parts; otherwise like tags[1].label.
    static QString formatJsonPath(const QList<JsonPathPart>& parts);
    static std::optional<QString> firstLeafId(const JsonNode& node);

    static bool pickerShowKeyInput(const std::optional<JsonEditorPickerState>& picker,
                                   const QList<JsonNode>& roots);
    static bool canConfirmPicker(const JsonEditorPickerState& picker,
                                 const QList<JsonNode>& roots, bool showKey);

    static QList<FlatListItem> buildFlatList(const QList<JsonNode>& roots);
};
