#pragma once

#include "models/fonts/font_records.h"
#include "services/fonts/font_archive.h"
#include "services/fonts/font_http.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class FontManifestService;
class QNetworkAccessManager;

struct FontInstallResult {
    bool ok = false;
    QString message; // only on failure

    static FontInstallResult success() { return {true, {}}; }
    static FontInstallResult failed(QString message) { return {false, std::move(message)}; }
    bool operator==(const FontInstallResult&) const = default;
};

// Installs one font of the remote index: downloads its archive from its addresses in turn (at
// most the size the index lists), checks the digest, unpacks it into a staging folder of its
// own, refuses it when a font file does not open as a font, picks the faces, and then,
// under the manifest's lock, moves the files into the user font folder and records the font.
// A refused archive changes nothing in the user font folder or the manifest.
class FontInstaller {
public:
    using Progress = std::function<void(qint64 received, qint64 total)>;
    // Registers the installed faces with the text engine.
    using Registrar =
        std::function<QCoro::Task<void>(QString documents, FontVariantFiles files, QString fontId)>;

    // No font archive is larger, whatever the index says.
    static constexpr qint64 kMaxArchiveBytes = qint64(64) * 1024 * 1024;

    struct Options {
        FontHttpTimeouts timeouts{30000, 180000, 900000};
        FontArchiveLimits limits;
    };

    FontInstaller(QNetworkAccessManager* client, FontManifestService* manifests, Options options,
                  Registrar registrar = {});

    // With `maxUnpackedBytes`, an archive whose files would unpack to more is refused.
    QCoro::Task<FontInstallResult> installRemoteFont(QString documents, RemoteFontIndexItem item,
                                                     bool isProtected, Progress onProgress = {},
                                                     bool registerRuntime = true,
                                                     std::optional<qint64> maxUnpackedBytes = {});

    static QString sha256OfFile(const QString& path);
    // Removes what installations left in the temporary folder (archives, staging folders) when
    // the application ended during one; for start-up, before any installation runs.
    static void removeLeftovers(const QString& documents);
    // The most an item's archive may hold: its listed size, never more than kMaxArchiveBytes.
    static qint64 archiveCap(const RemoteFontIndexItem& item);

private:
    QCoro::Task<std::optional<QString>> downloadWithFallback(const QStringList& urls,
                                                             const QString& archivePath,
                                                             qint64 maxBytes,
                                                             const Progress& onProgress);

    FontHttp m_http;
    FontManifestService* m_manifests;
    Options m_options;
    Registrar m_registrar;
};
