#include "services/fonts/font_archive.h"

#include "platform/logger.h"

#include <QDir>
#include <QFile>

#include <zip.h>

#include <memory>

namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

} // namespace

bool FontArchive::isAllowedName(const QString& baseName) {
    const QString lower = baseName.toLower();
    for (const char* ext : {".ttf", ".otf", ".ttc", ".otc", ".woff", ".woff2", ".txt"})
        if (lower.endsWith(QLatin1String(ext)) && lower.size() > qsizetype(strlen(ext)))
            return true;
    return lower.startsWith(QLatin1String("license")) || lower.startsWith(QLatin1String("ofl"));
}

bool FontArchive::isFontName(const QString& baseName) {
    const QString lower = baseName.toLower();
    for (const char* ext : {".ttf", ".otf", ".ttc", ".otc", ".woff", ".woff2"})
        if (lower.endsWith(QLatin1String(ext)) && lower.size() > qsizetype(strlen(ext)))
            return true;
    return false;
}

QString FontArchive::safeBaseName(const QString& entryName) {
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.contains(QLatin1String("..")))
        return {};
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
}

QStringList FontArchive::extractFlat(const QString& zipPath, const QString& stagingDir,
                                     const FontArchiveLimits& limits) {
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error));
    if (!archive) {
        zip_error_t detail;
        zip_error_init_with_code(&detail, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&detail));
        zip_error_fini(&detail);
        throw FormatError(QStringLiteral("not a readable zip archive: ") + text);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > limits.maxEntries)
        throw FontArchiveRefusedError(QStringLiteral("archive holds %1 entries, at most %2")
                                          .arg(count)
                                          .arg(limits.maxEntries));
    // Check every entry's declared sizes before writing anything.
    struct Planned {
        zip_uint64_t index;
        QString name;
        qint64 size;
    };
    QList<Planned> planned;
    qint64 total = 0;
    qint64 texts = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE))
            throw FormatError(QStringLiteral("unreadable archive entry %1").arg(i));
        const QString entryName = QString::fromUtf8(stat.name);
        if (entryName.endsWith(QLatin1Char('/')) || entryName.endsWith(QLatin1Char('\\')))
            continue;
        const QString base = safeBaseName(entryName);
        if (base.compare(QLatin1String("manifest.json"), Qt::CaseInsensitive) == 0)
            throw FontArchiveRefusedError(QStringLiteral("archive holds a manifest.json"));
        if (base.isEmpty() || !isAllowedName(base)) {
            appLog().debug(QStringLiteral("font archive entry skipped: ") + entryName);
            continue;
        }
        const qint64 size = qint64(stat.size);
        if (!isFontName(base)) {
            // A megabyte of filler under the ratio check's floor is no licence.
            if (stat.size > zip_uint64_t(limits.maxTextBytes) ||
                texts + size > limits.maxTextTotalBytes) {
                appLog().info(QStringLiteral("font archive text skipped, over %1 bytes: ")
                                  .arg(stat.size > zip_uint64_t(limits.maxTextBytes)
                                           ? limits.maxTextBytes
                                           : limits.maxTextTotalBytes) +
                              entryName);
                continue;
            }
            texts += size;
        }
        if (stat.size > zip_uint64_t(limits.maxFileBytes))
            throw FontArchiveRefusedError(QStringLiteral("entry %1 is larger than %2 bytes")
                                              .arg(entryName)
                                              .arg(limits.maxFileBytes));
        total += size;
        if (total > limits.maxTotalBytes)
            throw FontArchiveRefusedError(QStringLiteral("archive unpacks to more than %1 bytes")
                                              .arg(limits.maxTotalBytes));
        if (size >= limits.ratioCheckFromBytes && (stat.valid & ZIP_STAT_COMP_SIZE) &&
            double(size) > limits.maxRatio * double(qMax<zip_uint64_t>(stat.comp_size, 1)))
            throw FontArchiveRefusedError(
                QStringLiteral("entry %1 is compressed more than %2 times")
                    .arg(entryName)
                    .arg(limits.maxRatio));
        planned.append({zip_uint64_t(i), base, size});
    }
    if (!QDir().mkpath(stagingDir))
        throw StateError(QStringLiteral("cannot create ") + stagingDir);
    QStringList written;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (const Planned& entry : planned) {
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive.get(), entry.index, 0));
        if (!in)
            throw FormatError(QStringLiteral("cannot read entry ") + entry.name + QStringLiteral(": ") +
                              QString::fromUtf8(zip_strerror(archive.get())));
        QFile out(stagingDir + QLatin1Char('/') + entry.name);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw StateError(QStringLiteral("cannot write ") + out.fileName() + QStringLiteral(": ") +
                             out.errorString());
        qint64 copied = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0)
                throw FormatError(QStringLiteral("cannot read entry ") + entry.name + QStringLiteral(": ") +
                                  QString::fromUtf8(zip_file_strerror(in.get())));
            if (n == 0)
                break;
            copied += n;
            // The declared size bounds what is written, whatever the data says.
            if (copied > entry.size)
                throw FontArchiveRefusedError(QStringLiteral("entry %1 is larger than it declares")
                                                  .arg(entry.name));
            if (out.write(buffer.constData(), n) != n)
                throw StateError(QStringLiteral("cannot write ") + out.fileName() + QStringLiteral(": ") +
                                 out.errorString());
        }
        if (!out.flush())
            throw StateError(QStringLiteral("cannot write ") + out.fileName());
        written << entry.name;
    }
    return written;
}
