#include "models/property_map.h"

#include "platform/app_error.h"

#include <nlohmann/json.hpp>

namespace {

const std::shared_ptr<const nlohmann::ordered_json>& emptyObject() {
    static const auto empty =
        std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::object());
    return empty;
}

} // namespace

PropertyMap::PropertyMap() : m_object(emptyObject()) {}

PropertyMap::PropertyMap(std::shared_ptr<const nlohmann::ordered_json> object)
    : m_object(std::move(object)) {}

PropertyMap PropertyMap::fromJson(nlohmann::ordered_json object) {
    if (!object.is_object())
        throw ArgumentError(QStringLiteral("a property map is a JSON object, not ") +
                            QString::fromUtf8(object.type_name()));
    if (object.empty())
        return PropertyMap();
    return PropertyMap(std::make_shared<const nlohmann::ordered_json>(std::move(object)));
}

const nlohmann::ordered_json& PropertyMap::json() const {
    return *m_object;
}

bool PropertyMap::isEmpty() const {
    return m_object->empty();
}

qsizetype PropertyMap::size() const {
    return qsizetype(m_object->size());
}

QStringList PropertyMap::keys() const {
    QStringList keys;
    for (const auto& [key, value] : m_object->items())
        keys.append(QString::fromStdString(key));
    return keys;
}

bool PropertyMap::operator==(const PropertyMap& other) const {
    return m_object == other.m_object || *m_object == *other.m_object;
}

QString toString(const PropertyMap& map) {
    return QString::fromStdString(
        map.json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}
