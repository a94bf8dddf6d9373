#include "widgets/preview/web_browser_screen.h"

#include "widgets/common/web_view/web_view_chrome_title_area.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <vector>

namespace {

using testing_support::waitUntil;

const bool webEngineReady = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

TEST(WebBrowserScreenRules, NavigationAllowsOnlyWebPages) {
    using N = BrowserNavigation;
    const std::pair<const char*, N> cases[] = {
        {"https://example.com/a", N::Allow},
        {"http://127.0.0.1:8080/", N::Allow},
        {"about:blank", N::Allow},
        {"mailto:a@example.com", N::OpenOutside},
        {"quodo://web-static/quodo-preview.css", N::Refuse},
        {"quodo://assets/abcdef012345.png", N::Refuse},
        {"file:///etc/passwd", N::Refuse},
        {"javascript:alert(1)", N::Refuse},
        {"data:text/html,<p>x</p>", N::Refuse},
        {"chrome://settings", N::Refuse},
        {"view-source:https://example.com", N::Refuse},
        {"https:///nohost", N::Refuse},
        {"", N::Refuse},
    };
    for (const auto& [url, expected] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(WebBrowserScreen::decideNavigation(QUrl(QString::fromLatin1(url))), expected);
    }
}

TEST(WebBrowserScreenRules, OnlyWebAddressesGoToTheSystemBrowser) {
    const std::pair<const char*, bool> cases[] = {
        {"  https://example.com/a  ", true},
        {"http://example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:a@example.com", false},
        {"quodo://web-static/x", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto& [address, opens] : cases) {
        SCOPED_TRACE(address);
        std::vector<QUrl> opened;
        // Hidden: the web view is never created, only the frame is used.
        WebBrowserScreen screen(QString::fromLatin1(address), nullptr, [&](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        EXPECT_EQ(screen.currentUrl(), QString::fromLatin1(address).trimmed());
        EXPECT_EQ(screen.titleArea()->url(), screen.currentUrl());
        screen.openInSystemBrowser();
        ASSERT_EQ(opened.size(), opens ? 1u : 0u);
        if (opens)
            EXPECT_EQ(opened[0], QUrl(QString::fromLatin1(address).trimmed()));
    }
}

// Serves two linked pages on the loopback interface.
class TinyHttpServer final : public QObject {
public:
    TinyHttpServer() {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray request = socket->readAll();
                    const bool b = request.startsWith("GET /b");
                    const QByteArray body =
                        b ? "<html><head><title>Page B</title></head><body>B</body></html>"
                          : "<html><head><title>Page A</title></head><body>"
                            "<a id='next' href='/b' style='display:block;height:300px'>next</a>"
                            "</body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    QTcpServer server;
};

TEST(WebBrowserScreenTest, FollowsLinksGoesBackAndForwardAndCopiesTheShownAddress) {
    ASSERT_TRUE(webEngineReady);
    TinyHttpServer http;
    ASSERT_TRUE(http.server.isListening());
    const QString start = QStringLiteral("  ") + http.url("/a") + QStringLiteral(" ");
    WebBrowserScreen screen(start);
    EXPECT_EQ(screen.url(), start);
    EXPECT_EQ(screen.titleArea()->url(), http.url("/a"));
    EXPECT_FALSE(screen.backButton()->isEnabled());
    EXPECT_FALSE(screen.canGoForward());
    screen.resize(600, 400);
    screen.show();

    ASSERT_TRUE(waitUntil([&] { return screen.pageTitle() == QStringLiteral("Page A"); }, 10000))
        << screen.pageTitle().value_or("<none>").toStdString() << " "
        << screen.currentUrl().toStdString() << " " << screen.progress() << " "
        << (screen.view() ? screen.view()->page()->url().toString().toStdString() : "no view");
    EXPECT_EQ(screen.progress(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return screen.progress() == 0.0; }, 5000))
        << "the bar hides after the load";

    // A real click: the engine skips history entries made without one.
    QWidget* surface = screen.view()->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(waitUntil([&] { return screen.pageTitle() == QStringLiteral("Page B"); }, 30000));
    EXPECT_EQ(screen.currentUrl(), http.url("/b"));
    EXPECT_TRUE(waitUntil([&] { return screen.backButton()->isEnabled(); }, 5000));

    screen.goBack();
    ASSERT_TRUE(waitUntil([&] { return screen.currentUrl() == http.url("/a"); }, 10000))
        << screen.currentUrl().toStdString() << " "
        << screen.view()->page()->url().toString().toStdString() << " " << screen.canGoBack();
    EXPECT_TRUE(waitUntil([&] { return screen.canGoForward(); }, 5000));
    screen.copyUrl();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), http.url("/a"));

    screen.goForward();
    ASSERT_TRUE(waitUntil([&] { return screen.currentUrl() == http.url("/b"); }, 30000));
}

TEST(WebBrowserScreenRules, TheMoreMenuHoldsItsItems) {
    WebBrowserScreen screen(QStringLiteral("https://example.com/"));
    std::unique_ptr<QMenu> menu(screen.buildMoreMenu());
    QStringList values;
    for (QAction* action : menu->actions())
        values << action->data().toString();
    EXPECT_TRUE(values.contains("openInSystemBrowser"));
    EXPECT_TRUE(values.contains("copyUrl"));
}

TEST(WebBrowserScreenTest, RefusedStartAddressLoadsNothing) {
    ASSERT_TRUE(webEngineReady);
    WebBrowserScreen screen(QStringLiteral("file:///etc/passwd"));
    screen.resize(400, 300);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.view() != nullptr; }, 30000));
    QCoreApplication::processEvents();
    waitUntil([] { return false; }, 500);
    EXPECT_NE(screen.view()->page()->url().scheme(), "file");
    EXPECT_FALSE(screen.canGoBack());
}

} // namespace
