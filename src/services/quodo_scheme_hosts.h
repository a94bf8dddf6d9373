#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class ProviderContainer;
class QuodoSchemeHandler;

// One answer of the "quodo" scheme.
struct QuodoSchemeResponse {
    QByteArray contentType;
    QByteArray body;
};

// What the "quodo" scheme serves to the application's pages:
//   web-static      files of the page bundle (":/assets/web-static/")
//   assets          note images, looked up by the core (names of 12 hex digits and an image
//                   extension; "w" picks one of the thumbnail widths)
//   user-fonts      files of the user font folder
//   web-font-faces  single faces cut out of font collections
//   preview-page    pages the host published itself (too large to load inline)
// Every request that is not well formed gets no response; nothing here throws outward.
class QuodoSchemeHosts final {
public:
    // Asks the core for the local file of a note image: asset URL, documents folder, width.
    // Gives no file when there is none.
    using ImagePathResolver = std::function<QCoro::Task<std::optional<QString>>(
        QString assetUrl, QString documentsPath, std::optional<int> width)>;

    struct Dependencies {
        std::function<QString()> documentsPath;
        // Until the core offers the lookup, images get no response.
        ImagePathResolver resolveImagePath;
        // Logical width of the application's first window; none without a window.
        std::function<std::optional<double>()> windowLogicalWidth;
    };

    static inline const QStringList kImageExtensions = {
        "jpg", "jpeg", "png", "webp", "gif", "svg", "bmp", "heic", "heif", "avif", "tif", "tiff"};
    static constexpr int kThumbnailWidths[] = {640, 1200, 1600};
    static constexpr const char* kScheme = "quodo";
    static constexpr const char* kPageHost = "preview-page";

    explicit QuodoSchemeHosts(Dependencies dependencies);

    // The default dependencies: the documents folder, the first top-level window and no image
    // lookup.
    static Dependencies defaultDependencies();

    void setImagePathResolver(ImagePathResolver resolver);
    // The core's lookup, through the container's bridge while the container lives; an image the
    // core cannot find (or a core not started yet) gets no file.
    static ImagePathResolver coreImagePathResolver(ProviderContainer* container);

    // Answers one request (`_handleQuodoCustomScheme`).
    QCoro::Task<std::optional<QuodoSchemeResponse>> handle(QUrl url);

    // Keeps `html` for loading as "quodo://preview-page/<token>.html" and returns that URL.
    // The latest few pages stay; older ones are forgotten.
    QUrl publishPage(const QString& html);

    // Registers the hosts on `handler`; the handler keeps `hosts` alive.
    static void install(QuodoSchemeHandler* handler, std::shared_ptr<QuodoSchemeHosts> hosts);

    // Whether a path names a note image the scheme serves: one segment of 12 hex digits, a dot
    // and a known image extension (any case).
    static bool isSupportedQuodoAssetPath(const QString& path);
    // gif and svg images have no thumbnails.
    static bool shouldSkipQuodoImageThumbnail(const QString& assetUrl);
    // The "w" parameter raised to the next thumbnail width (at most the largest); none when
    // it is missing, not an integer or not positive.
    static std::optional<int> extractWidthFromUrl(const QUrl& url);
    // The thumbnail width for a window of that logical width (1200 without a window).
    static int selectWidthForWindow(std::optional<double> logicalWidth);
    static QByteArray fontMimeType(const QString& path);
    static QByteArray imageMimeType(const QString& path);
    // A bare file name inside `folder` for a request path ("/a.ttf" or "a.ttf", percent-encoded),
    // or none for anything else (a separator or ".." anywhere in the decoded name, control
    // characters, empty).
    static std::optional<QString> resolveFileUnder(const QString& requestPath,
                                                   const QString& folder);
    static std::optional<QString> resolveUserFontFile(const QString& documentsPath,
                                                      const QString& requestPath);
    static std::optional<QString> resolveWebFontFaceFile(const QString& documentsPath,
                                                         const QString& requestPath);

private:
    std::optional<QuodoSchemeResponse> handleWebStatic(const QUrl& url) const;
    QCoro::Task<std::optional<QuodoSchemeResponse>> handleAssets(QUrl url);
    QCoro::Task<std::optional<QuodoSchemeResponse>> handleFont(QUrl url, bool webFaces);
    std::optional<QuodoSchemeResponse> handlePage(const QUrl& url) const;

    Dependencies m_deps;
    QHash<QString, QString> m_pages;
    QStringList m_pageOrder;
};
