#include "widgets/common/web_view/shared_quodo_web_view.h"

#include "services/preview_page_html.h"
#include "services/quodo_scheme_handler.h"
#include "widgets/common/web_view/preview_web_view_content.h"
#include "widgets/common/web_view/web_engine_view_controller.h"
#include "widgets/common/web_view/web_view_async_script.h"

#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWebEnginePage>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <map>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// The scheme as the application registers it, before the application object exists.
const bool webEngineReady = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QWebEngineUrlScheme scheme(QByteArray(QuodoSchemeHandler::kScheme));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
}();

TEST(SharedQuodoWebViewRules, PreviewNavigationRules) {
    struct Case {
        const char* url;
        bool mainFrame;
        bool hostLoad;
        PreviewNavigation expected;
    };
    using N = PreviewNavigation;
    const Case cases[] = {
        {"quodo://web-static/quodo-preview.css", true, false, N::Allow},
        // Stored files are never opened as a page, in any frame.
        {"quodo://assets/abcdef012345.svg", true, false, N::Refuse},
        {"quodo://assets/abcdef012345.svg", true, true, N::Refuse},
        {"quodo://ASSETS/abcdef012345.png", false, false, N::Refuse},
        {"quodo://user-fonts/a.ttf", true, false, N::Refuse},
        {"quodo://web-font-faces/a.woff2", false, false, N::Refuse},
        {"about:blank", true, false, N::Allow},
        {"data:text/html,<p>x</p>", true, true, N::Allow},
        {"https://example.com/a?b=c", true, false, N::OpenOutside},
        {"HTTP://example.com/", true, false, N::OpenOutside},
        {"mailto:someone@example.com", true, false, N::OpenOutside},
        {"https://example.com/", false, false, N::Refuse}, // a frame may not send the user away
        {"data:text/html,<script>x</script>", true, false, N::Refuse},
        {"javascript:alert(1)", true, false, N::Refuse},
        {"javascript:alert(1)", true, true, N::Refuse},
        {"file:///etc/passwd", true, false, N::Refuse},
        {"file:///etc/passwd", true, true, N::Refuse},
        {"about:srcdoc", true, false, N::Refuse},
        {"ftp://example.com/", true, false, N::Refuse},
        {"blob:quodo://web-static/x", true, false, N::Refuse},
        {"", true, false, N::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(SharedQuodoWebView::decideNavigation(QUrl(QString::fromLatin1(c.url)),
                                                       c.mainFrame, c.hostLoad),
                  c.expected);
    }
}

TEST(SharedQuodoWebViewRules, SystemOpensOnlyWebAndMailLinks) {
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "quodo://web-static/x",
                            "data:text/plain,x", "not a url"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(SharedQuodoWebView::openWithSystem(QUrl(QString::fromLatin1(url))));
    }
}

// A real web view over the shared environment and the bundled page.
class SharedQuodoWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(webEngineReady);
        SharedQuodoWebView::Callbacks callbacks;
        callbacks.onWebViewCreated = [this](WebEngineViewController* c) {
            for (const char* name : {"outlineList", "outlineActiveIndex", "previewScrollKnot",
                                     "previewScrollAnchor"}) {
                const QString handler = QString::fromLatin1(name);
                c->addJavaScriptHandler(handler, [this, handler](const QVariantList& args) {
                    received[handler].push_back(args.value(0));
                });
            }
        };
        callbacks.onLoadStop = [this](bool ok) {
            ++loadStops;
            lastLoadOk = ok;
        };
        callbacks.openOutside = [this](const QUrl& url) { openedOutside.push_back(url); };
        view = std::make_unique<SharedQuodoWebView>(std::move(callbacks));
        view->resize(500, 400);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return view->controller() != nullptr; }, 30000));
    }

    void load(const QString& html) {
        const int before = loadStops;
        view->loadPageHtml(html);
        ASSERT_TRUE(waitUntil([&] { return loadStops > before; }, 30000));
        ASSERT_TRUE(lastLoadOk);
        const QVariant complete = runTask(evaluateJavaScriptAsync(
            view->controller(), QStringLiteral("document.readyState === 'complete'")));
        ASSERT_TRUE(complete.toBool());
    }

    QVariant js(const QString& body, QVariantMap args = {}) {
        return runTask(runPreviewWebViewJsAsync(view->controller(), body, std::move(args)));
    }

    std::unique_ptr<SharedQuodoWebView> view;
    std::map<QString, QVariantList> received;
    std::vector<QUrl> openedOutside;
    int loadStops = 0;
    bool lastLoadOk = false;
};

TEST_F(SharedQuodoWebViewTest, ShellTakesFragmentsAndCallsEveryHostHandler) {
    load(assemblePreviewShell(AppBrightness::Dark, PreviewPagePieces::fromBundle()));
    EXPECT_EQ(js("return document.documentElement.className;").toString(), "dark");
    // The bundled stylesheet came through the scheme.
    EXPECT_EQ(js("return getComputedStyle(document.body).paddingLeft;").toString(), "24px");

    QString fragment = QStringLiteral(
        "<h1>Title</h1><p>Energy $E = mc^2$</p>"
        "<pre><code class=\"language-cpp\">int main() { return 0; }</code></pre>"
        "<h2>Second</h2>");
    for (int i = 0; i < 60; ++i)
        fragment += QStringLiteral("<p>Paragraph %1 with some text.</p>").arg(i);
    js("window.__quodoSourceUtf16Len = 5000;");
    const QVariant children = js(
        "await applyPreviewHtml(html);"
        "return document.getElementById('preview-root').children.length;",
        {{"html", fragment}});
    EXPECT_EQ(children.toInt(), 64);
    EXPECT_TRUE(js("return document.querySelector('#preview-root .katex') !== null;").toBool())
        << "math is typeset";
    EXPECT_TRUE(js("return document.querySelector('pre code .token') !== null;").toBool())
        << "code is highlighted";

    ASSERT_TRUE(waitUntil([&] { return !received["outlineList"].isEmpty(); }, 10000));
    const QVariantList outline = received["outlineList"].last().toList();
    ASSERT_EQ(outline.size(), 2);
    EXPECT_EQ(outline[0].toMap().value("level").toInt(), 1);
    EXPECT_EQ(outline[0].toMap().value("title").toString(), "Title");
    EXPECT_EQ(outline[1].toMap().value("title").toString(), "Second");
    EXPECT_TRUE(waitUntil([&] { return !received["outlineActiveIndex"].isEmpty(); }, 10000));

    // A scroll by the user reports where the page is; one by the host does not.
    js("window.scrollTo(0, 600);");
    ASSERT_TRUE(waitUntil([&] { return !received["previewScrollKnot"].isEmpty(); }, 10000));
    EXPECT_GT(received["previewScrollKnot"].last().toMap().value("u16").toInt(), 0);
    js("window.scrollTo(0, 0);");
    ASSERT_TRUE(waitUntil([&] { return !received["previewScrollAnchor"].isEmpty(); }, 10000));
    EXPECT_EQ(received["previewScrollAnchor"].last().toMap().value("edge").toString(), "top");
    received["previewScrollKnot"].clear();
    js("syncPreviewScrollToSource({u16: 2500, line: 0});");
    EXPECT_GT(js("return window.pageYOffset;").toDouble(), 100);
    js("await new Promise(r => setTimeout(r, 60));");
    EXPECT_TRUE(received["previewScrollKnot"].isEmpty());
}

TEST_F(SharedQuodoWebViewTest, ScriptInANoteNeverRuns) {
    load(assemblePreviewShell(AppBrightness::Light, PreviewPagePieces::fromBundle()));
    js("await applyPreviewHtml(html);",
       {{"html", QStringLiteral("<p>a</p><script>window.__ran = 1;</script>"
                                "<img src=\"quodo://web-static/none.png\" onerror=\"window.__ran = 2\">"
                                "<a id=\"js\" href=\"javascript:window.__ran = 3\">x</a>")}});
    js("document.getElementById('js').click();"
       "await new Promise(r => setTimeout(r, 300));");
    EXPECT_EQ(js("return String(window.__ran);").toString(), "undefined");
    // A full page is no different: the policy stops inline script there as well.
    load(assemblePreviewPage("<p>b</p><script>window.__ran = 4;</script>", AppBrightness::Light,
                             false, PreviewPagePieces::fromBundle()));
    EXPECT_EQ(js("return String(window.__ran);").toString(), "undefined");
    EXPECT_TRUE(js("return typeof applyPreviewHtml === 'function';").toBool());
}

TEST_F(SharedQuodoWebViewTest, AsyncScriptCallReturnsResultsAndPageErrors) {
    load(assemblePreviewShell(AppBrightness::Light, PreviewPagePieces::fromBundle()));
    EXPECT_EQ(js("return a + b.length;", {{"a", 2}, {"b", QStringLiteral("xyz")}}).toInt(), 5);
    EXPECT_EQ(js("return await new Promise(r => setTimeout(() => r('later'), 50));").toString(),
              "later");
    EXPECT_TRUE(js("return undefined;").isNull());
    const struct {
        const char* body;
        const char* message;
    } failures[] = {
        {"throw new Error('boom');", "boom"},
        {"return Promise.reject(new Error('rejected'));", "rejected"},
        {"this is not javascript", ""},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.body);
        try {
            js(QString::fromLatin1(f.body));
            ADD_FAILURE() << "no error";
        } catch (const WebViewScriptError& error) {
            EXPECT_TRUE(error.message().contains(QString::fromLatin1(f.message)))
                << error.message().toStdString();
        }
    }
    EXPECT_THROW(js("return 1;", {{"bad name", 1}}), ArgumentError);
}

TEST_F(SharedQuodoWebViewTest, LinksOpenOutsideAndTheNoteStays) {
    load(assemblePreviewPage("<p id='p'>note</p>"
                             "<a id='web' href='https://example.com/x'>web</a>"
                             "<a id='file' href='file:///etc/passwd'>file</a>"
                             "<a id='blank' href='https://example.com/new' target='_blank'>new</a>",
                             AppBrightness::Light, false, PreviewPagePieces::fromBundle()));
    js("document.getElementById('web').click();");
    ASSERT_TRUE(waitUntil([&] { return openedOutside.size() == 1; }, 10000));
    EXPECT_EQ(openedOutside[0], QUrl("https://example.com/x"));
    js("document.getElementById('file').click();");
    js("await new Promise(r => setTimeout(r, 300));");
    EXPECT_EQ(openedOutside.size(), 1u);
    EXPECT_EQ(js("return document.getElementById('p').textContent;").toString(), "note");
    EXPECT_NE(view->view()->page()->url().host(), "example.com");
}

TEST_F(SharedQuodoWebViewTest, PageLargerThanTheInlineLimitStillLoads) {
    // Over the limit in bytes, with little to lay out: a page of tens of thousands of
    // paragraphs took longer than the wait on a busy machine, and the size is what counts here.
    QString body = QStringLiteral("<p>A long note.</p><!-- ");
    body += QString(int(SharedQuodoWebView::kInlineHtmlLimit) + 64 * 1024, QLatin1Char('x'));
    body += QStringLiteral(" --><p id='end'>the end</p>");
    load(assemblePreviewPage(body, AppBrightness::Light, false, PreviewPagePieces::fromBundle()));
    EXPECT_EQ(js("return document.getElementById('end').textContent;").toString(), "the end");
    EXPECT_EQ(view->view()->page()->url().host(), "preview-page");
}

TEST_F(SharedQuodoWebViewTest, LoadingCoverShowsOnlyWhileAsked) {
    EXPECT_FALSE(view->isLoading());
    view->setLoading(true);
    EXPECT_TRUE(view->isLoading());
    view->setLoading(false);
    EXPECT_FALSE(view->isLoading());
}

TEST(PreviewWebViewContentTest, ShellLoadsAndTheCoverLeavesOnceComplete) {
    ASSERT_TRUE(webEngineReady);
    std::vector<bool> loading;
    int complete = 0;
    PreviewWebViewContent::Callbacks callbacks;
    callbacks.setLoading = [&](bool value) { loading.push_back(value); };
    callbacks.onLoadComplete = [&](WebViewController*) { ++complete; };
    QString askedMarkdown;
    bool askedAttached = false;
    PreviewWebViewContent content(
        [&](QString markdown, bool attached, AppBrightness brightness) -> QCoro::Task<QString> {
            askedMarkdown = markdown;
            askedAttached = attached;
            co_return assemblePreviewShell(brightness, PreviewPagePieces::fromBundle());
        },
        QStringLiteral("# note"), true, true, callbacks);
    content.resize(400, 300);
    content.show();
    ASSERT_TRUE(waitUntil([&] { return complete == 1; }, 30000));
    EXPECT_EQ(askedMarkdown, "# note");
    EXPECT_TRUE(askedAttached);
    EXPECT_FALSE(content.isLoading());
    ASSERT_GE(loading.size(), 2u);
    EXPECT_TRUE(loading.front());
    EXPECT_FALSE(loading.back());
    EXPECT_TRUE(runTask(runPreviewWebViewJsAsync(content.controller(),
                                                 "return typeof applyPreviewHtml === 'function';"))
                    .toBool());
}

TEST(PreviewWebViewContentTest, ThemeChangeSwitchesThePageWithoutReloadingIt) {
    ASSERT_TRUE(webEngineReady);
    const AppTheme before = AppTheme::current();
    int complete = 0;
    int builds = 0;
    PreviewWebViewContent::Callbacks callbacks;
    callbacks.onLoadComplete = [&](WebViewController*) { ++complete; };
    PreviewWebViewContent content(
        [&](QString, bool, AppBrightness brightness) -> QCoro::Task<QString> {
            ++builds;
            co_return assemblePreviewShell(brightness, PreviewPagePieces::fromBundle());
        },
        QString(), true, true, callbacks);
    content.resize(400, 300);
    content.show();
    ASSERT_TRUE(waitUntil([&] { return complete == 1; }, 30000));
    const auto pageClass = [&] {
        return runTask(runPreviewWebViewJsAsync(content.controller(),
                                                "return document.documentElement.className;"))
            .toString();
    };
    const QString first = pageClass();
    const AppBrightness other =
        first == "dark" ? AppBrightness::Light : AppBrightness::Dark;
    AppTheme::applyToApplication(AppTheme::build(other, before.fontFamily));
    EXPECT_TRUE(waitUntil([&] { return pageClass() != first; }, 10000));
    EXPECT_EQ(builds, 1);
    AppTheme::applyToApplication(before);
}

TEST(PreviewWebViewContentTest, FailedPageBuildShowsTheErrorAndEndsLoading) {
    ASSERT_TRUE(webEngineReady);
    QString shown;
    PreviewWebViewContent::Callbacks callbacks;
    callbacks.showError = [&](const QString& message) { shown = message; };
    PreviewWebViewContent content(
        [](QString, bool, AppBrightness) -> QCoro::Task<QString> {
            throw std::runtime_error("core is down");
            co_return QString();
        },
        QString(), false, true, callbacks);
    content.resize(400, 300);
    content.show();
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }, 30000));
    EXPECT_EQ(shown, "Failed to convert Markdown: core is down");
    EXPECT_FALSE(content.isLoading());
}

} // namespace
