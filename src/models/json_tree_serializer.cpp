#include "models/json_tree_serializer.h"

#include "models/json_tree_ops.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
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

// Fills an object key by key. The ordered map finds a key by scanning, so inserting through it
// takes time quadratic in the keys (100,000 keys took over a minute). A repeated key keeps its
// first place and takes the later value, as the map's own insertion does.
class ObjectFiller {
public:
    explicit ObjectFiller(Json& object) : m_entries(object.get_ref<Json::object_t&>()) {}

    // The value of `key`, added as null when new. Valid until the next key is added.
    Json& slot(std::string key) {
        if (const auto it = m_slotOf.find(key); it != m_slotOf.end())
            return (m_entries.begin() + std::ptrdiff_t(it->second))->second;
        m_slotOf.emplace(key, m_entries.size());
        m_entries.emplace_back(std::move(key), Json());
        return m_entries.back().second;
    }

private:
    Json::object_t& m_entries;
    std::unordered_map<std::string, size_t> m_slotOf;
};

// Builds the value while the parser reads it, objects through ObjectFiller. A key or value
// inside kMaxPropertyDepth containers is refused before it is built: walks over maps recurse.
class MetaReader final : public nlohmann::json_sax<Json> {
public:
    Json take() { return std::move(m_root); }

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t&) override { return put(value); }
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) override {
        Json& object = open(Json::object());
        m_open.push_back(Frame{&object, std::make_unique<ObjectFiller>(object), nullptr});
        return true;
    }
    bool key(string_t& key) override {
        checkDepth();
        count();
        m_open.back().slot = &m_open.back().filler->slot(std::move(key));
        return true;
    }
    bool end_object() override {
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Json& array = open(Json::array());
        m_open.push_back(Frame{&array, nullptr, nullptr});
        return true;
    }
    bool end_array() override {
        m_open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        throw FormatError(QString::fromUtf8(error.what()));
    }

private:
    struct Frame {
        Json* value;
        std::unique_ptr<ObjectFiller> filler; // objects only
        Json* slot;                           // where an object's next value goes
    };

    void checkDepth() const {
        if (m_open.size() >= size_t(kMaxPropertyDepth))
            throw FormatError(
                QStringLiteral("nested deeper than %1 levels").arg(kMaxPropertyDepth));
    }
    Json& open(Json value) {
        checkDepth();
        count();
        if (m_open.empty()) {
            m_root = std::move(value);
            return m_root;
        }
        Frame& parent = m_open.back();
        if (parent.filler) {
            *parent.slot = std::move(value);
            return *parent.slot;
        }
        auto& items = parent.value->get_ref<Json::array_t&>();
        items.push_back(std::move(value));
        return items.back();
    }
    bool put(Json value) {
        open(std::move(value));
        return true;
    }

    void count() {
        if (++m_values > kMaxPropertyValues)
            throw FormatError(
                QStringLiteral("more than %1 keys and values").arg(kMaxPropertyValues));
    }

    Json m_root;
    std::vector<Frame> m_open;
    qsizetype m_values = 0;
};

} // namespace

const QString kNotAnObject = QStringLiteral("not a JSON object");

JsonTreeSerializer::MetaRead JsonTreeSerializer::readMetaMap(const QString& text) {
    if (text.trimmed().isEmpty())
        return {};
    try {
        MetaReader reader;
        Json::sax_parse(text.toStdString(), &reader);
        Json decoded = reader.take();
        if (!decoded.is_object())
            return {PropertyMap(), kNotAnObject};
        return {PropertyMap::fromJson(std::move(decoded)), std::nullopt};
    } catch (const AppError& e) {
        return {PropertyMap(), e.message()};
    } catch (const std::exception& e) {
        return {PropertyMap(), QString::fromUtf8(e.what())};
    }
}

PropertyMap JsonTreeSerializer::parseMetaMap(const QString& text) {
    MetaRead read = readMetaMap(text);
    if (read.unshown == kNotAnObject)
        appLog().error(QStringLiteral("note.meta is not a JSON object: ") + text);
    else if (read.unshown)
        appLog().error(QStringLiteral("parsing note.meta failed: ") + *read.unshown);
    return std::move(read.map);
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
        ObjectFiller filler(object);
        for (const JsonNode& child : node.children)
            filler.slot(child.key.toStdString()) = nodeToJsonValue(child);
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
    ObjectFiller filler(object);
    for (const JsonNode& root : roots)
        filler.slot(root.key.toStdString()) = nodeToJsonValue(root);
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
