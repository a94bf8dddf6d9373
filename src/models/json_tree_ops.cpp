#include "models/json_tree_ops.h"

#include <QUuid>

namespace {

std::optional<JsonTreeOps::Found> findIn(const QList<JsonNode>& list, const QString& id) {
    for (const JsonNode& node : list) {
        if (node.id == id)
            return JsonTreeOps::Found{node, list};
        if (!node.children.isEmpty()) {
            if (auto found = findIn(node.children, id))
                return found;
        }
    }
    return std::nullopt;
}

// 0 = not found below; 1 = found as a direct child of `list`; 2 = found deeper, parent set.
int findParentIn(const QList<JsonNode>& list, const QString& id, QString& parent) {
    for (const JsonNode& node : list) {
        if (node.id == id)
            return 1;
        if (!node.children.isEmpty()) {
            const int found = findParentIn(node.children, id, parent);
            if (found == 1) {
                parent = node.id;
                return 2;
            }
            if (found == 2)
                return 2;
        }
    }
    return 0;
}

JsonNode updateStep(const JsonNode& node, const QString& id,
                    const std::function<JsonNode(const JsonNode&)>& change) {
    if (node.id == id)
        return change(node);
    if (node.children.isEmpty())
        return node;
    JsonNode copy = node;
    QList<JsonNode> children;
    children.reserve(node.children.size());
    for (const JsonNode& child : node.children)
        children.append(updateStep(child, id, change));
    copy.children = std::move(children);
    return copy;
}

JsonNode reindexStep(const JsonNode& node) {
    if (node.children.isEmpty())
        return node;
    JsonNode copy = node;
    QList<JsonNode> children;
    children.reserve(node.children.size());
    for (qsizetype i = 0; i < node.children.size(); ++i) {
        JsonNode child = node.children.at(i);
        if (node.isArray())
            child.key = QString::number(i);
        children.append(reindexStep(child));
    }
    copy.children = std::move(children);
    return copy;
}

QList<JsonNode> deleteIn(const QList<JsonNode>& list, const QString& id) {
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id) {
            QList<JsonNode> copy = list;
            copy.removeAt(i);
            return copy;
        }
    }
    QList<JsonNode> result;
    result.reserve(list.size());
    for (const JsonNode& node : list) {
        if (node.children.isEmpty()) {
            result.append(node);
        } else {
            JsonNode copy = node;
            copy.children = deleteIn(node.children, id);
            result.append(copy);
        }
    }
    return result;
}

bool pathTo(const QList<JsonNode>& list, bool parentIsArray, const QString& id,
            QList<JsonPathPart>& parts) {
    for (const JsonNode& node : list) {
        if (parentIsArray) {
            bool ok = false;
            const int index = node.key.toInt(&ok);
            parts.append(JsonPathIndexPart{ok ? index : 0});
        } else {
            parts.append(JsonPathNamePart{node.key});
        }
        if (node.id == id)
            return true;
        if (!node.children.isEmpty() && pathTo(node.children, node.isArray(), id, parts))
            return true;
        parts.removeLast();
    }
    return false;
}

void flatten(const QList<JsonNode>& list, int depth, QList<FlatListItem>& out) {
    for (const JsonNode& node : list) {
        out.append(NodeListItem{FlatRow{node, depth}});
        if (node.isLeaf() || !node.isExpanded)
            continue;
        if (!node.children.isEmpty())
            flatten(node.children, depth + 1, out);
        AddFieldListItem add;
        add.parentId = node.id;
        add.depth = depth + 1;
        // Inside an expanded container: its guide column is its own depth.
        add.branchStemOnlyColumn = depth;
        if (node.isArray() && !node.children.isEmpty()) {
            add.forArray = true;
            add.itemType = node.arrayItemType ? *node.arrayItemType : node.children.first().leafType;
        }
        out.append(add);
    }
}

} // namespace

std::optional<JsonTreeOps::Found> JsonTreeOps::findNode(const QList<JsonNode>& roots,
                                                        const QString& id) {
    return findIn(roots, id);
}

std::optional<QString> JsonTreeOps::findParentId(const QList<JsonNode>& roots,
                                                 const QString& id) {
    QString parent;
    if (findParentIn(roots, id, parent) == 2)
        return parent;
    return std::nullopt;
}

QList<JsonNode> JsonTreeOps::updateNode(const QList<JsonNode>& roots, const QString& id,
                                        const std::function<JsonNode(const JsonNode&)>& change) {
    QList<JsonNode> result;
    result.reserve(roots.size());
    for (const JsonNode& node : roots)
        result.append(updateStep(node, id, change));
    return result;
}

QList<JsonNode> JsonTreeOps::insertChild(const QList<JsonNode>& roots, const QString& parentId,
                                         const JsonNode& node) {
    if (parentId == jsonRootId()) {
        QList<JsonNode> copy = roots;
        copy.append(node);
        return reindexAll(copy);
    }
    return reindexAll(updateNode(roots, parentId, [&](const JsonNode& parent) {
        JsonNode next = parent;
        JsonNode child = node;
        if (parent.isArray())
            child.key = QString::number(parent.children.size());
        next.children.append(child);
        next.isExpanded = true;
        return next;
    }));
}

QList<JsonNode> JsonTreeOps::insertArrayChildAfter(const QList<JsonNode>& roots,
                                                   const QString& arrayId, const QString& afterId,
                                                   const JsonNode& node) {
    return reindexAll(updateNode(roots, arrayId, [&](const JsonNode& array) {
        if (!array.isArray())
            return array;
        for (qsizetype i = 0; i < array.children.size(); ++i) {
            if (array.children.at(i).id == afterId) {
                JsonNode next = array;
                next.children.insert(i + 1, node);
                next.isExpanded = true;
                return next;
            }
        }
        return array;
    }));
}

QList<JsonNode> JsonTreeOps::deleteNode(const QList<JsonNode>& roots, const QString& id) {
    return reindexAll(deleteIn(roots, id));
}

QList<JsonNode> JsonTreeOps::reindexAll(const QList<JsonNode>& roots) {
    QList<JsonNode> result;
    result.reserve(roots.size());
    for (const JsonNode& node : roots)
        result.append(reindexStep(node));
    return result;
}

JsonScalar JsonTreeOps::defaultValue(JsonFieldType type) {
    switch (type) {
    case JsonFieldType::string:
        return QString();
    case JsonFieldType::number:
        return qint64(0);
    case JsonFieldType::boolean:
        return true;
    case JsonFieldType::object:
        return std::monostate{};
    }
    return std::monostate{};
}

std::optional<JsonNode> JsonTreeOps::nodeFromPicker(const JsonEditorPickerState& picker,
                                                    bool showKey) {
    const QString key = showKey ? picker.keyValue.trimmed() : QStringLiteral("0");
    if (showKey && key.isEmpty())
        return std::nullopt;
    JsonNode node;
    node.id = newNodeId();
    node.key = key;
    node.isExpanded = true;
    if (picker.isArray) {
        node.container = JsonContainerKind::array;
        node.leafType = picker.selectedType;
        node.arrayItemType = picker.selectedType;
    } else if (picker.selectedType == JsonFieldType::object) {
        node.container = JsonContainerKind::object;
        node.leafType = JsonFieldType::object;
    } else {
        node.leafType = picker.selectedType;
        node.value = defaultValue(picker.selectedType);
    }
    return node;
}

JsonNode JsonTreeOps::deepClone(const JsonNode& node, const std::optional<QString>& newKey) {
    JsonNode copy;
    copy.id = newNodeId();
    copy.key = newKey ? *newKey : node.key;
    copy.leafType = node.leafType;
    copy.container = node.container;
    copy.arrayItemType = node.arrayItemType;
    copy.isExpanded = true;
    if (node.isLeaf()) {
        copy.value = defaultValue(node.leafType);
        return copy;
    }
    QList<JsonNode> children;
    children.reserve(node.children.size());
    for (qsizetype i = 0; i < node.children.size(); ++i) {
        const JsonNode& child = node.children.at(i);
        children.append(deepClone(child, node.isArray() ? std::optional<QString>(QString::number(i))
                                                        : std::nullopt));
    }
    copy.children = std::move(children);
    return copy;
}

QString JsonTreeOps::newNodeId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool JsonTreeOps::hasDuplicateKey(const QList<JsonNode>& siblings, const QString& key,
                                  const std::optional<QString>& excludeId) {
    for (const JsonNode& node : siblings) {
        if (node.key == key && (!excludeId || node.id != *excludeId))
            return true;
    }
    return false;
}

bool JsonTreeOps::isArrayIndexKey(const QString& key) {
    if (key.isEmpty())
        return false;
    bool ok = false;
    key.toLongLong(&ok);
    return ok;
}

std::optional<QList<JsonPathPart>> JsonTreeOps::pathPartsToNode(const QList<JsonNode>& roots,
                                                                const QString& id) {
    if (id == jsonRootId())
        return QList<JsonPathPart>{};
    QList<JsonPathPart> parts;
    if (pathTo(roots, false, id, parts))
        return parts;
    return std::nullopt;
}

QString JsonTreeOps::formatJsonPath(const QList<JsonPathPart>& parts) {
    if (parts.isEmpty())
        return QStringLiteral("$");
    QString text;
    for (const JsonPathPart& part : parts) {
        if (const auto* name = std::get_if<JsonPathNamePart>(&part)) {
            if (!text.isEmpty())
                text += QLatin1Char('.');
            text += name->name;
        } else {
            text += QLatin1Char('[') + QString::number(std::get<JsonPathIndexPart>(part).index) +
                    QLatin1Char(']');
        }
    }
    return text;
}

std::optional<QString> JsonTreeOps::firstLeafId(const JsonNode& node) {
    if (node.isLeaf())
        return node.id;
    for (const JsonNode& child : node.children) {
        if (auto id = firstLeafId(child))
            return id;
    }
    return std::nullopt;
}

bool JsonTreeOps::pickerShowKeyInput(const std::optional<JsonEditorPickerState>& picker,
                                     const QList<JsonNode>& roots) {
    if (!picker || picker->parentId == jsonRootId())
        return true;
    const auto parent = findNode(roots, picker->parentId);
    return !parent || !parent->node.isArray();
}

bool JsonTreeOps::canConfirmPicker(const JsonEditorPickerState& picker,
                                   const QList<JsonNode>& roots, bool showKey) {
    if (!showKey)
        return true;
    const QString key = picker.keyValue.trimmed();
    if (key.isEmpty())
        return false;
    if (picker.parentId == jsonRootId())
        return !hasDuplicateKey(roots, key);
    const auto parent = findNode(roots, picker.parentId);
    if (!parent)
        return false;
    return !hasDuplicateKey(parent->node.children, key);
}

QList<FlatListItem> JsonTreeOps::buildFlatList(const QList<JsonNode>& roots) {
    QList<FlatListItem> items;
    flatten(roots, 0, items);
    items.append(AddFieldListItem{jsonRootId(), 0, std::nullopt, false, std::nullopt});
    return items;
}
