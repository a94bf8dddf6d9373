#pragma once

#include "platform/app_error.h"

#include <QString>
#include <QStringList>

// An archive refused whole: too big, too many entries, a bomb, or a name it must not write.
TULM_DECLARE_ERROR(FontArchiveRefusedError)

struct FontArchiveLimits {
    int maxEntries = 200;
    qint64 maxTotalBytes = qint64(200) * 1024 * 1024;
    qint64 maxFileBytes = qint64(64) * 1024 * 1024;
    // Uncompressed over compressed size, checked for entries large enough to matter.
    double maxRatio = 100.0;
    qint64 ratioCheckFromBytes = qint64(1024) * 1024;
    // Licence texts are small: a larger one, or one past the total, is skipped.
    qint64 maxTextBytes = qint64(256) * 1024;
    qint64 maxTextTotalBytes = qint64(1024) * 1024;
};

// Unpacks a font archive flat (sub-folders dropped, the later of two equal names wins) into a
// staging folder of its own. Only font files and licence texts (within maxTextBytes each and
// maxTextTotalBytes together) are written; names with ".." are skipped. The archive is read from disk, never whole into memory.
struct FontArchive {
    // Font files (.ttf .otf .ttc .otc .woff .woff2) and licence texts (LICENSE*, OFL*, *.txt).
    static bool isAllowedName(const QString& baseName);
    // Font files only.
    static bool isFontName(const QString& baseName);
    // The bare name an entry lands under; empty when the entry is skipped.
    static QString safeBaseName(const QString& entryName);
    // The names written, in archive order. Throws FontArchiveRefusedError for a refused
    // archive, another error for an unreadable one; the caller removes the staging folder.
    static QStringList extractFlat(const QString& zipPath, const QString& stagingDir,
                                   const FontArchiveLimits& limits = {});
};
