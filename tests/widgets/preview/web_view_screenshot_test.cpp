// The full-page screenshot in a real web view with the real core's stitcher.
#include "platform/app_error.h"
#include "platform/state_container.h"
#include "services/app_documents.h"
#include "services/quodo_scheme_handler.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "support/web_engine_scheme.h"
#include "widgets/preview/screenshot/web_view_screenshot.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QWebEngineUrlScheme>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

const bool webEngineReady = registerQuodoSchemeForWebViews();

TEST(ScreenshotTiles, OffsetsEndAtTheBottom) {
    struct Case {
        int total, viewport;
        QList<int> offsets;
    } cases[] = {
        {5000, 2048, {0, 2048, 2952}},
        {4096, 2048, {0, 2048}},
        {2500, 2048, {0, 452}},
        {1500, 1500, {0}},
        {1800, 2048, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebViewScreenshot::tileOffsets(c.total, c.viewport), c.offsets) << c.total;
}

TEST(ScreenshotPageSize, ReadsObjectsAndQuotedJson) {
    for (const QVariant& value : {QVariant(QVariantMap{{"width", 10}, {"height", 20.5}}),
                                  QVariant(QStringLiteral(R"({"width":10,"height":20.5})")),
                                  QVariant(QStringLiteral(R"("{"width":10,"height":20.5}")")),
                                  QVariant(QStringLiteral(R"('{"width":10,"height":20.5}')"))}) {
        EXPECT_EQ(PageSize::fromVariant(value), (PageSize{10, 20.5}));
    }
    EXPECT_EQ((PageSize{10, 20.5}).toString(), QStringLiteral("PageSize(width: 10, height: 20.5)"));
    for (const QVariant& bad : {QVariant(QStringLiteral(R"({"width":10})")), QVariant(QStringLiteral("x")),
                                QVariant(QStringLiteral(R"({"width":"10","height":2})"))})
        EXPECT_THROW(PageSize::fromVariant(bad), AppError);
}

TEST(ScreenshotInWebView, A6000PixelPageBecomesOneStitchedImage) {
    ASSERT_TRUE(webEngineReady);
    startRealCore();
    ProviderContainer container;
    useRealCore(container);
    const QString folder = getAppDocumentsDirectory() + QStringLiteral("/cache/screenshots");
    QDir().mkpath(folder);
    for (const char* name : {"9.png", "old.jpg", "keep.txt"}) {
        QFile stale(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("x");
    }
    // Bands of 1000 px, each a colour of its own.
    QString bands;
    const char* colours[] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#00ffff", "#ff00ff"};
    for (const char* colour : colours)
        bands += QStringLiteral("<div style=\"height:1000px;background:%1\"></div>").arg(QLatin1String(colour));
    const QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
                                        "html,body{margin:0;padding:0}</style></head><body>") +
                         bands + QStringLiteral("</body></html>");
    QWidget window;
    window.resize(800, 600);
    window.show();
    const QString path =
        runTask(WebViewScreenshot::captureFullPage(&window, container, html, 400, std::nullopt));
    EXPECT_EQ(path, folder + QStringLiteral("/output.jpg"));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    const double ratio = image.height() / 6000.0;
    EXPECT_GE(ratio, 1.0);
    EXPECT_EQ(image.width(), int(400 * ratio));
    // Each band's middle has its colour: tiles are in place, the last one at the bottom.
    for (int band = 0; band < 6; ++band) {
        SCOPED_TRACE(band);
        const QColor expected(QString::fromLatin1(colours[band]));
        const QColor seen = image.pixelColor(200, int((band * 1000 + 500) * ratio));
        EXPECT_NEAR(seen.red(), expected.red(), 40);
        EXPECT_NEAR(seen.green(), expected.green(), 40);
        EXPECT_NEAR(seen.blue(), expected.blue(), 40);
    }
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/1.png")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/3.png")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/9.png")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/old.jpg")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/keep.txt")));
    // The hidden view is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("WebViewScreenshotHost")), nullptr);
}

// A short page is one tile, and still one JPEG as wide as asked (times the pixel ratio).
TEST(ScreenshotInWebView, AOneTilePageIsAJpegToo) {
    ASSERT_TRUE(webEngineReady);
    startRealCore();
    ProviderContainer container;
    useRealCore(container);
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><style>html,body{margin:0;padding:0}</style></head><body>"
        "<div style=\"height:1500px;background:#00ff00\"></div></body></html>");
    QWidget window;
    window.resize(800, 600);
    window.show();
    const QString path =
        runTask(WebViewScreenshot::captureFullPage(&window, container, html, 352, std::nullopt));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/output.jpg"))) << path.toStdString();
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    const double ratio = image.height() / 1500.0;
    EXPECT_GE(ratio, 1.0);
    EXPECT_EQ(image.width(), int(352 * window.devicePixelRatioF()));
    EXPECT_NEAR(image.pixelColor(176, image.height() / 2).green(), 255, 40);
}

} // namespace
