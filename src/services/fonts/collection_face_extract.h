#pragma once

#include "models/fonts/font_records.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Cuts one face out of a TrueType/OpenType collection ("ttcf") by its English family name and
// rebuilds it as a standalone font file, for the preview's web fonts. Malformed input gives
// none, never a failure; offsets are checked in 64 bits and the work is capped so that no
// collection, however built, makes a large allocation.
struct OpenTypeCollectionFaceExtract {
    static constexpr quint32 kMaxFaces = 256;
    static constexpr quint32 kMaxTablesPerFace = 512;
    static constexpr qint64 kMaxOutputBytes = qint64(64) * 1024 * 1024;

    struct Table {
        QByteArray tag;
        quint32 checksum = 0;
        quint32 offset = 0;
        quint32 length = 0;
    };

    static std::optional<QByteArray> extractFaceByEnglishFamily(const QByteArray& collection,
                                                                const QString& family);
    static bool isCollectionFileName(const QString& name);
    static QList<Table> readTables(const QByteArray& bytes, qint64 faceOffset);
    // The typographic family (name id 16) first, then the family (name id 1).
    static QStringList englishFamilyNames(const QByteArray& bytes, qint64 faceOffset);
    static std::optional<QString> decodeUtf16Be(const QByteArray& bytes);
    static std::optional<QByteArray> rebuildStandaloneSfnt(const QByteArray& bytes, qint64 faceOffset);
};

// Single faces cut from the collections of installed fonts, kept in the web-face folder.
struct WebFaceCache {
    // "<id>__<family with other runs than [A-Za-z0-9_-] as _>__<style>.otf"
    static QString webFaceFileName(const QString& fontId, const QString& family, const QString& style);
    // Collection file name -> web face file name for the collection faces of `files`; none
    // when there is none. Cuts each face once; read and write errors are thrown.
    static std::optional<QHash<QString, QString>> ensureWebFacesForCollection(
        const QString& documents, const QString& family, const FontVariantFiles& files,
        const QString& fontId);
};
