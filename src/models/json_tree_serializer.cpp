#include "models/json_tree_serializer.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using Json = nlohmann::ordered_json;

// nlohmann writes non-finite numbers as null; the stored map must not change silently.
void requireFinite(const Json& value) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number)) {
            const QString text = std::isnan(number) ? QStringLiteral("NaN")
                                 : number > 0       ? QStringLiteral("Infinity")
                                                    : QStringLiteral("-Infinity");
            throw FormatError(QStringLiteral("Converting object to an encodable object failed: ") +
                              text);
        }
    } else if (value.is_structured()) {
        for (const auto& item : value)
            requireFinite(item);
    }
}

} // namespace

PropertyMap JsonTreeSerializer::parseMetaMap(const QString& text) {
    if (text.trimmed().isEmpty())
        return PropertyMap();
    try {
        Json decoded = Json::parse(text.toStdString());
        if (!decoded.is_object()) {
            appLog().error(QStringLiteral("note.meta 不是 JSON 对象: ") + text);
            return PropertyMap();
        }
        return PropertyMap::fromJson(std::move(decoded));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("note.meta 解析失败: "), e);
        return PropertyMap();
    }
}

QString JsonTreeSerializer::encodeMetaMap(const PropertyMap& map) {
    if (map.isEmpty())
        return QStringLiteral("{}");
    requireFinite(map.json());
    return QString::fromStdString(map.json().dump(-1, ' ', false, Json::error_handler_t::replace));
}
