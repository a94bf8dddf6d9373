#include "models/json_node.h"

#include <QHash>
#include <QStringList>

QString toString(JsonFieldType type) {
    switch (type) {
    case JsonFieldType::string:
        return QStringLiteral("string");
    case JsonFieldType::number:
        return QStringLiteral("number");
    case JsonFieldType::boolean:
        return QStringLiteral("boolean");
    case JsonFieldType::object:
        return QStringLiteral("object");
    }
    return QString();
}

QString toString(JsonContainerKind kind) {
    switch (kind) {
    case JsonContainerKind::none:
        return QStringLiteral("none");
    case JsonContainerKind::object:
        return QStringLiteral("object");
    case JsonContainerKind::array:
        return QStringLiteral("array");
    }
    return QString();
}

QString toString(const JsonScalar& value) {
    struct Visitor {
        QString operator()(std::monostate) const { return QStringLiteral("null"); }
        QString operator()(bool flag) const {
            return flag ? QStringLiteral("true") : QStringLiteral("false");
        }
        QString operator()(qint64 number) const { return QString::number(number); }
        QString operator()(double number) const {
            // Shortest text that reads back as the same double.
            QString text = QString::number(number, 'g', 17);
            for (int precision = 1; precision < 17; ++precision) {
                const QString shorter = QString::number(number, 'g', precision);
                if (shorter.toDouble() == number) {
                    text = shorter;
                    break;
                }
            }
            if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
                !text.contains(QLatin1Char('n')))
                text += QStringLiteral(".0");
            return text;
        }
        QString operator()(const QString& text) const { return text; }
    };
    return std::visit(Visitor{}, value);
}

QString toString(const JsonNode& node) {
    QStringList children;
    for (const JsonNode& child : node.children)
        children.append(toString(child));
    return QStringLiteral("JsonNode(id: ") + node.id + QStringLiteral(", key: ") + node.key +
           QStringLiteral(", leafType: ") + toString(node.leafType) +
           QStringLiteral(", container: ") + toString(node.container) +
           QStringLiteral(", value: ") + toString(node.value) + QStringLiteral(", children: [") +
           children.join(QStringLiteral(", ")) + QStringLiteral("], isExpanded: ") +
           (node.isExpanded ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", arrayItemType: ") +
           (node.arrayItemType ? toString(*node.arrayItemType) : QStringLiteral("null")) +
           QStringLiteral(")");
}

size_t qHash(const JsonNode& node, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, node.id);
    seed = combine(seed, node.key);
    seed = combine(seed, int(node.leafType));
    seed = combine(seed, int(node.container));
    seed = combine(seed, toString(node.value));
    seed = combine(seed, node.value.index());
    for (const JsonNode& child : node.children)
        seed = combine(seed, qHash(child, 0));
    seed = combine(seed, node.isExpanded);
    seed = combine(seed, node.arrayItemType ? int(*node.arrayItemType) + 1 : 0);
    return seed;
}

QString JsonEditorPickerState::typePreview() const {
    return toString(selectedType) + (isArray ? QStringLiteral("[]") : QString());
}

JsonEditorPickerState JsonEditorPickerState::copyWith(
    std::optional<JsonFieldType> newType, std::optional<bool> newIsArray,
    std::optional<QString> newKeyValue, std::optional<JsonEditorPickerError> newError,
    bool clearError) const {
    JsonEditorPickerState next = *this;
    if (newType)
        next.selectedType = *newType;
    if (newIsArray)
        next.isArray = *newIsArray;
    if (newKeyValue)
        next.keyValue = *newKeyValue;
    if (clearError)
        next.pickerError.reset();
    else if (newError)
        next.pickerError = newError;
    return next;
}
