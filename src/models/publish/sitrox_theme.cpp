/*
 * Reads the theme index document into typed entries and writes it back. Reading goes from the list
 * down to each entry and then to single fields, where small helpers check the JSON type before
 * converting. A FormatError from a helper passes through both fromJson methods uncaught, so the
 * caller gets a complete list or none. Writing uses the same key names, which must stay in step
 * with the reading side.
 */
#include "models/publish/sitrox_theme.h"

#include "platform/app_error.h"

#include <QJsonArray>

namespace {

QString requiredText(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    // A missing key yields an undefined value, which is not a string either, so it fails with the
    // same message. An empty string is accepted.
    if (!value.isString())
        throw FormatError(QStringLiteral("theme entry: \"%1\" must be a string").arg(QLatin1String(key)));
    return value.toString();
}

// Missing and null are both none, whereas an empty string stays a present value.
std::optional<QString> optionalText(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw FormatError(
            QStringLiteral("theme entry: \"%1\" must be a string or null").arg(QLatin1String(key)));
    return value.toString();
}

// Missing, null and an empty list all become an empty list. The difference is lost on writing: a
// null "screenshots" comes back from toJson as [].
QStringList optionalTextList(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    // toArray() would return an empty array for another type, so without this test a wrong value
    // would pass as "no entries".
    if (!value.isArray())
        throw FormatError(
            QStringLiteral("theme entry: \"%1\" must be a list or null").arg(QLatin1String(key)));
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        // A single item of another type rejects the list; ["a", 5] throws and does not shorten to
        // ["a"].
        if (!item.isString())
            throw FormatError(
                QStringLiteral("theme entry: \"%1\" must hold strings").arg(QLatin1String(key)));
        out << item.toString();
    }
    return out;
}

QJsonValue orNull(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

// Fields are read in this order and the first bad one throws, so an entry with several faults
// reports just the earliest.
SitroxTheme SitroxTheme::fromJson(const QJsonObject& json) {
    SitroxTheme theme;
    theme.name = requiredText(json, "name");
    theme.owner = requiredText(json, "owner");
    theme.version = requiredText(json, "version");
    theme.description = optionalText(json, "description");
    theme.cover = optionalText(json, "cover");
    theme.demo = optionalText(json, "demo");
    theme.screenshots = optionalTextList(json, "screenshots");
    theme.downloadUrls = optionalTextList(json, "download_urls");
    return theme;
}

// Absent optional texts are written as null and not left out, so the object has the same keys for
// every theme.
QJsonObject SitroxTheme::toJson() const {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("owner"), owner},
            {QStringLiteral("version"), version},
            {QStringLiteral("description"), orNull(description)},
            {QStringLiteral("cover"), orNull(cover)},
            {QStringLiteral("demo"), orNull(demo)},
            {QStringLiteral("screenshots"), QJsonArray::fromStringList(screenshots)},
            {QStringLiteral("download_urls"), QJsonArray::fromStringList(downloadUrls)}};
}

SitroxThemeListResponse SitroxThemeListResponse::fromJson(const QJsonObject& json) {
    const QJsonValue themes = json.value(QStringLiteral("themes"));
    // Unlike the lists inside an entry, this one is required: {} throws, while {"themes": []}
    // gives an empty response.
    if (!themes.isArray())
        throw FormatError(QStringLiteral("theme index: \"themes\" must be a list"));
    SitroxThemeListResponse out;
    for (const QJsonValue& entry : themes.toArray()) {
        if (!entry.isObject())
            throw FormatError(QStringLiteral("theme index: every theme must be an object"));
        // Entries are appended as they come, which keeps the document's order; duplicates are not
        // merged.
        out.themes << SitroxTheme::fromJson(entry.toObject());
    }
    return out;
}

QJsonObject SitroxThemeListResponse::toJson() const {
    QJsonArray list;
    for (const SitroxTheme& theme : themes)
        list.append(theme.toJson());
    return {{QStringLiteral("themes"), list}};
}
