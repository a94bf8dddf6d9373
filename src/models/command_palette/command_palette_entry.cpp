#include "models/command_palette/command_palette_entry.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace {

QString optionalText(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

QString listText(const QStringList& values) {
    return QLatin1Char('[') + values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString payloadText(const std::optional<QVariant>& payload) {
    if (!payload)
        return QStringLiteral("null");
    const QJsonValue json = QJsonValue::fromVariant(*payload);
    if (json.isObject() || json.isArray())
        return QString::fromUtf8(QJsonDocument::fromVariant(*payload).toJson(QJsonDocument::Compact));
    return payload->toString();
}

} // namespace

bool CommandPaletteDisplayRow::matchesQuery(const QString& query) const {
    if (query.isEmpty())
        return true;
    if (primaryTitle.toLower().contains(query))
        return true;
    if (group.toLower().contains(query))
        return true;
    for (const QString& keyword : keywords) {
        if (keyword.toLower().contains(query))
            return true;
    }
    return false;
}

CommandPaletteEntry builtinCommandEntry(QString commandId, const char* group, QString title,
                                        std::initializer_list<const char*> keywords,
                                        QString iconSvg, bool enabled, bool takesLabel,
                                        const QHash<QString, QString>& shortcutLabels) {
    CommandPaletteEntry entry;
    entry.commandId = std::move(commandId);
    entry.group = QLatin1String(group);
    entry.title = std::move(title);
    for (const char* keyword : keywords)
        entry.keywords.append(QString::fromUtf8(keyword));
    entry.iconSvg = std::move(iconSvg);
    entry.enabled = enabled;
    if (takesLabel) {
        const auto label = shortcutLabels.constFind(entry.commandId);
        if (label != shortcutLabels.cend())
            entry.shortcutLabel = *label;
    }
    return entry;
}

QString toString(const CommandPaletteEntry& e) {
    return QStringLiteral("CommandPaletteEntry(commandId: %1, group: %2, title: %3, keywords: %4, "
                          "iconSvg: %5, enabled: %6, shortcutLabel: %7)")
        .arg(e.commandId, e.group, e.title, listText(e.keywords), e.iconSvg, boolText(e.enabled),
             optionalText(e.shortcutLabel));
}

QString toString(const CommandPaletteDisplayRow& r) {
    return QStringLiteral("CommandPaletteDisplayRow(commandId: %1, group: %2, title: %3, "
                          "primaryTitle: %4, semanticsLabel: %5, keywords: %6, iconSvg: %7, "
                          "enabled: %8, shortcutLabel: %9)")
        .arg(r.commandId, r.group, r.title, r.primaryTitle, r.semanticsLabel, listText(r.keywords),
             r.iconSvg, boolText(r.enabled), optionalText(r.shortcutLabel));
}

QString toString(const CommandExecuteRequest& r) {
    return QStringLiteral("CommandExecuteRequest(commandId: %1, payload: %2)")
        .arg(r.commandId, payloadText(r.payload));
}

size_t qHash(const CommandPaletteEntry& e, size_t seed) {
    seed = qHashMulti(seed, QStringLiteral("CommandPaletteEntry"), e.commandId, e.group, e.title);
    for (const QString& keyword : e.keywords)
        seed = qHashMulti(seed, keyword);
    return qHashMulti(seed, e.iconSvg, e.enabled, optionalText(e.shortcutLabel),
                      e.shortcutLabel.has_value());
}

size_t qHash(const CommandPaletteDisplayRow& r, size_t seed) {
    seed = qHashMulti(seed, QStringLiteral("CommandPaletteDisplayRow"), r.commandId, r.group,
                      r.title, r.primaryTitle, r.semanticsLabel);
    for (const QString& keyword : r.keywords)
        seed = qHashMulti(seed, keyword);
    return qHashMulti(seed, r.iconSvg, r.enabled, optionalText(r.shortcutLabel),
                      r.shortcutLabel.has_value());
}

size_t qHash(const CommandExecuteRequest& r, size_t seed) {
    return qHashMulti(seed, QStringLiteral("CommandExecuteRequest"), r.commandId,
                      payloadText(r.payload), r.payload.has_value());
}
