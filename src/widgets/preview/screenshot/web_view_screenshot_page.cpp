// The screenshot's parts that need no web engine; the capture itself runs in the web-engine
// module (web_view_screenshot.cpp).
#include "widgets/preview/screenshot/web_view_screenshot.h"

#include "platform/app_error.h"
#include "utils/json_clean.h"
#include "widgets/preview/preview_web_engine.h"

#include <QJsonObject>

#include <algorithm>

PageSize PageSize::fromVariant(const QVariant& value) {
    const QJsonObject object = cleanJsonMap(QJsonValue::fromVariant(value));
    const QJsonValue width = object.value(QStringLiteral("width"));
    const QJsonValue height = object.value(QStringLiteral("height"));
    if (!width.isDouble() || !height.isDouble())
        throw FormatError(QStringLiteral("PageSize needs numeric \"width\" and \"height\""));
    return PageSize{width.toDouble(), height.toDouble()};
}

QString PageSize::toString() const {
    return QStringLiteral("PageSize(width: %1, height: %2)").arg(width).arg(height);
}

QString WebViewScreenshot::measureContentScript() {
    return QStringLiteral(
        "(function(){var b=document.body,d=document.documentElement;return JSON.stringify({"
        "width:Math.max(b.scrollWidth,b.offsetWidth,d.scrollWidth,d.offsetWidth),"
        "height:Math.max(b.scrollHeight,b.offsetHeight,d.scrollHeight,d.offsetHeight)});})()");
}

QList<int> WebViewScreenshot::tileOffsets(int totalHeight, int viewportHeight) {
    QList<int> offsets;
    if (totalHeight <= 0 || viewportHeight <= 0)
        return offsets;
    const int n = (totalHeight + viewportHeight - 1) / viewportHeight;
    for (int i = 0; i < n; ++i)
        offsets.append(i == n - 1 ? std::max(0, totalHeight - viewportHeight) : viewportHeight * i);
    return offsets;
}

QCoro::Task<QString> WebViewScreenshot::captureFullPage(QWidget* context,
                                                        ProviderContainer& container, QString html,
                                                        int width,
                                                        std::optional<QString> fontFamily,
                                                        ScreenshotLimits limits) {
    PreviewWebEngine* engine = PreviewWebEngine::get();
    if (!engine)
        throw StateError(
            QStringLiteral("WebViewScreenshot: the web engine module cannot be loaded"));
    co_return co_await engine->captureFullPage(context, container, std::move(html), width,
                                               std::move(fontFamily), limits);
}
