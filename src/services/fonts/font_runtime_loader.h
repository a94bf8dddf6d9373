#pragma once

#include "models/fonts/font_records.h"
#include "services/fonts/collection_face_extract.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

// Registers installed fonts with the text engine while the application runs, under the font
// id as family: every QFont naming the id draws in the font (the id is substituted by the real
// families the files declare). Each family loads once per process; concurrent requests share
// one load. Files are read and checked on a worker; each is registered in an event-loop turn of
// its own, so the interface paints between them. Interface thread only.
class FontRuntimeLoader {
public:
    // Registering a face holds the interface thread (a collection of 2,000 faces took half a
    // second); the preview's face cutter stops at the same number.
    static constexpr quint32 kMaxCollectionFaces = OpenTypeCollectionFaceExtract::kMaxFaces;

    // Why `bytes` must not be given to the text engine: a collection of more than
    // kMaxCollectionFaces faces; none otherwise. Reads only the bytes: any thread.
    static std::optional<QString> whyRefused(const QByteArray& bytes);
    // Why the text engine cannot use `bytes` as a font file: refused as above, or not a font it
    // opens; none when it can. Opens the font with the text engine: the interface thread or
    // applicationBoundPool() only.
    static std::optional<QString> whyUnusable(const QByteArray& bytes);

    static QCoro::Task<void> ensureLoaded(QString documents, FontVariantFiles declared,
                                          QString family);
    static bool isLoaded(const QString& family);

    // The order in which the files of `family` are handed to the engine.
    static QStringList loadOrder(const FontVariantFiles& resolved, const QStringList& diskNames,
                                 const QString& family);
    // Font files of a folder, as named on disk, in listing order; empty on any error.
    static QStringList listFontFileNames(const QString& folder);
    static QString describeFontBytes(const QString& name, const QByteArray& bytes);
    // The real families registered for a font id.
    static QStringList realFamilies(const QString& family);
    // Whether `realFamily` came from a font this loader registered: the font database lists it
    // among the system's own families.
    static bool registeredRealFamily(const QString& realFamily);

private:
    static QCoro::Task<void> loadImpl(QString documents, FontVariantFiles declared, QString family);
};
