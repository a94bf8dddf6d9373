#include "services/command_shortcuts/command_shortcuts_file.h"

#include <nlohmann/json.hpp>

namespace {
using Json = nlohmann::ordered_json;
} // namespace

OrderedChordMap::OrderedChordMap(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries)
        set(entry.first, entry.second);
}

bool OrderedChordMap::contains(const QString& commandId) const {
    return value(commandId).has_value();
}

std::optional<QString> OrderedChordMap::value(const QString& commandId) const {
    for (const Entry& entry : m_entries) {
        if (entry.first == commandId)
            return entry.second;
    }
    return std::nullopt;
}

void OrderedChordMap::set(const QString& commandId, const QString& chord) {
    for (Entry& entry : m_entries) {
        if (entry.first == commandId) {
            entry.second = chord;
            return;
        }
    }
    m_entries.append({commandId, chord});
}

bool OrderedChordMap::remove(const QString& commandId) {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).first == commandId) {
            m_entries.removeAt(i);
            return true;
        }
    }
    return false;
}

bool OrderedChordMap::operator==(const OrderedChordMap& other) const {
    if (m_entries.size() != other.m_entries.size())
        return false;
    for (const Entry& entry : m_entries) {
        if (other.value(entry.first) != entry.second)
            return false;
    }
    return true;
}

CommandShortcutsFile::Decoded CommandShortcutsFile::decode(const QByteArray& text) {
    Decoded decoded;
    if (text.trimmed().isEmpty())
        return decoded;
    Json json;
    try {
        json = Json::parse(text.constData(), text.constData() + text.size());
    } catch (const std::exception& e) {
        decoded.problem = QStringLiteral("not valid JSON: ") + QString::fromUtf8(e.what());
        return decoded;
    }
    if (!json.is_object()) {
        decoded.problem = QStringLiteral("the top level is not a JSON object");
        return decoded;
    }
    for (auto it = json.begin(); it != json.end(); ++it) {
        const Json& value = it.value();
        const std::string chord =
            value.is_string() ? value.get<std::string>()
                              : value.dump(-1, ' ', false, Json::error_handler_t::replace);
        decoded.bindings.set(QString::fromStdString(it.key()), QString::fromStdString(chord));
    }
    return decoded;
}

QByteArray CommandShortcutsFile::encode(const OrderedChordMap& bindings) {
    Json json = Json::object();
    for (const auto& entry : bindings.entries())
        json[entry.first.toStdString()] = entry.second.toStdString();
    const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray::fromStdString(text) + '\n';
}
