#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

// A map that keeps the order of its document: the manifest's fonts and a font's families are
// shown and written in the order they were recorded. Equality ignores the order.
template <typename V> class FontOrderedMap {
public:
    using Entry = std::pair<QString, V>;

    const QList<Entry>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    QStringList keys() const {
        QStringList out;
        for (const Entry& e : m_entries)
            out << e.first;
        return out;
    }
    const V* find(const QString& key) const {
        for (const Entry& e : m_entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }
    bool contains(const QString& key) const { return find(key) != nullptr; }
    // A known key keeps its place; a new one goes last.
    void set(const QString& key, V value) {
        for (Entry& e : m_entries)
            if (e.first == key) {
                e.second = std::move(value);
                return;
            }
        m_entries.append({key, std::move(value)});
    }
    void remove(const QString& key) {
        m_entries.removeIf([&](const Entry& e) { return e.first == key; });
    }
    bool operator==(const FontOrderedMap& other) const {
        if (m_entries.size() != other.m_entries.size())
            return false;
        for (const Entry& e : m_entries) {
            const V* theirs = other.find(e.first);
            if (!theirs || !(*theirs == e.second))
                return false;
        }
        return true;
    }

private:
    QList<Entry> m_entries;
};

using LocaleNames = FontOrderedMap<QString>;         // locale tag -> display name
using FontFamilies = FontOrderedMap<QStringList>;    // family -> locale tags it serves

// The file names (bare names in the user font folder) of a font's four faces.
struct FontVariantFiles {
    QString regular;
    std::optional<QString> bold;
    std::optional<QString> italic;
    std::optional<QString> boldItalic;

    bool operator==(const FontVariantFiles&) const = default;
    // The faces that are present, regular first.
    QStringList presentFiles() const;
    QString toString() const;
    nlohmann::ordered_json toJson() const;
    static FontVariantFiles fromJson(const nlohmann::ordered_json& json);
};

using FamilyFiles = FontOrderedMap<FontVariantFiles>;

// One downloadable font of the remote index.
struct RemoteFontIndexItem {
    QString name;
    LocaleNames names;
    QString id;
    std::optional<QString> product;
    std::optional<QString> region;
    std::optional<QString> defaultFamily;
    bool preinstall = false;
    bool supporting = false;
    QStringList downloadUrls;
    std::optional<QString> zip;
    FontFamilies families;
    FamilyFiles filesByFamily;
    QString sha256;
    qint64 size = 0;
    std::optional<QString> version;

    bool operator==(const RemoteFontIndexItem&) const = default;
    // download_urls when not empty, else the single zip address when not empty, else nothing.
    QStringList effectiveDownloadUrls() const;
    QString toString() const;
    nlohmann::ordered_json toJson() const;
    static RemoteFontIndexItem fromJson(const nlohmann::ordered_json& json);
};

struct RemoteFontIndex {
    QList<RemoteFontIndexItem> items;

    bool operator==(const RemoteFontIndex&) const = default;
    const RemoteFontIndexItem* find(const QString& id) const;
    QString toString() const;
    nlohmann::ordered_json toJson() const;
    // One bad item fails the whole document (FormatError).
    static RemoteFontIndex fromJson(const nlohmann::ordered_json& json);
};

enum class FontInstallSource { remote, local };
QString fontInstallSourceName(FontInstallSource source);

struct InstalledFontEntry {
    QString displayName;
    LocaleNames names;
    std::optional<QString> version;
    bool isProtected = false;
    FontInstallSource source = FontInstallSource::remote;
    bool supporting = false;
    std::optional<QString> zip;
    std::optional<QString> sha256;
    FontFamilies families;
    FamilyFiles filesByFamily;
    FontVariantFiles files;
    QDateTime installedAt;

    bool operator==(const InstalledFontEntry&) const = default;
    // Its faces and every face of filesByFamily.
    QStringList recordedFileNames() const;
    QString toString() const;
    nlohmann::ordered_json toJson() const;
    static InstalledFontEntry fromJson(const nlohmann::ordered_json& json);
};

struct FontManifest {
    FontOrderedMap<InstalledFontEntry> installed;

    bool operator==(const FontManifest&) const = default;
    // Files recorded by every entry but `excludingFontId`.
    QStringList ownedFileNames(const std::optional<QString>& excludingFontId = std::nullopt) const;
    QString toString() const;
    nlohmann::ordered_json toJson() const;
    // An entry that cannot be read is left out, with its id and the reason in `skipped`, so
    // the others keep their records; a document that is no manifest fails (FormatError).
    static FontManifest fromJson(const nlohmann::ordered_json& json,
                                 QStringList* skipped = nullptr);
};

namespace font_records {
// Font ids become parts of file names (archives, cut faces): one path segment of plain
// characters, never "..".
bool isSafeFontId(const QString& id);
// ISO 8601 UTC with milliseconds and a trailing Z.
QString isoUtc(const QDateTime& time);
// Parses JSON text into an ordered document; FormatError on bad JSON.
nlohmann::ordered_json parseJson(const QByteArray& text);
} // namespace font_records
