#include "services/fonts/collection_face_extract.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/fonts/font_paths.h"
#include "services/fonts/font_store_writer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>

namespace {

quint16 u16(const QByteArray& b, qint64 at) {
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(b.constData() + at));
}
quint32 u32(const QByteArray& b, qint64 at) {
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
}
void put16(QByteArray& b, qint64 at, quint16 v) {
    qToBigEndian(v, reinterpret_cast<uchar*>(b.data() + at));
}
void put32(QByteArray& b, qint64 at, quint32 v) {
    qToBigEndian(v, reinterpret_cast<uchar*>(b.data() + at));
}
qint64 align4(qint64 v) { return (v + 3) & ~qint64(3); }

} // namespace

bool OpenTypeCollectionFaceExtract::isCollectionFileName(const QString& name) {
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".ttc")) || lower.endsWith(QLatin1String(".otc"));
}

std::optional<QString> OpenTypeCollectionFaceExtract::decodeUtf16Be(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() % 2 != 0)
        return std::nullopt;
    QString out;
    out.reserve(bytes.size() / 2);
    for (qint64 i = 0; i < bytes.size(); i += 2)
        out.append(QChar(u16(bytes, i)));
    return out;
}

QList<OpenTypeCollectionFaceExtract::Table> OpenTypeCollectionFaceExtract::readTables(
    const QByteArray& bytes, qint64 faceOffset) {
    QList<Table> tables;
    const qint64 size = bytes.size();
    if (faceOffset < 0 || faceOffset + 12 > size)
        return tables;
    const quint32 count = std::min<quint32>(u16(bytes, faceOffset + 4), kMaxTablesPerFace);
    for (quint32 i = 0; i < count; ++i) {
        const qint64 at = faceOffset + 12 + 16 * qint64(i);
        if (at + 16 > size)
            break;
        Table t{bytes.mid(at, 4), u32(bytes, at + 4), u32(bytes, at + 8), u32(bytes, at + 12)};
        if (qint64(t.offset) + qint64(t.length) <= size)
            tables << t;
    }
    return tables;
}

QStringList OpenTypeCollectionFaceExtract::englishFamilyNames(const QByteArray& bytes,
                                                              qint64 faceOffset) {
    const QList<Table> tables = readTables(bytes, faceOffset);
    const auto name = std::find_if(tables.begin(), tables.end(),
                                   [](const Table& t) { return t.tag == "name"; });
    if (name == tables.end() || name->length < 6)
        return {};
    const QByteArray table = bytes.mid(name->offset, name->length);
    const qint64 count = u16(table, 2);
    const qint64 storage = u16(table, 4);
    std::optional<QString> family, typographic;
    for (qint64 i = 0; i < count && 18 + 12 * i <= table.size(); ++i) {
        const qint64 at = 6 + 12 * i;
        const quint16 platform = u16(table, at), encoding = u16(table, at + 2),
                      language = u16(table, at + 4), nameId = u16(table, at + 6),
                      length = u16(table, at + 8), offset = u16(table, at + 10);
        if (platform != 3 || (encoding != 1 && encoding != 10) || language != 0x0409 ||
            (nameId != 1 && nameId != 16))
            continue;
        const qint64 start = storage + offset;
        if (start + length > table.size())
            continue;
        const std::optional<QString> text = decodeUtf16Be(table.mid(start, length));
        if (!text || text->isEmpty())
            continue;
        (nameId == 16 ? typographic : family) = text;
    }
    QStringList out;
    if (typographic)
        out << *typographic;
    if (family && !out.contains(*family))
        out << *family;
    return out;
}

std::optional<QByteArray> OpenTypeCollectionFaceExtract::rebuildStandaloneSfnt(const QByteArray& bytes,
                                                                               qint64 faceOffset) {
    QList<Table> tables = readTables(bytes, faceOffset);
    if (tables.isEmpty())
        return std::nullopt;
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
    const qint64 n = tables.size();
    QList<qint64> offsets;
    qint64 position = 12 + 16 * n;
    for (const Table& t : tables) {
        position = align4(position);
        offsets << position;
        position += t.length;
        // Overlapping or repeated records could add up beyond any real font.
        if (position > kMaxOutputBytes)
            return std::nullopt;
    }
    const qint64 length = align4(position);
    QByteArray out(length, '\0');
    out.replace(0, 4, bytes.mid(faceOffset, 4));
    quint16 power = 1, selector = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++selector;
    }
    put16(out, 4, quint16(n));
    put16(out, 6, quint16(16 * power));
    put16(out, 8, selector);
    put16(out, 10, quint16(16 * n - 16 * power));
    for (qint64 j = 0; j < n; ++j) {
        const Table& t = tables[j];
        const qint64 at = 12 + 16 * j;
        QByteArray tag = t.tag.leftJustified(4, ' ', true);
        out.replace(at, 4, tag);
        put32(out, at + 4, t.checksum);
        put32(out, at + 8, quint32(offsets[j]));
        put32(out, at + 12, t.length);
        std::copy_n(bytes.constData() + t.offset, t.length, out.data() + offsets[j]);
    }
    return out;
}

std::optional<QByteArray> OpenTypeCollectionFaceExtract::extractFaceByEnglishFamily(
    const QByteArray& bytes, const QString& familyName) {
    const QString family = familyName.trimmed();
    if (family.isEmpty() || bytes.size() < 12 || !bytes.startsWith("ttcf"))
        return std::nullopt;
    const quint32 count = u32(bytes, 8);
    if (count == 0 || count > kMaxFaces || 12 + 4 * qint64(count) > bytes.size())
        return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        const qint64 face = u32(bytes, 12 + 4 * qint64(i));
        if (face + 12 > bytes.size())
            continue;
        if (englishFamilyNames(bytes, face).contains(family))
            return rebuildStandaloneSfnt(bytes, face);
    }
    return std::nullopt;
}

QString WebFaceCache::webFaceFileName(const QString& fontId, const QString& family,
                                      const QString& style) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString safe = family;
    safe.replace(unsafe, QStringLiteral("_"));
    return fontId + QStringLiteral("__") + safe + QStringLiteral("__") + style + QStringLiteral(".otf");
}

std::optional<QHash<QString, QString>> WebFaceCache::ensureWebFacesForCollection(
    const QString& documents, const QString& family, const FontVariantFiles& files,
    const QString& fontId) {
    // The id becomes part of a file name in the cache folder.
    if (fontId.isEmpty() || fontId.contains(QLatin1Char('/')) || fontId.contains(QLatin1Char('\\')) ||
        fontId.contains(QLatin1String("..")))
        return std::nullopt;
    const QString faces = FontPaths::webFontFacesDir(documents);
    const QString userFonts = FontPaths::userFontsDir(documents);
    const std::pair<std::optional<QString>, const char*> faceSlots[] = {
        {files.regular, "regular"}, {files.bold, "bold"}, {files.italic, "italic"},
        {files.boldItalic, "bold_italic"}};
    QHash<QString, QString> map;
    for (const auto& [fileName, style] : faceSlots) {
        const QString name = fileName ? fileName->trimmed() : QString();
        if (name.isEmpty() || !OpenTypeCollectionFaceExtract::isCollectionFileName(name) ||
            name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            continue;
        const QString webName = webFaceFileName(fontId, family, QLatin1String(style));
        if (QFile::exists(faces + QLatin1Char('/') + webName)) {
            map.insert(name, webName);
            continue;
        }
        QFile collection(userFonts + QLatin1Char('/') + name);
        if (!collection.exists())
            continue;
        if (!collection.open(QIODevice::ReadOnly))
            throw StateError(QStringLiteral("cannot read ") + collection.fileName());
        const std::optional<QByteArray> face =
            OpenTypeCollectionFaceExtract::extractFaceByEnglishFamily(collection.readAll(), family);
        if (!face) {
            appLog().warning(
                QStringLiteral(
                    "preview font: cannot extract the face from the collection fontId=") +
                fontId + QStringLiteral(" family=") + family + QStringLiteral(" file=") + name);
            continue;
        }
        FontStoreWriter::writeFileAtomically(faces + QLatin1Char('/') + webName, *face);
        map.insert(name, webName);
    }
    if (map.isEmpty())
        return std::nullopt;
    return map;
}
