#include "models/json_tree_serializer.h"

#include "models/json_tree_ops.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// nlohmann writes non-finite numbers as null; the stored map must not change silently. Walks
// with a stack of its own, in document order: the first bad value is the one named.
void requireFinite(const Json& root) {
    std::vector<const Json*> pending{&root};
    while (!pending.empty()) {
        const Json& value = *pending.back();
        pending.pop_back();
        if (value.is_number_float()) {
            const double number = value.get<double>();
            if (!std::isfinite(number)) {
                const QString text = std::isnan(number) ? QStringLiteral("NaN")
                                     : number > 0       ? QStringLiteral("Infinity")
                                                        : QStringLiteral("-Infinity");
                throw FormatError(
                    QStringLiteral("Converting object to an encodable object failed: ") + text);
            }
        } else if (value.is_structured()) {
            for (auto item = value.crbegin(); item != value.crend(); ++item)
                pending.push_back(&*item);
        }
    }
}

} // namespace

PropertyMap JsonTreeSerializer::parseMetaMap(const QString& text) {
    if (text.trimmed().isEmpty())
        return PropertyMap();
    try {
        // Refused while it is read, before a deep value is built: walks over maps recurse.
        Json decoded = Json::parse(text.toStdString(), [](int depth, Json::parse_event_t, Json&) {
            if (depth >= kMaxPropertyDepth)
                throw FormatError(
                    QStringLiteral("nested deeper than %1 levels").arg(kMaxPropertyDepth));
            return true;
        });
        if (!decoded.is_object()) {
            appLog().error(QStringLiteral("note.meta is not a JSON object: ") + text);
            return PropertyMap();
        }
        return PropertyMap::fromJson(std::move(decoded));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("parsing note.meta failed: "), e);
        return PropertyMap();
    }
}

QString JsonTreeSerializer::encodeMetaMap(const PropertyMap& map) {
    if (map.isEmpty())
        return QStringLiteral("{}");
    requireFinite(map.json());
    return QString::fromStdString(map.json().dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

JsonNode importValue(const QString& key, const Json& value);

JsonNode importObject(const QString& key, const Json& object) {
    JsonNode node;
    node.id = JsonTreeOps::newNodeId();
    node.key = key;
    node.leafType = JsonFieldType::object;
    node.container = JsonContainerKind::object;
    QList<JsonNode> children;
    children.reserve(qsizetype(object.size()));
    for (const auto& [childKey, childValue] : object.items())
        children.append(importValue(QString::fromStdString(childKey), childValue));
    node.children = std::move(children);
    return node;
}

JsonNode importValue(const QString& key, const Json& value) {
    if (value.is_object())
        return importObject(key, value);
    JsonNode node;
    node.id = JsonTreeOps::newNodeId();
    node.key = key;
    if (value.is_array()) {
        node.container = JsonContainerKind::array;
        QList<JsonNode> children;
        children.reserve(qsizetype(value.size()));
        qsizetype index = 0;
        for (const Json& item : value)
            children.append(importValue(QString::number(index++), item));
        node.leafType = children.isEmpty() ? JsonFieldType::string : children.first().leafType;
        node.arrayItemType = node.leafType;
        node.children = std::move(children);
    } else if (value.is_boolean()) {
        node.leafType = JsonFieldType::boolean;
        node.value = value.get<bool>();
    } else if (value.is_number_integer()) {
        node.leafType = JsonFieldType::number;
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            node.value = double(value.get<std::uint64_t>());
        else
            node.value = qint64(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        node.leafType = JsonFieldType::number;
        node.value = value.get<double>();
    } else if (value.is_null()) {
        node.leafType = JsonFieldType::string;
        node.value = QString();
    } else if (value.is_string()) {
        node.leafType = JsonFieldType::string;
        node.value = QString::fromStdString(value.get<std::string>());
    } else {
        node.leafType = JsonFieldType::string;
        node.value = QString::fromStdString(value.dump());
    }
    return node;
}

Json scalarToJson(const JsonScalar& value) {
    struct Visitor {
        Json operator()(std::monostate) const { return nullptr; }
        Json operator()(bool flag) const { return flag; }
        Json operator()(qint64 number) const { return std::int64_t(number); }
        Json operator()(double number) const { return number; }
        Json operator()(const QString& text) const { return text.toStdString(); }
    };
    return std::visit(Visitor{}, value);
}

} // namespace

QList<JsonNode> JsonTreeSerializer::importFromJson(const PropertyMap& map) {
    QList<JsonNode> roots;
    if (map.isEmpty())
        return roots;
    roots.reserve(map.size());
    for (const auto& [key, value] : map.json().items())
        roots.append(importValue(QString::fromStdString(key), value));
    return roots;
}

Json JsonTreeSerializer::nodeToJsonValue(const JsonNode& node) {
    if (node.isObject()) {
        Json object = Json::object();
        for (const JsonNode& child : node.children)
            object[child.key.toStdString()] = nodeToJsonValue(child);
        return object;
    }
    if (node.isArray()) {
        Json array = Json::array();
        for (const JsonNode& child : node.children)
            array.push_back(nodeToJsonValue(child));
        return array;
    }
    return scalarToJson(node.value);
}

PropertyMap JsonTreeSerializer::exportJson(const QList<JsonNode>& roots) {
    Json object = Json::object();
    for (const JsonNode& root : roots)
        object[root.key.toStdString()] = nodeToJsonValue(root);
    return PropertyMap::fromJson(std::move(object));
}

JsonScalar parseLeafInputValue(JsonFieldType type, const QString& text) {
    switch (type) {
    case JsonFieldType::number: {
        static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
        if (integer.match(text).hasMatch()) {
            bool ok = false;
            const qint64 number = text.toLongLong(&ok);
            if (ok)
                return number;
        }
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return number;
        return text;
    }
    case JsonFieldType::boolean:
        return text.toLower() == QStringLiteral("true");
    case JsonFieldType::string:
    case JsonFieldType::object:
        return text;
    }
    return text;
}

bool isValidNumberEditingText(const QString& text) {
    if (text.isEmpty() || text == QStringLiteral("+") || text == QStringLiteral("-"))
        return true;
    static const QRegularExpression plain(QStringLiteral("^[+-]?(?:\\d+\\.?\\d*|\\.\\d*)$"));
    static const QRegularExpression exponent(
        QStringLiteral("^[+-]?(?:\\d+\\.?\\d*|\\.\\d+)[eE][+-]?\\d*$"));
    return plain.match(text).hasMatch() || exponent.match(text).hasMatch();
}

bool isNumberInputOutOfRange(const QString& text) {
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    // QString::toDouble answers false with ±inf on overflow; a lone "inf" is not typed here.
    if (ok)
        return !std::isfinite(number);
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?$"));
    return decimal.match(text.trimmed()).hasMatch() && std::isinf(number);
}
