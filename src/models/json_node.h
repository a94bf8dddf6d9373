#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>

// The property editor's tree: typed nodes for the values of a property map. Nodes are
// values; every change builds new nodes along the changed path while ids stay fixed, so rows
// and focus registrations keep pointing at the same node across edits.

// In the order the add-field picker offers them.
enum class JsonFieldType { string, number, boolean, object };
enum class JsonContainerKind { none, object, array };

// "string", "number", "boolean", "object".
QString toString(JsonFieldType type);
QString toString(JsonContainerKind kind);

// A leaf's value: none, a flag, an integer, a floating-point number or a text. Integers and
// floating-point numbers stay apart so that 1 and 1.0 keep their form through a save.
using JsonScalar = std::variant<std::monostate, bool, qint64, double, QString>;

QString toString(const JsonScalar& value);
inline bool isNone(const JsonScalar& value) {
    return std::holds_alternative<std::monostate>(value);
}

// The id text that stands for the invisible root object.
inline constexpr const char* kJsonRootId = "__root__";
inline QString jsonRootId() {
    return QString::fromLatin1(kJsonRootId);
}

struct JsonNode {
    QString id;
    // A field name, or an array item's position in decimal.
    QString key;
    // A leaf's type; `object` for an object; the item type for an array.
    JsonFieldType leafType = JsonFieldType::string;
    JsonContainerKind container = JsonContainerKind::none;
    // Containers hold none.
    JsonScalar value;
    // Implicitly shared: copying a node does not copy its subtree.
    QList<JsonNode> children;
    bool isExpanded = true;
    std::optional<JsonFieldType> arrayItemType;

    bool isLeaf() const { return container == JsonContainerKind::none; }
    bool isArray() const { return container == JsonContainerKind::array; }
    bool isObject() const { return container == JsonContainerKind::object; }

    bool operator==(const JsonNode& other) const = default;
};

// "JsonNode(id: …, key: …, leafType: …, container: …, value: …, children: […],
// isExpanded: …, arrayItemType: …)".
QString toString(const JsonNode& node);
size_t qHash(const JsonNode& node, size_t seed = 0);

struct JsonPathNamePart {
    QString name;
    bool operator==(const JsonPathNamePart&) const = default;
};
struct JsonPathIndexPart {
    int index = 0;
    bool operator==(const JsonPathIndexPart&) const = default;
};
using JsonPathPart = std::variant<JsonPathNamePart, JsonPathIndexPart>;

// Items of the form's flattened list, in display order.
struct FlatRow {
    JsonNode node;
    int depth = 0;
    bool operator==(const FlatRow&) const = default;
};
struct NodeListItem {
    FlatRow row;
    bool operator==(const NodeListItem&) const = default;
};
struct AddFieldListItem {
    // A container's id, or the root id.
    QString parentId;
    int depth = 0;
    // Set only for `forArray`.
    std::optional<JsonFieldType> itemType;
    // Appends an item to a non-empty array at once instead of opening the add-field dialog.
    bool forArray = false;
    // The guide column of the container the row belongs to; none for the root add row.
    std::optional<int> branchStemOnlyColumn;
    bool operator==(const AddFieldListItem&) const = default;
};
using FlatListItem = std::variant<NodeListItem, AddFieldListItem>;

// Why the add-field picker cannot add its node.
enum class JsonEditorPickerError { enterFieldName, fieldNameExists, selectTypeFirst };

// The open add-field picker; replaced on every change.
struct JsonEditorPickerState {
    QString parentId;
    int depth = 0;
    JsonFieldType selectedType = JsonFieldType::string;
    bool isArray = false;
    // As typed, untrimmed.
    QString keyValue;
    std::optional<JsonEditorPickerError> pickerError;

    // "string", "number[]", …
    QString typePreview() const;
    // Each given value replaces the old one; `clearError` removes the error, otherwise a given
    // error replaces it and an absent one keeps it. Parent and depth never change.
    JsonEditorPickerState copyWith(std::optional<JsonFieldType> selectedType = std::nullopt,
                                   std::optional<bool> isArray = std::nullopt,
                                   std::optional<QString> keyValue = std::nullopt,
                                   std::optional<JsonEditorPickerError> pickerError = std::nullopt,
                                   bool clearError = false) const;

    bool operator==(const JsonEditorPickerState&) const = default;
};
