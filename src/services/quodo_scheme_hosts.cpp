#include "services/quodo_scheme_hosts.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "services/app_documents.h"
#include "services/fonts/font_paths.h"
#include "services/preview_page_html.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QWindow>
#include <QtConcurrent>
#include <QCoroFuture>

#include <algorithm>

namespace {

constexpr int kKeptPages = 4;

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// What a file on the disk holds, read on a worker thread: an image can be many megabytes and
// the disk slow, and the interface thread serves these requests.
enum class LinkPolicy { Follow, Refuse };
QCoro::Task<std::optional<QByteArray>> readDiskFile(QString path, LinkPolicy links) {
    auto read = [path, links]() -> std::optional<QByteArray> {
        const QFileInfo info(path);
        if (links == LinkPolicy::Refuse && info.isSymLink()) {
            appLog().warning(QStringLiteral("QuodoSchemeHosts: refusing the font link ") + path);
            return std::nullopt;
        }
        if (!info.isFile())
            return std::nullopt;
        return readFile(path);
    };
    co_return co_await QtConcurrent::run(std::move(read));
}

// A path of the bundle: non-empty segments of plain file-name characters, no dot segments.
bool isBundlePath(const QString& relative) {
    static const QRegularExpression segment(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    if (relative.isEmpty())
        return false;
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            !segment.match(part).hasMatch())
            return false;
    }
    return true;
}

QByteArray standardMimeType(const QString& path, const QByteArray& fallback) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return fallback;
    return type.name().toLatin1();
}

} // namespace

QuodoSchemeHosts::QuodoSchemeHosts(Dependencies dependencies) : m_deps(std::move(dependencies)) {
    initPreviewPageResources();
}

QuodoSchemeHosts::Dependencies QuodoSchemeHosts::defaultDependencies() {
    Dependencies deps;
    deps.documentsPath = [] { return getAppDocumentsDirectory(); };
    deps.windowLogicalWidth = []() -> std::optional<double> {
        const QList<QWindow*> windows = QGuiApplication::topLevelWindows();
        for (QWindow* window : windows) {
            if (window->isVisible())
                return double(window->width()); // Qt's sizes are already logical
        }
        return std::nullopt;
    };
    return deps;
}

void QuodoSchemeHosts::setImagePathResolver(ImagePathResolver resolver) {
    m_deps.resolveImagePath = std::move(resolver);
}

QuodoSchemeHosts::ImagePathResolver
QuodoSchemeHosts::coreImagePathResolver(ProviderContainer* container) {
    QPointer<ProviderContainer> guard(container);
    return [guard](QString assetUrl, QString documents,
                   std::optional<int> width) -> QCoro::Task<std::optional<QString>> {
        if (!guard)
            co_return std::nullopt;
        try {
            CoreLibApi& core = guard->read(coreLibApiProvider);
            const std::optional<quint32> w =
                width ? std::optional<quint32>(quint32(*width)) : std::nullopt;
            co_return co_await core.resolveImagePath(documents, assetUrl, w);
        } catch (const std::exception& error) {
            appLog().debug(QStringLiteral("QuodoSchemeHosts: resolveImagePath ") + assetUrl +
                           QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
        co_return std::nullopt;
    };
}

QCoro::Task<std::optional<QuodoSchemeResponse>> QuodoSchemeHosts::handle(QUrl url) {
    if (url.scheme() != QLatin1String(kScheme))
        co_return std::nullopt;
    const QString host = url.host();
    try {
        if (host == QLatin1String("web-static"))
            co_return handleWebStatic(url);
        if (host == QLatin1String("assets"))
            co_return co_await handleAssets(url);
        if (host == QLatin1String("user-fonts"))
            co_return co_await handleFont(url, false);
        if (host == QLatin1String("web-font-faces"))
            co_return co_await handleFont(url, true);
        if (host == QLatin1String(kPageHost))
            co_return handlePage(url);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("QuodoSchemeHosts: ") + url.toString() + QStringLiteral(": "),
                       error);
    }
    co_return std::nullopt;
}

std::optional<QuodoSchemeResponse> QuodoSchemeHosts::handleWebStatic(const QUrl& url) const {
    // Any escape in the path (an encoded dot or slash) is refused rather than decoded.
    const QString encoded = url.path(QUrl::FullyEncoded);
    if (encoded.contains(QLatin1Char('%')) || url.hasQuery() || !encoded.startsWith('/'))
        return std::nullopt;
    const QString relative = encoded.mid(1);
    if (!isBundlePath(relative)) {
        appLog().warning(QStringLiteral("QuodoSchemeHosts: refused web-static path ") + encoded);
        return std::nullopt;
    }
    const QString key = QStringLiteral("assets/web-static/") + relative;
    const auto bytes = readFile(QStringLiteral(":/") + key);
    if (!bytes) {
        appLog().error(QStringLiteral("QuodoSchemeHosts: resource missing ") + key);
        return std::nullopt;
    }
    return QuodoSchemeResponse{standardMimeType(key, "text/plain"), *bytes};
}

QCoro::Task<std::optional<QuodoSchemeResponse>> QuodoSchemeHosts::handleAssets(QUrl url) {
    const QString path = url.path(QUrl::FullyEncoded);
    if (!isSupportedQuodoAssetPath(path))
        co_return std::nullopt;
    if (!m_deps.resolveImagePath) {
        appLog().debug(QStringLiteral("QuodoSchemeHosts: image path resolution unavailable ") +
                       path);
        co_return std::nullopt;
    }
    const QString documents = m_deps.documentsPath ? m_deps.documentsPath() : QString();
    // Content addresses are lower-case; the name's case does not matter.
    const QString assetUrl = QStringLiteral("quodo://assets") + path.toLower();
    std::optional<int> width;
    if (!shouldSkipQuodoImageThumbnail(assetUrl)) {
        width = extractWidthFromUrl(url);
        if (!width)
            width = selectWidthForWindow(m_deps.windowLogicalWidth ? m_deps.windowLogicalWidth()
                                                                   : std::nullopt);
    }
    const std::optional<QString> file = co_await m_deps.resolveImagePath(assetUrl, documents, width);
    std::optional<QByteArray> bytes;
    if (file)
        bytes = co_await readDiskFile(*file, LinkPolicy::Follow);
    if (!bytes) {
        appLog().debug(QStringLiteral("image file missing: ") + (file ? *file : path));
        co_return std::nullopt;
    }
    co_return QuodoSchemeResponse{imageMimeType(*file), *bytes};
}

QCoro::Task<std::optional<QuodoSchemeResponse>> QuodoSchemeHosts::handleFont(QUrl url,
                                                                              bool webFaces) {
    if (url.hasQuery())
        co_return std::nullopt;
    const QString documents = m_deps.documentsPath ? m_deps.documentsPath() : QString();
    if (documents.isEmpty())
        co_return std::nullopt;
    const QString path = url.path(QUrl::FullyEncoded);
    const auto file = webFaces ? resolveWebFontFaceFile(documents, path)
                               : resolveUserFontFile(documents, path);
    if (!file)
        co_return std::nullopt;
    // A link could point anywhere on the disk: fonts are served only as the files themselves,
    // as stored images are.
    const auto bytes = co_await readDiskFile(*file, LinkPolicy::Refuse);
    if (!bytes)
        co_return std::nullopt;
    co_return QuodoSchemeResponse{fontMimeType(*file), *bytes};
}

std::optional<QuodoSchemeResponse> QuodoSchemeHosts::handlePage(const QUrl& url) const {
    const auto it = m_pages.constFind(url.path(QUrl::FullyEncoded));
    if (it == m_pages.constEnd())
        return std::nullopt;
    return QuodoSchemeResponse{"text/html", it.value().toUtf8()};
}

QUrl QuodoSchemeHosts::publishPage(const QString& html) {
    // Unguessable, so no other page can name it.
    QString token;
    for (int i = 0; i < 4; ++i)
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16,
                                          QLatin1Char('0'));
    const QString path = QStringLiteral("/") + token + QStringLiteral(".html");
    m_pages.insert(path, html);
    m_pageOrder.append(path);
    while (m_pageOrder.size() > kKeptPages)
        m_pages.remove(m_pageOrder.takeFirst());
    return QUrl(QStringLiteral("quodo://") + QLatin1String(kPageHost) + path);
}

bool QuodoSchemeHosts::isSupportedQuodoAssetPath(const QString& path) {
    static const QRegularExpression name(QStringLiteral("^/[0-9A-Fa-f]{12}\\.([A-Za-z0-9]+)$"));
    const QRegularExpressionMatch match = name.match(path);
    return match.hasMatch() && kImageExtensions.contains(match.captured(1).toLower());
}

bool QuodoSchemeHosts::shouldSkipQuodoImageThumbnail(const QString& assetUrl) {
    const QString lower = QUrl(assetUrl).path().toLower();
    return lower.endsWith(QLatin1String(".gif")) || lower.endsWith(QLatin1String(".svg"));
}

std::optional<int> QuodoSchemeHosts::extractWidthFromUrl(const QUrl& url) {
    const QString text = QUrlQuery(url).queryItemValue(QStringLiteral("w"));
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int width = text.toInt(&ok);
    if (!ok || width <= 0)
        return std::nullopt;
    // Only the widths the core keeps: a page cannot make it produce arbitrary sizes.
    for (int known : kThumbnailWidths) {
        if (width <= known)
            return known;
    }
    return kThumbnailWidths[std::size(kThumbnailWidths) - 1];
}

int QuodoSchemeHosts::selectWidthForWindow(std::optional<double> logicalWidth) {
    if (!logicalWidth)
        return 1200;
    double width = *logicalWidth;
    if (width >= 600)
        width *= 0.33;
    for (int known : kThumbnailWidths) {
        if (known >= width)
            return known;
    }
    return kThumbnailWidths[std::size(kThumbnailWidths) - 1];
}

QByteArray QuodoSchemeHosts::fontMimeType(const QString& path) {
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".woff2")))
        return "font/woff2";
    if (lower.endsWith(QLatin1String(".woff")))
        return "font/woff";
    if (lower.endsWith(QLatin1String(".otf")))
        return "font/otf";
    if (lower.endsWith(QLatin1String(".ttc")))
        return "font/collection";
    if (lower.endsWith(QLatin1String(".ttf")))
        return "font/ttf";
    return standardMimeType(path, "application/octet-stream");
}

QByteArray QuodoSchemeHosts::imageMimeType(const QString& path) {
    if (path.toLower().endsWith(QLatin1String(".svg")))
        return "image/svg+xml";
    return standardMimeType(path, "image/jpeg");
}

std::optional<QString> QuodoSchemeHosts::resolveFileUnder(const QString& requestPath,
                                                          const QString& folder) {
    const QString raw = requestPath.startsWith(QLatin1Char('/')) ? requestPath.mid(1) : requestPath;
    const QString name = QUrl::fromPercentEncoding(raw.toUtf8());
    // Font file names never hold "..": refusing it anywhere leaves no dot segment to hide.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")) ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return std::nullopt;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == QChar(0x7f) || c == QChar::ReplacementCharacter)
            return std::nullopt;
    }
    const QString base = QDir(folder).absolutePath();
    const QString file = QDir(base).absoluteFilePath(name);
    if (!file.startsWith(base + QLatin1Char('/')))
        return std::nullopt;
    return file;
}

std::optional<QString> QuodoSchemeHosts::resolveUserFontFile(const QString& documentsPath,
                                                             const QString& requestPath) {
    return resolveFileUnder(requestPath, FontPaths::userFontsDir(documentsPath));
}

std::optional<QString> QuodoSchemeHosts::resolveWebFontFaceFile(const QString& documentsPath,
                                                                const QString& requestPath) {
    return resolveFileUnder(requestPath, FontPaths::webFontFacesDir(documentsPath));
}
