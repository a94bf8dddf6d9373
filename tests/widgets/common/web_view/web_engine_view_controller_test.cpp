#include "widgets/common/web_view/web_engine_view_controller.h"
#include "widgets/common/web_view/preview_font_css.h"
#include "widgets/common/web_view/web_view_popup_menu_dismiss_coordinator.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

using testing_support::waitUntil;

// The web engine shares its OpenGL context with the widgets; that must be said before the
// application object exists.
const bool webEngineReady = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Passes everything on and counts the page's calls of each handler.
class CountingController final : public WebViewController {
public:
    explicit CountingController(WebViewController* inner) : m_inner(inner) {}

    void addJavaScriptHandler(const QString& name, Handler handler) override {
        m_inner->addJavaScriptHandler(name, [this, handler](const QVariantList& args) {
            ++calls;
            handler(args);
        });
    }
    void evaluateJavaScript(const QString& source, ResultCallback done) override {
        m_inner->evaluateJavaScript(source, std::move(done));
    }

    int calls = 0;

private:
    WebViewController* m_inner;
};

class WebEngineViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(webEngineReady);
        view.resize(400, 300);
        view.show();
        bool loaded = false;
        QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
        view.setHtml(QStringLiteral("<html><body><p id='text'>A page</p></body></html>"),
                     QUrl(QStringLiteral("https://page.test/")));
        ASSERT_TRUE(waitUntil([&] { return loaded; }, 30000));
    }

    // Runs `script` in the page's own world (where the page's scripts live) and returns its
    // result.
    QVariant runInPage(const QString& script) {
        QVariant result;
        bool done = false;
        view.page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        waitUntil([&] { return done; }, 30000);
        return result;
    }

    // Runs `script` through the controller, in the application's world.
    QVariant runInBridgeWorld(const QString& script) {
        QVariant result;
        bool done = false;
        controller.evaluateJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        waitUntil([&] { return done; }, 30000);
        return result;
    }

    void pressInPage() {
        runInPage(QStringLiteral(
            "document.getElementById('text').dispatchEvent("
            "new MouseEvent('mousedown', {bubbles: true, cancelable: true})); true"));
    }

    QWebEngineView view;
    WebEngineViewController controller{&view};
};

TEST_F(WebEngineViewControllerTest, PressInThePageDismissesTheOpenMenuOnce) {
    CountingController counting(&controller);
    int dismissals = 0;
    WebViewPopupMenuDismissCoordinator coordinator([&] { ++dismissals; });
    coordinator.bindWebViewController(&counting);

    // Opened twice: the second arming removes the first pair of listeners.
    coordinator.onPopupMenuOpened();
    coordinator.onPopupMenuOpened();
    ASSERT_EQ(runInBridgeWorld(
                  QStringLiteral("typeof window.__quodoDismissPopupMenuCleanup === 'function'")),
              QVariant(true));

    pressInPage();
    ASSERT_TRUE(waitUntil([&] { return dismissals == 1; }, 30000));
    EXPECT_FALSE(coordinator.menuOpen());
    // The listeners were one-shot and only one pair was armed: nothing else arrives.
    pressInPage();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(counting.calls, 1);
    EXPECT_EQ(dismissals, 1);
}

TEST_F(WebEngineViewControllerTest, PageScriptsCannotReachTheHostBridge) {
    int calls = 0;
    controller.addJavaScriptHandler(QStringLiteral("probe"), [&](const QVariantList& args) {
        if (args.value(0).toString() == QStringLiteral("from-bridge-world"))
            ++calls;
    });
    EXPECT_EQ(runInPage(QStringLiteral("typeof window.quodoHostBridge")).toString(),
              QStringLiteral("undefined"));
    runInBridgeWorld(
        QStringLiteral("window.quodoHostBridge.callHandler('probe', 'from-bridge-world'); true"));
    EXPECT_TRUE(waitUntil([&] { return calls == 1; }, 30000));
}

} // namespace

TEST_F(WebEngineViewControllerTest, TheFontSheetReachesThePageAndAnEmptyDocumentDoesNotThrow) {
    const QString sheet = QStringLiteral("p { color: rgb(1, 2, 3); }");
    EXPECT_EQ(runInBridgeWorld(PreviewFontCss::injectionScript(sheet)), QVariant(true));
    EXPECT_EQ(runInPage(QStringLiteral(
                  "getComputedStyle(document.getElementById('text')).color")),
              QVariant(QStringLiteral("rgb(1, 2, 3)")));

    // A sheet that arrives while a new document has no element yet: a thrown error would come
    // back as an invalid result.
    runInPage(QStringLiteral("document.removeChild(document.documentElement); true"));
    EXPECT_EQ(runInBridgeWorld(PreviewFontCss::injectionScript(sheet)), QVariant(true));
}
