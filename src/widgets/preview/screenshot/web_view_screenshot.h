#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <optional>

class ProviderContainer;

// The content size of a page in CSS pixels.
struct PageSize {
    double width = 0;
    double height = 0;

    // An object with numeric "width" and "height", or its JSON text (which may be wrapped in
    // one pair of quotes). Throws FormatError or GenericError otherwise.
    static PageSize fromVariant(const QVariant& value);
    QString toString() const;
    bool operator==(const PageSize&) const = default;
};

// How long a capture waits for each of its steps.
struct ScreenshotLimits {
    std::chrono::milliseconds overall{60000};
    std::chrono::milliseconds controllerWait{6000};
    std::chrono::milliseconds resizeWait{5000};
    std::chrono::milliseconds scrollWait{2000};
};

// Renders an HTML page as one image of its full height: a hidden web view as wide as asked
// loads the page, its script reports the page's size, the view becomes as tall as the page but
// at most 2048, and the page is captured tile by tile while scrolled; the core stitches the
// tiles into one JPEG, also when the page fits one tile.
//
// Files go to <documents>/cache/screenshots, whose earlier .png and .jpg files each capture
// removes. Captures must not overlap; the caller starts no second one while one runs.
class WebViewScreenshot {
public:
    static constexpr int kMaxTileHeight = 2048;

    // The path of the stitched "output.jpg"; throws StateError with the message of the
    // failure.
    static QCoro::Task<QString> captureFullPage(QWidget* context, ProviderContainer& container,
                                                QString html, int width,
                                                std::optional<QString> fontFamily,
                                                ScreenshotLimits limits = {});

    // The capture in a web view, inside the web-engine module (captureFullPage reaches it
    // through the module's interface).
    static QCoro::Task<QString> captureInWebView(QWidget* context, ProviderContainer& container,
                                                 QString html, int width,
                                                 std::optional<QString> fontFamily,
                                                 ScreenshotLimits limits);

    // A page script answering the content size as JSON text: the largest of the scroll and
    // offset sizes of the body and the document element.
    static QString measureContentScript();

    // The scroll offsets of the tiles of a page T high captured v at a time: v apart, the last
    // one at T - v.
    static QList<int> tileOffsets(int totalHeight, int viewportHeight);
};
