#include "services/fonts/font_installer.h"

#include "models/fonts/font_variant_utils.h"
#include "platform/app_error.h"
#include "platform/application_bound_pool.h"
#include "platform/logger.h"
#include "services/fonts/font_manifest_service.h"
#include "services/fonts/font_paths.h"
#include "services/fonts/font_runtime_loader.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent>

namespace {

const QString kNoUrl = QStringLiteral("no download address");
const QString kAllMirrorsFailed = QStringLiteral("every mirror failed");
const QString kDigestMismatch = QStringLiteral("the sha256 digest does not match");
const QString kNoRegular = QStringLiteral("no usable Regular font file");
const QString kRefused = QStringLiteral("unsafe font archive refused");
const QString kUnusableFace = QStringLiteral("unusable font file refused: ");
const QString kFailed = QStringLiteral("installation failed");

// Moves the staged files into the user font folder, replacing files of the same name.
void moveStagedFiles(const QString& stagingDir, const QStringList& names, const QString& target) {
    for (const QString& name : names) {
        const QString from = stagingDir + QLatin1Char('/') + name;
        const QString to = target + QLatin1Char('/') + name;
        if (!QFile::exists(from))
            continue; // listed twice
        if (QFile::exists(to) && !QFile::remove(to))
            throw StateError(QStringLiteral("cannot replace ") + to);
        if (!QFile::rename(from, to) && !(QFile::copy(from, to) && QFile::remove(from)))
            throw StateError(QStringLiteral("cannot move ") + from + QStringLiteral(" to ") + to);
    }
}

// A font file of the archive that the text engine cannot use.
TULM_DECLARE_ERROR(UnusableFaceError)

struct Staged {
    QStringList names;
    std::optional<QString> refusal;
    // The first font file the text engine cannot use, with the reason.
    std::optional<QString> unusable;
};

// Every font file of the staging folder must open as a font: a text named ".ttf" is no face.
std::optional<QString> firstUnusableFace(const QString& stagingDir, const QStringList& names) {
    for (const QString& name : names) {
        if (!FontVariantUtils::isFontFileName(name))
            continue;
        QFile file(stagingDir + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            return name + QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
        if (const std::optional<QString> why = FontRuntimeLoader::whyUnusable(file.readAll()))
            return name + QStringLiteral(" (") + *why + QLatin1Char(')');
    }
    return std::nullopt;
}

} // namespace

FontInstaller::FontInstaller(QNetworkAccessManager* client, FontManifestService* manifests,
                             Options options, Registrar registrar)
    : m_http(client), m_manifests(manifests), m_options(std::move(options)),
      m_registrar(std::move(registrar)) {}

QString FontInstaller::sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                         file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw StateError(QStringLiteral("cannot read ") + path);
    return QString::fromLatin1(hash.result().toHex());
}

void FontInstaller::removeLeftovers(const QString& documents) {
    QDir tmp(FontPaths::installTempDir(documents));
    if (!tmp.exists())
        return;
    for (const QFileInfo& info : tmp.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                   QDir::System | QDir::NoDotAndDotDot)) {
        const bool removed = info.isDir() && !info.isSymLink()
                                 ? QDir(info.absoluteFilePath()).removeRecursively()
                                 : QFile::remove(info.absoluteFilePath());
        if (!removed)
            appLog().warning(QStringLiteral("Cannot remove a leftover of a font installation: ") +
                             info.absoluteFilePath());
    }
}

qint64 FontInstaller::archiveCap(const RemoteFontIndexItem& item) {
    return item.size > 0 ? std::min(item.size, kMaxArchiveBytes) : kMaxArchiveBytes;
}

QCoro::Task<std::optional<QString>>
FontInstaller::downloadWithFallback(const QStringList& urls, const QString& archivePath,
                                    qint64 maxBytes, const Progress& onProgress) {
    for (const QString& url : urls) {
        QFile::remove(archivePath);
        try {
            auto task = m_http.download(url, archivePath, m_options.timeouts, maxBytes, onProgress);
            const FontHttpResponse response = co_await task;
            if (response.status == 200 && QFile::exists(archivePath))
                co_return url;
            appLog().warning(QStringLiteral("font zip GET not 200: ") + url +
                             QStringLiteral(" status=") + QString::number(response.status));
        } catch (const std::exception& error) {
            appLog().error(
                QStringLiteral("downloading the font zip failed, trying the next mirror: ") + url +
                    QLatin1Char(' '),
                error);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<FontInstallResult> FontInstaller::installRemoteFont(QString documents,
                                                                RemoteFontIndexItem item,
                                                                bool isProtected,
                                                                Progress onProgress,
                                                                bool registerRuntime,
                                                                std::optional<qint64> maxUnpackedBytes) {
    const QString userFonts = FontPaths::userFontsDir(documents);
    const QString tmp = FontPaths::installTempDir(documents);
    for (const QString& dir : {userFonts, tmp})
        if (!QDir().mkpath(dir))
            appLog().warning(QStringLiteral("creating the font folder failed: ") + dir);
    if (!font_records::isSafeFontId(item.id)) {
        appLog().error(QStringLiteral("refusing an unsafe font id: ") + item.id);
        co_return FontInstallResult::failed(kFailed);
    }
    const QStringList urls = item.effectiveDownloadUrls();
    if (urls.isEmpty())
        co_return FontInstallResult::failed(kNoUrl);

    // Each installation has its own archive and staging folder, so two of the same font never
    // disturb each other's files.
    const QString token = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString archivePath = tmp + QLatin1Char('/') + item.id + QLatin1Char('.') + token +
                                QStringLiteral(".zip");
    const QString stagingDir = tmp + QLatin1Char('/') + item.id + QLatin1Char('.') + token;
    FontInstallResult result = FontInstallResult::failed(kFailed);
    try {
        const std::optional<QString> usedUrl =
            co_await downloadWithFallback(urls, archivePath, archiveCap(item), onProgress);
        if (!usedUrl) {
            result = FontInstallResult::failed(kAllMirrorsFailed);
        } else {
            auto digestJob = [archivePath] { return sha256OfFile(archivePath); };
            const QString digest = co_await QtConcurrent::run(digestJob);
            if (digest.toLower() != item.sha256.trimmed().toLower()) {
                result = FontInstallResult::failed(kDigestMismatch);
            } else {
                FontArchiveLimits limits = m_options.limits;
                if (maxUnpackedBytes)
                    limits.maxTotalBytes = std::min(limits.maxTotalBytes, *maxUnpackedBytes);
                // A refusal comes back as a value: the worker pool would hide its type. Opening
                // the faces uses the text engine, so the pool is the one the application waits
                // for before its font database goes.
                auto unpackJob = [archivePath, stagingDir, limits] {
                    Staged staged;
                    try {
                        staged.names = FontArchive::extractFlat(archivePath, stagingDir, limits);
                        staged.unusable = firstUnusableFace(stagingDir, staged.names);
                    } catch (const FontArchiveRefusedError& error) {
                        staged.refusal = error.message();
                    }
                    return staged;
                };
                const Staged staged = co_await QtConcurrent::run(applicationBoundPool(), unpackJob);
                if (staged.refusal)
                    throw FontArchiveRefusedError(*staged.refusal);
                if (staged.unusable)
                    throw UnusableFaceError(*staged.unusable);
                const QStringList names = staged.names;
                // Only font files can be faces: a licence text is never the regular face.
                QStringList fontNames;
                for (const QString& name : names)
                    if (FontVariantUtils::isFontFileName(name))
                        fontNames << name;
                const std::optional<FontVariantFiles> faces =
                    FontVariantUtils::pickVariantFiles(fontNames);
                if (!faces) {
                    result = FontInstallResult::failed(kNoRegular);
                } else {
                    InstalledFontEntry entry;
                    entry.displayName = item.name;
                    entry.names = item.names;
                    entry.version = item.version;
                    entry.isProtected = isProtected;
                    entry.source = FontInstallSource::remote;
                    entry.supporting = item.supporting;
                    entry.zip = usedUrl;
                    entry.sha256 = item.sha256;
                    entry.families = item.families;
                    entry.filesByFamily = item.filesByFamily;
                    entry.files = *faces;
                    entry.installedAt = QDateTime::currentDateTimeUtc();
                    const QString id = item.id;
                    auto commit = [id, entry, names, stagingDir, userFonts](FontManifest manifest) {
                        // Checked against the manifest as it is now, under its lock: another
                        // font's files and the manifest itself are never overwritten.
                        const QStringList others = manifest.ownedFileNames(id);
                        // Only this font's own downloaded files may be replaced (a repair): a
                        // file the user put into the folder is theirs, whatever its name.
                        const InstalledFontEntry* own = manifest.installed.find(id);
                        const QStringList replaceable =
                            own && own->source == FontInstallSource::remote
                                ? own->recordedFileNames()
                                : QStringList();
                        QStringList moved;
                        for (const QString& name : names) {
                            if (others.contains(name))
                                throw FontArchiveRefusedError(
                                    QStringLiteral("archive entry belongs to another font: ") +
                                    name);
                            if (!QFileInfo::exists(userFonts + QLatin1Char('/') + name) ||
                                replaceable.contains(name))
                                moved << name;
                            else if (FontVariantUtils::isFontFileName(name))
                                throw FontArchiveRefusedError(
                                    QStringLiteral("archive entry would replace a file the user "
                                                   "put into the font folder: ") +
                                    name);
                            // Another file of that name (a licence text) stays as it is.
                        }
                        moveStagedFiles(stagingDir, moved, userFonts);
                        return FontManifestService::upsertInstalled(std::move(manifest), id, entry);
                    };
                    const FontManifestService* manifests = m_manifests;
                    auto commitJob = [manifests, documents, commit]() -> std::optional<QString> {
                        try {
                            manifests->update(documents, commit);
                        } catch (const FontArchiveRefusedError& error) {
                            return error.message();
                        }
                        return std::nullopt;
                    };
                    const std::optional<QString> refusal = co_await QtConcurrent::run(commitJob);
                    if (refusal)
                        throw FontArchiveRefusedError(*refusal);
                    if (registerRuntime && m_registrar) {
                        auto registration = m_registrar(documents, *faces, item.id);
                        co_await registration;
                    }
                    result = FontInstallResult::success();
                }
            }
        }
    } catch (const FontArchiveRefusedError& error) {
        appLog().error(QStringLiteral("refusing the font archive: ") + item.id + QLatin1Char(' '),
                       error);
        result = FontInstallResult::failed(kRefused);
    } catch (const UnusableFaceError& error) {
        appLog().error(QStringLiteral("Refused font archive ") + item.id +
                       QStringLiteral(": a font file does not open: ") + error.message());
        result = FontInstallResult::failed(kUnusableFace + error.message());
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("installing the remote font failed: ") + item.id +
                           QLatin1Char(' '),
                       error);
        result = FontInstallResult::failed(kFailed);
    }
    // Deleting a large archive and its unpacked files can take the disk a while.
    auto cleanupJob = [archivePath, stagingDir] {
        if (QFile::exists(archivePath) && !QFile::remove(archivePath))
            appLog().warning(QStringLiteral("deleting the font's temporary archive failed: ") +
                             archivePath);
        if (QDir(stagingDir).exists() && !QDir(stagingDir).removeRecursively())
            appLog().warning(QStringLiteral("deleting the font staging folder failed: ") +
                             stagingDir);
    };
    co_await QtConcurrent::run(cleanupJob);
    co_return result;
}
