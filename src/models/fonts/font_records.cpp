/*
 * Converts the font records between JSON, memory and printable text. Reading starts at the index
 * or the manifest and goes down to items or entries and then to their face files, with small typed
 * readers that throw FormatError naming the record and the member. The index lets such an error
 * end the whole read, while the manifest catches it for each entry and goes on. Writing walks the
 * same tree and emits null for absent values, which the readers take as absent, so both directions
 * must use the same member names.
 */
#include "models/fonts/font_records.h"

#include "platform/app_error.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

using Json = nlohmann::ordered_json;

namespace {

// The JSON library keeps its strings as UTF-8, and these two conversions read and write UTF-8, so
// names in any script survive the round trip.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

// Gives messages such as "InstalledFontEntry.files: required". The readers rely on it not
// returning: they use the looked-up value right after the check without another branch.
[[noreturn]] void fail(const QString& record, const char* key, const char* what) {
    throw FormatError(record + QStringLiteral(".") + QLatin1String(key) + QStringLiteral(": ") +
                      QLatin1String(what));
}

// Treats a null member like a missing one, which gives every reader built on it the same rule. The
// result points into the document and is usable only while that document lives unchanged.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString requiredString(const Json& o, const char* key, const QString& record) {
    const Json* v = member(o, key);
    if (!v)
        fail(record, key, "required");
    if (!v->is_string())
        fail(record, key, "not a string");
    return q(v->get<std::string>());
}

std::optional<QString> optionalString(const Json& o, const char* key, const QString& record) {
    const Json* v = member(o, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(record, key, "not a string");
    return q(v->get<std::string>());
}

// The default doubles as the switch for required: with nullopt a missing member fails, with false
// it reads as false. A number or a text such as "true" fails in both cases.
bool boolean(const Json& o, const char* key, const QString& record, std::optional<bool> dflt) {
    const Json* v = member(o, key);
    if (!v) {
        if (!dflt)
            fail(record, key, "required");
        return *dflt;
    }
    if (!v->is_boolean())
        fail(record, key, "not a boolean");
    return v->get<bool>();
}

// Takes the list itself rather than its parent, so that readFamilies can use it for each family.
// One element of another type, null included, rejects the whole list.
QStringList stringList(const Json& v, const char* key, const QString& record) {
    if (!v.is_array())
        fail(record, key, "not a list");
    QStringList out;
    for (const Json& e : v) {
        if (!e.is_string())
            fail(record, key, "holds a non-string");
        out << q(e.get<std::string>());
    }
    return out;
}

QStringList optionalStringList(const Json& o, const char* key, const QString& record) {
    const Json* v = member(o, key);
    return v ? stringList(*v, key, record) : QStringList();
}

// A missing member gives an empty map, but a null name inside the object fails. The error names
// the outer key, not the locale tag at fault.
LocaleNames localeNames(const Json& o, const char* key, const QString& record) {
    LocaleNames out;
    const Json* v = member(o, key);
    if (!v)
        return out;
    if (!v->is_object())
        fail(record, key, "not an object");
    for (auto it = v->begin(); it != v->end(); ++it) {
        if (!it.value().is_string())
            fail(record, key, "holds a non-string");
        out.set(q(it.key()), q(it.value().get<std::string>()));
    }
    return out;
}

FontFamilies readFamilies(const Json& o, const char* key, const QString& record) {
    FontFamilies out;
    const Json* v = member(o, key);
    if (!v)
        return out;
    if (!v->is_object())
        fail(record, key, "not an object");
    // The value goes straight to stringList without the null rule of member, so a family whose
    // tags are null fails, while an empty list is accepted.
    for (auto it = v->begin(); it != v->end(); ++it)
        out.set(q(it.key()), stringList(it.value(), key, record));
    return out;
}

FamilyFiles familyFiles(const Json& o, const char* key, const QString& record) {
    FamilyFiles out;
    const Json* v = member(o, key);
    if (!v)
        return out;
    if (!v->is_object())
        fail(record, key, "not an object");
    // Errors from inside a face record are reported under FontVariantFiles, not under the record
    // and key passed in here.
    for (auto it = v->begin(); it != v->end(); ++it)
        out.set(q(it.key()), FontVariantFiles::fromJson(it.value()));
    return out;
}

Json optionalJson(const std::optional<QString>& v) { return v ? Json(s(*v)) : Json(nullptr); }

Json namesJson(const LocaleNames& names) {
    // Starting from an explicit object makes an empty map come out as {} instead of null.
    Json out = Json::object();
    for (const auto& [k, v] : names.entries())
        out[s(k)] = s(v);
    return out;
}

Json familiesJson(const FontFamilies& families) {
    Json out = Json::object();
    for (const auto& [k, v] : families.entries()) {
        // The explicit array matters for a family without tags: a default value would be written
        // as null, which stringList refuses when the record is read back.
        Json list = Json::array();
        for (const QString& tag : v)
            list.push_back(s(tag));
        out[s(k)] = std::move(list);
    }
    return out;
}

Json familyFilesJson(const FamilyFiles& files) {
    Json out = Json::object();
    for (const auto& [k, v] : files.entries())
        out[s(k)] = v.toJson();
    return out;
}

// The text overloads serve the toString methods only. Texts are not quoted, so an absent value and
// the text null look the same; the output is not meant to be read back.
QString text(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
QString text(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString text(const QStringList& v) { return QLatin1Char('[') + v.join(QStringLiteral(", ")) + QLatin1Char(']'); }
QString text(const LocaleNames& v) {
    QStringList parts;
    for (const auto& [k, n] : v.entries())
        parts << k + QStringLiteral(": ") + n;
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}
QString text(const FontFamilies& v) {
    QStringList parts;
    for (const auto& [k, n] : v.entries())
        parts << k + QStringLiteral(": ") + text(n);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}
QString text(const FamilyFiles& v) {
    QStringList parts;
    for (const auto& [k, n] : v.entries())
        parts << k + QStringLiteral(": ") + n.toString();
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

namespace font_records {

bool isSafeFontId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    // The pattern allows dots after the first character, so the double dot needs its own test:
    // a.b-1 passes, while a..b matches the pattern and is still refused.
    return pattern.match(id).hasMatch() && !id.contains(QStringLiteral(".."));
}

// Converting first is what yields the trailing Z: 10:00 at +02:00 is written as 08:00:00.000Z. An
// invalid time gives an empty text, which InstalledFontEntry::fromJson rejects.
QString isoUtc(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

Json parseJson(const QByteArray& bytes) {
    // Turns the library's own exception into FormatError, so that malformed text and a malformed
    // record reach the caller as the same type.
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const std::exception& e) {
        throw FormatError(QString::fromUtf8(e.what()));
    }
}

} // namespace font_records

// ---- FontVariantFiles

QStringList FontVariantFiles::presentFiles() const {
    // The regular name is listed even when it is empty, so the result has at least one element.
    // The other faces are listed when set, in the order bold, italic, bold italic, and callers
    // that need real names must skip blanks.
    QStringList out{regular};
    for (const auto* face : {&bold, &italic, &boldItalic})
        if (*face)
            out << **face;
    return out;
}

QString FontVariantFiles::toString() const {
    return QStringLiteral("FontVariantFiles(regular: ") + regular + QStringLiteral(", bold: ") +
           text(bold) + QStringLiteral(", italic: ") + text(italic) +
           QStringLiteral(", boldItalic: ") + text(boldItalic) + QLatin1Char(')');
}

Json FontVariantFiles::toJson() const {
    Json out = Json::object();
    // The ordered document keeps insertion order, so the order of these lines is the order in the
    // output. The same holds for the other toJson methods.
    out["regular"] = s(regular);
    out["bold"] = optionalJson(bold);
    out["italic"] = optionalJson(italic);
    out["bold_italic"] = optionalJson(boldItalic);
    return out;
}

FontVariantFiles FontVariantFiles::fromJson(const Json& o) {
    const QString r = QStringLiteral("FontVariantFiles");
    if (!o.is_object())
        throw FormatError(r + QStringLiteral(" is not an object"));
    FontVariantFiles out;
    // Only the regular face is required; a missing or null bold, italic or bold italic stays
    // absent.
    out.regular = requiredString(o, "regular", r);
    out.bold = optionalString(o, "bold", r);
    out.italic = optionalString(o, "italic", r);
    out.boldItalic = optionalString(o, "bold_italic", r);
    return out;
}

// ---- RemoteFontIndexItem

QStringList RemoteFontIndexItem::effectiveDownloadUrls() const {
    // The two sources are not merged: with two entries in the list and a zip address, only the two
    // are returned.
    if (!downloadUrls.isEmpty())
        return downloadUrls;
    if (zip && !zip->isEmpty())
        return {*zip};
    return {};
}

QString RemoteFontIndexItem::toString() const {
    return QStringLiteral("RemoteFontIndexItem(name: ") + name + QStringLiteral(", names: ") +
           text(names) + QStringLiteral(", id: ") + id + QStringLiteral(", product: ") +
           text(product) + QStringLiteral(", region: ") + text(region) +
           QStringLiteral(", defaultFamily: ") + text(defaultFamily) +
           QStringLiteral(", preinstall: ") + text(preinstall) + QStringLiteral(", supporting: ") +
           text(supporting) + QStringLiteral(", downloadUrls: ") + text(downloadUrls) +
           QStringLiteral(", zip: ") + text(zip) + QStringLiteral(", families: ") +
           text(families) + QStringLiteral(", filesByFamily: ") + text(filesByFamily) +
           QStringLiteral(", sha256: ") + sha256 + QStringLiteral(", size: ") +
           QString::number(size) + QStringLiteral(", version: ") + text(version) +
           QLatin1Char(')');
}

Json RemoteFontIndexItem::toJson() const {
    Json out = Json::object();
    out["name"] = s(name);
    out["names"] = namesJson(names);
    out["id"] = s(id);
    out["product"] = optionalJson(product);
    out["region"] = optionalJson(region);
    out["default_family"] = optionalJson(defaultFamily);
    out["preinstall"] = preinstall;
    out["supporting"] = supporting;
    Json urls = Json::array();
    for (const QString& u : downloadUrls)
        urls.push_back(s(u));
    out["download_urls"] = std::move(urls);
    out["zip"] = optionalJson(zip);
    out["families"] = familiesJson(families);
    out["files_by_family"] = familyFilesJson(filesByFamily);
    out["sha256"] = s(sha256);
    out["size"] = size;
    out["version"] = optionalJson(version);
    return out;
}

RemoteFontIndexItem RemoteFontIndexItem::fromJson(const Json& o) {
    const QString r = QStringLiteral("RemoteFontIndexItem");
    if (!o.is_object())
        throw FormatError(r + QStringLiteral(" is not an object"));
    RemoteFontIndexItem out;
    out.name = requiredString(o, "name", r);
    out.names = localeNames(o, "names", r);
    out.id = requiredString(o, "id", r);
    // Checked while reading, so an item obtained through fromJson has passed isSafeFontId. An item
    // filled in by hand has not.
    if (!font_records::isSafeFontId(out.id))
        throw FormatError(r + QStringLiteral(".id: not a safe font id: ") + out.id);
    out.product = optionalString(o, "product", r);
    out.region = optionalString(o, "region", r);
    out.defaultFamily = optionalString(o, "default_family", r);
    out.preinstall = boolean(o, "preinstall", r, false);
    out.supporting = boolean(o, "supporting", r, false);
    out.downloadUrls = optionalStringList(o, "download_urls", r);
    out.zip = optionalString(o, "zip", r);
    out.families = readFamilies(o, "families", r);
    out.filesByFamily = familyFiles(o, "files_by_family", r);
    out.sha256 = requiredString(o, "sha256", r);
    // The size has no default and must be a JSON number. A fraction is cut off, so 2048.9 is
    // stored as 2048, while the text "2048" fails.
    const Json* size = member(o, "size");
    if (!size)
        fail(r, "size", "required");
    if (size->is_number_integer())
        out.size = size->get<qint64>();
    else if (size->is_number_float()) {
        const double v = std::trunc(size->get<double>());
        if (!std::isfinite(v) || std::abs(v) > double(std::numeric_limits<qint64>::max()))
            fail(r, "size", "out of range");
        out.size = qint64(v);
    } else
        fail(r, "size", "not a number");
    out.version = optionalString(o, "version", r);
    return out;
}

// ---- RemoteFontIndex

const RemoteFontIndexItem* RemoteFontIndex::find(const QString& id) const {
    // Ids are compared exactly, and the first of several equal ones wins. The pointer refers to an
    // element of items, so it must not be kept across a change to that list.
    for (const RemoteFontIndexItem& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

QString RemoteFontIndex::toString() const {
    QStringList parts;
    for (const RemoteFontIndexItem& item : items)
        parts << item.toString();
    return QStringLiteral("RemoteFontIndex(items: [") + parts.join(QStringLiteral(", ")) +
           QStringLiteral("])");
}

Json RemoteFontIndex::toJson() const {
    Json list = Json::array();
    for (const RemoteFontIndexItem& item : items)
        list.push_back(item.toJson());
    Json out = Json::object();
    out["items"] = std::move(list);
    return out;
}

RemoteFontIndex RemoteFontIndex::fromJson(const Json& o) {
    if (!o.is_object())
        throw FormatError(QStringLiteral("RemoteFontIndex is not an object"));
    RemoteFontIndex out;
    // A missing or null list reads as an empty index and is no error; a member of another type is.
    const Json* items = member(o, "items");
    if (!items)
        return out;
    if (!items->is_array())
        throw FormatError(QStringLiteral("RemoteFontIndex.items: not a list"));
    for (const Json& item : *items)
        out.items << RemoteFontIndexItem::fromJson(item);
    return out;
}

// ---- InstalledFontEntry

QString fontInstallSourceName(FontInstallSource source) {
    // These words are also the stored form of the source, and InstalledFontEntry::fromJson accepts
    // just these two. A new enumerator needs its own branch here, or it would be written as local.
    return source == FontInstallSource::remote ? QStringLiteral("remote") : QStringLiteral("local");
}

QStringList InstalledFontEntry::recordedFileNames() const {
    // Families often share faces with the main set, so a name already listed is not added again.
    // With main files a.ttf and b.ttf and a family using a.ttf and c.ttf, the result is a.ttf,
    // b.ttf, c.ttf.
    QStringList out = files.presentFiles();
    for (const auto& [family, faces] : filesByFamily.entries())
        for (const QString& name : faces.presentFiles())
            if (!out.contains(name))
                out << name;
    return out;
}

QString InstalledFontEntry::toString() const {
    return QStringLiteral("InstalledFontEntry(displayName: ") + displayName +
           QStringLiteral(", names: ") + text(names) + QStringLiteral(", version: ") +
           text(version) + QStringLiteral(", protected: ") + text(isProtected) +
           QStringLiteral(", source: FontInstallSource.") + fontInstallSourceName(source) +
           QStringLiteral(", supporting: ") + text(supporting) + QStringLiteral(", zip: ") +
           text(zip) + QStringLiteral(", sha256: ") + text(sha256) +
           QStringLiteral(", families: ") + text(families) +
           QStringLiteral(", filesByFamily: ") + text(filesByFamily) +
           QStringLiteral(", files: ") + files.toString() + QStringLiteral(", installedAt: ") +
           font_records::isoUtc(installedAt) + QLatin1Char(')');
}

Json InstalledFontEntry::toJson() const {
    Json out = Json::object();
    out["display_name"] = s(displayName);
    out["names"] = namesJson(names);
    out["version"] = optionalJson(version);
    out["protected"] = isProtected;
    out["source"] = s(fontInstallSourceName(source));
    out["supporting"] = supporting;
    out["zip"] = optionalJson(zip);
    out["sha256"] = optionalJson(sha256);
    out["families"] = familiesJson(families);
    out["files_by_family"] = familyFilesJson(filesByFamily);
    out["files"] = files.toJson();
    out["installed_at"] = s(font_records::isoUtc(installedAt));
    return out;
}

// The entry does not hold its own id, which is the key it is stored under in the manifest. Display
// name, protected, source, files and installation time must be present; the other members may be
// missing.
InstalledFontEntry InstalledFontEntry::fromJson(const Json& o) {
    const QString r = QStringLiteral("InstalledFontEntry");
    if (!o.is_object())
        throw FormatError(r + QStringLiteral(" is not an object"));
    InstalledFontEntry out;
    out.displayName = requiredString(o, "display_name", r);
    out.names = localeNames(o, "names", r);
    out.version = optionalString(o, "version", r);
    // Passing nullopt makes this flag required, unlike supporting below, so a record without it is
    // rejected and never read as unprotected.
    out.isProtected = boolean(o, "protected", r, std::nullopt);
    const QString source = requiredString(o, "source", r);
    if (source == QLatin1String("remote"))
        out.source = FontInstallSource::remote;
    else if (source == QLatin1String("local"))
        out.source = FontInstallSource::local;
    else
        fail(r, "source", "neither remote nor local");
    out.supporting = boolean(o, "supporting", r, false);
    out.zip = optionalString(o, "zip", r);
    out.sha256 = optionalString(o, "sha256", r);
    out.families = readFamilies(o, "families", r);
    out.filesByFamily = familyFiles(o, "files_by_family", r);
    const Json* files = member(o, "files");
    if (!files)
        fail(r, "files", "required");
    out.files = FontVariantFiles::fromJson(*files);
    const QString at = requiredString(o, "installed_at", r);
    // Validity is tested before the conversion. A time with an offset is then brought to UTC, so
    // 10:00 at +02:00 is held as 08:00, and a text without an offset is read as local time first.
    out.installedAt = QDateTime::fromString(at, Qt::ISODateWithMs);
    if (!out.installedAt.isValid())
        fail(r, "installed_at", "not an ISO 8601 time");
    out.installedAt = out.installedAt.toUTC();
    return out;
}

// ---- FontManifest

QStringList FontManifest::ownedFileNames(const std::optional<QString>& excludingFontId) const {
    // A file shared with the excluded font stays in the result as long as another entry records
    // it. If A has a.ttf and s.ttf and B has s.ttf and b.ttf, excluding A gives s.ttf and b.ttf.
    // An id that is not installed excludes nothing.
    QStringList out;
    for (const auto& [id, entry] : installed.entries()) {
        if (excludingFontId && id == *excludingFontId)
            continue;
        for (const QString& name : entry.recordedFileNames())
            if (!out.contains(name))
                out << name;
    }
    return out;
}

QString FontManifest::toString() const {
    QStringList parts;
    for (const auto& [id, entry] : installed.entries())
        parts << id + QStringLiteral(": ") + entry.toString();
    return QStringLiteral("FontManifest(installed: {") + parts.join(QStringLiteral(", ")) +
           QStringLiteral("})");
}

Json FontManifest::toJson() const {
    Json map = Json::object();
    for (const auto& [id, entry] : installed.entries())
        map[s(id)] = entry.toJson();
    Json out = Json::object();
    out["installed"] = std::move(map);
    return out;
}

FontManifest FontManifest::fromJson(const Json& o, QStringList* skipped) {
    if (!o.is_object())
        throw FormatError(QStringLiteral("FontManifest is not an object"));
    FontManifest out;
    // A manifest without the member, or with null, is a valid empty one.
    const Json* installed = member(o, "installed");
    if (!installed)
        return out;
    if (!installed->is_object())
        throw FormatError(QStringLiteral("FontManifest.installed: not an object"));
    for (auto it = installed->begin(); it != installed->end(); ++it) {
        // The try covers a single entry, which is what lets the loop go on after a bad one. The
        // entry is fully read before set runs, so a failure leaves nothing half stored. Entries
        // left out are also absent from ownedFileNames and toJson, since both see only the
        // installed map.
        try {
            out.installed.set(q(it.key()), InstalledFontEntry::fromJson(it.value()));
        } catch (const std::exception& error) {
            // Reasons are appended as "id: message" and the list is not cleared first. Without a
            // list the entry is dropped silently.
            if (skipped)
                *skipped << q(it.key()) + QStringLiteral(": ") + errorText(error);
        }
    }
    return out;
}
