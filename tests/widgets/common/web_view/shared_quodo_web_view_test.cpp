/*
 * Tests the preview web view on a real web engine: which addresses may load, what a note's content
 * can do, how theme changes and failures reach the screen, and how one view passes from preview to
 * preview. Most tests show a widget, wait for its controller, load an assembled page and then run
 * scripts in it, and each of these steps relies on the one before. Handlers added when the view is
 * created bring the page's messages back into containers that the tests read. The pool tests also
 * share the application's settings and its current theme.
 */
#include "widgets/common/web_view/shared_quodo_web_view.h"

#include "services/preview_page_html.h"
#include "services/quodo_scheme_handler.h"
#include "widgets/common/web_view/preview_web_view_content.h"
#include "widgets/common/web_view/web_engine_view_controller.h"
#include "widgets/common/web_view/web_view_async_script.h"
#include "widgets/common/web_view/web_view_pool.h"

#include "support/test_coro.h"
#include "support/test_support.h"
#include "support/web_engine_scheme.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <map>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// Qt WebEngine takes custom schemes only before its classes are first used, so the registration
// runs during static initialisation. Tests that need the engine assert this result first.
const bool webEngineReady = testing_support::registerQuodoSchemeForWebViews();

TEST(SharedQuodoWebViewRules, PreviewNavigationRules) {
    struct Case {
        const char* url;
        bool mainFrame;
        bool hostLoad;
        PreviewNavigation expected;
    };
    using N = PreviewNavigation;
    // Among the addresses tried both ways, hostLoad changes the outcome for data: pages only, from
    // Refuse to Allow; stored files, javascript: and file: stay refused. QUrl lowercases the
    // scheme and host, so the rows in capitals must be judged like their lowercase forms.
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
    // The last entry parses as a relative address without a scheme, so it must be turned down just
    // like a scheme that is not on the list.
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
        // The handlers are added as soon as the controller exists and before a test loads its
        // page, so even a call made while the page starts up is recorded. Each handler name has
        // its own list in received.
        callbacks.onWebViewCreated = [this](WebEngineViewController* c) {
            for (const char* name : {"outlineList", "outlineActiveIndex", "previewScrollKnot",
                                     "previewScrollAnchor"}) {
                const QString handler = QString::fromLatin1(name);
                // value(0) gives an invalid QVariant when the page passes no argument, where
                // indexing an empty list would be out of range.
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
        // The controller does not exist straight after show, and both load() and js() use it
        // without a check, so no test body may start before it is there.
        ASSERT_TRUE(waitUntil([&] { return view->controller() != nullptr; }, 30000));
    }

    // Loads a page and returns once its document is complete. The count is taken before the
    // request, so the stop of an earlier load cannot end the wait: with loadStops at 1, only a
    // rise to 2 does. A failed ASSERT here leaves this helper only, and the test body carries on
    // with the failure recorded.
    void load(const QString& html) {
        const int before = loadStops;
        view->loadPageHtml(html);
        ASSERT_TRUE(waitUntil([&] { return loadStops > before; }, 30000));
        ASSERT_TRUE(lastLoadOk);
        // Asks the document itself as well, since the tests go on to read styles and elements that
        // must be in place.
        const QVariant complete = runTask(evaluateJavaScriptAsync(
            view->controller(), QStringLiteral("document.readyState === 'complete'")));
        ASSERT_TRUE(complete.toBool());
    }

    // Runs body as the body of an async function: it can await, and it must return to hand back a
    // value. Each key of args becomes a name the script can use.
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
    // With a length of 5000, the position 2500 that the host scrolls to below lies halfway through
    // the source.
    js("window.__quodoSourceUtf16Len = 5000;");
    const QVariant children = js(
        "await applyPreviewHtml(html);"
        "return document.getElementById('preview-root').children.length;",
        {{"html", fragment}});
    // The heading, paragraph, code block and second heading make 4, and the loop adds 60, so 64
    // means that nothing was dropped or wrapped in an extra element.
    EXPECT_EQ(children.toInt(), 64);
    EXPECT_TRUE(js("return document.querySelector('#preview-root .katex') !== null;").toBool())
        << "math is typeset";
    EXPECT_TRUE(js("return document.querySelector('pre code .token') !== null;").toBool())
        << "code is highlighted";

    ASSERT_TRUE(waitUntil([&] { return !received["outlineList"].isEmpty(); }, 10000));
    // The page may have sent the outline more than once, so the newest list is the one to read.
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
    // Returning to the top has a report of its own: an anchor that names the edge.
    js("window.scrollTo(0, 0);");
    ASSERT_TRUE(waitUntil([&] { return !received["previewScrollAnchor"].isEmpty(); }, 10000));
    EXPECT_EQ(received["previewScrollAnchor"].last().toMap().value("edge").toString(), "top");
    // Emptied so that a report from the user scroll above is not mistaken for an answer to the
    // host's scroll.
    received["previewScrollKnot"].clear();
    js("syncPreviewScrollToSource({u16: 2500, line: 0});");
    // The page must really have moved, otherwise the silence checked next would prove nothing.
    EXPECT_GT(js("return window.pageYOffset;").toDouble(), 100);
    // Gives a report 60 ms to arrive before the list is expected to be empty.
    js("await new Promise(r => setTimeout(r, 60));");
    EXPECT_TRUE(received["previewScrollKnot"].isEmpty());
}

TEST_F(SharedQuodoWebViewTest, TypesettingLibrariesLoadOnlyForNotesThatNeedThem) {
    // The plain row has a code block without a language class, which must not bring in Prism. A
    // language-math block is typeset rather than highlighted, so it needs KaTeX alone.
    const struct {
        const char* name;
        const char* html;
        bool katex;
        bool prism;
    } cases[] = {
        {"plain", "<h1>Shopping</h1><p>milk, bread</p><pre><code>plain</code></pre>", false, false},
        {"inline math", "<p>Energy $E = mc^2$</p>", true, false},
        {"math block", "<pre><code class=\"language-math\">x^2</code></pre>", true, false},
        {"code", "<pre><code class=\"language-js\">let a = 1;</code></pre>", false, true},
    };
    // Every case begins with a new load, so a library fetched for the case before has gone with
    // its document and cannot hide a missing one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell...
        load(assemblePreviewShell(AppBrightness::Light, PreviewPagePieces::fromBundle()));
        js("await applyPreviewHtml(html);", {{"html", QString::fromLatin1(c.html)}});
        // typeof gives 'undefined' for a name that was never declared, where using the name
        // directly would throw.
        EXPECT_EQ(js("return typeof katex !== 'undefined';").toBool(), c.katex);
        EXPECT_EQ(js("return typeof Prism !== 'undefined';").toBool(), c.prism);
        EXPECT_EQ(js("return document.querySelector('.katex') !== null;").toBool(), c.katex);
        // ...and the full page, typeset by the time it is complete.
        load(assemblePreviewPage(QString::fromLatin1(c.html), AppBrightness::Light, false,
                                 PreviewPagePieces::fromBundle()));
        EXPECT_EQ(js("return document.querySelector('.katex') !== null;").toBool(), c.katex);
        // In the full page the highlighting is judged by the token elements it leaves in the code
        // block, not by the Prism global.
        EXPECT_EQ(js("return document.querySelector('pre code .token') !== null;").toBool(),
                  c.prism);
    }
}

TEST_F(SharedQuodoWebViewTest, ScriptInANoteNeverRuns) {
    load(assemblePreviewShell(AppBrightness::Light, PreviewPagePieces::fromBundle()));
    // Each way of running script writes its own number, so a failure shows which one got through:
    // 1 for the script element, 2 for the image's error handler, 3 for the link.
    js("await applyPreviewHtml(html);",
       {{"html", QStringLiteral("<p>a</p><script>window.__ran = 1;</script>"
                                "<img src=\"quodo://web-static/none.png\" onerror=\"window.__ran = 2\">"
                                "<a id=\"js\" href=\"javascript:window.__ran = 3\">x</a>")}});
    // The link does nothing until it is clicked, and the image's error comes only after its
    // request has failed, so the script clicks and then waits 300 ms.
    js("document.getElementById('js').click();"
       "await new Promise(r => setTimeout(r, 300));");
    // String() turns an unset variable into the text undefined, and a number written by a script
    // that ran into that number.
    EXPECT_EQ(js("return String(window.__ran);").toString(), "undefined");
    // A full page is no different: the policy stops inline script there as well.
    load(assemblePreviewPage("<p>b</p><script>window.__ran = 4;</script>", AppBrightness::Light,
                             false, PreviewPagePieces::fromBundle()));
    EXPECT_EQ(js("return String(window.__ran);").toString(), "undefined");
    // The page's own function is there, so the silence above does not come from scripting being
    // switched off altogether.
    EXPECT_TRUE(js("return typeof applyPreviewHtml === 'function';").toBool());
}

TEST_F(SharedQuodoWebViewTest, AsyncScriptCallReturnsResultsAndPageErrors) {
    load(assemblePreviewShell(AppBrightness::Light, PreviewPagePieces::fromBundle()));
    // 2 plus the length 3 gives 5 only if a arrives as a number; as text the two would join to 23.
    EXPECT_EQ(js("return a + b.length;", {{"a", 2}, {"b", QStringLiteral("xyz")}}).toInt(), 5);
    EXPECT_EQ(js("return await new Promise(r => setTimeout(() => r('later'), 50));").toString(),
              "later");
    EXPECT_TRUE(js("return undefined;").isNull());
    // A thrown error, a rejected promise and a body that does not parse must all come back as the
    // same exception type, so callers need a single handler.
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
    // Argument names have to work as identifiers in the script, so a name with a space is refused
    // with ArgumentError and is not reported as a page error.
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
    // Nothing should follow the click on the file link, so the test gives it 300 ms and then
    // checks that the count is still 1.
    js("await new Promise(r => setTimeout(r, 300));");
    EXPECT_EQ(openedOutside.size(), 1u);
    EXPECT_EQ(js("return document.getElementById('p').textContent;").toString(), "note");
    // Opening a link outside must not also move the view, so its own address may not have become
    // the link's.
    EXPECT_NE(view->view()->page()->url().host(), "example.com");
}

TEST_F(SharedQuodoWebViewTest, PageLargerThanTheInlineLimitStillLoads) {
    // Over the limit in bytes, with little to lay out: a page of tens of thousands of
    // paragraphs took longer than the wait on a busy machine, and the size is what counts here.
    QString body = QStringLiteral("<p>A long note.</p><!-- ");
    // Adds 64 * 1024 = 65536 characters beyond the limit, each a single byte in UTF-8, so the body
    // alone is over it whatever the page template adds.
    body += QString(int(SharedQuodoWebView::kInlineHtmlLimit) + 64 * 1024, QLatin1Char('x'));
    body += QStringLiteral(" --><p id='end'>the end</p>");
    load(assemblePreviewPage(body, AppBrightness::Light, false, PreviewPagePieces::fromBundle()));
    EXPECT_EQ(js("return document.getElementById('end').textContent;").toString(), "the end");
    // A data: address has no host, so finding preview-page here shows that the page was loaded
    // from an address of its own.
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
    // The content calls this builder with the Markdown, the attached flag and the brightness, and
    // loads the HTML it returns. The lambdas refer to locals declared above, which therefore
    // outlive the content.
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
    // Only the ends are fixed: the cover goes on first and is off last, and repeated values in
    // between are allowed.
    ASSERT_GE(loading.size(), 2u);
    EXPECT_TRUE(loading.front());
    EXPECT_FALSE(loading.back());
    EXPECT_TRUE(runTask(runPreviewWebViewJsAsync(content.controller(),
                                                 "return typeof applyPreviewHtml === 'function';"))
                    .toBool());
}

TEST(PreviewWebViewContentTest, ThemeChangeSwitchesThePageWithoutReloadingIt) {
    ASSERT_TRUE(webEngineReady);
    // The theme belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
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
    // The page starts in whatever brightness was current, so the target is worked out from its
    // class. A fixed target could equal the start and change nothing.
    const AppBrightness other =
        first == "dark" ? AppBrightness::Light : AppBrightness::Dark;
    // The font family is carried over, so the brightness is what differs from the theme before.
    AppTheme::applyToApplication(AppTheme::build(other, before.fontFamily));
    // The class changes some time after the theme is applied, so the page is asked again until it
    // answers differently.
    EXPECT_TRUE(waitUntil([&] { return pageClass() != first; }, 10000));
    // A reload would have called the builder a second time, so a count of 1 shows that the class
    // changed in the page already loaded.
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
            // Never reached, but it makes this lambda a coroutine. Without it the exception would
            // leave the call itself instead of being stored in the task and raised when that is
            // awaited.
            co_return QString();
        },
        QString(), false, true, callbacks);
    content.resize(400, 300);
    content.show();
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }, 30000));
    // The message is a fixed lead-in followed by the text of the exception.
    EXPECT_EQ(shown, "Failed to convert Markdown: core is down");
    // A failed build has no page load to end the loading state, so the failure has to end it.
    EXPECT_FALSE(content.isLoading());
}

} // namespace

namespace {

// A pooled preview view in `window` that records its links and its page's host calls.
struct PooledPreview {
    // The window must already have a box layout, because its layout is cast without a check. The
    // callbacks capture this, so the object must not be copied or moved while the widget lives.
    PooledPreview(WebViewPool& pool, QWidget* window, int key) {
        SharedQuodoWebView::Callbacks callbacks;
        callbacks.onWebViewCreated = [this](WebEngineViewController* c) {
            c->addJavaScriptHandler(QStringLiteral("ping"),
                                    [this](const QVariantList& args) { pings.push_back(args); });
        };
        callbacks.onLoadStop = [this](bool) { ++loadStops; };
        callbacks.openOutside = [this](const QUrl& url) { opened.push_back(url); };
        // The window owns the widget, and this struct does not free it. A test ends a preview by
        // deleting widget, while the struct and its records stay readable.
        widget = new SharedQuodoWebView(std::move(callbacks), window);
        // The pool has to be set before show(), since showing is what leads to a view being taken
        // or made.
        widget->setPool(pool, key);
        // A web view can hint the whole size it last had: without a share of its own, a second
        // preview beside it would get no height and never be painted, so never make its view.
        static_cast<QBoxLayout*>(window->layout())->addWidget(widget, 1);
        widget->show();
    }

    bool ready() const { return widget->controller() != nullptr; }

    void load(const QString& html) {
        const int before = loadStops;
        widget->loadPageHtml(html);
        ASSERT_TRUE(waitUntil([&] { return loadStops > before; }, 30000));
    }

    QVariant js(const QString& body) {
        return runTask(runPreviewWebViewJsAsync(widget->controller(), body, {}));
    }

    SharedQuodoWebView* widget = nullptr;
    std::vector<QUrl> opened;
    std::vector<QVariantList> pings;
    int loadStops = 0;
};

const QString kLinkPage = QStringLiteral(
    "<p id='p'>note</p><a id='web' href='https://example.com/pooled'>web</a>");

// A new key, as after a hundred previews: nothing stays parked.
int freshPoolKey(WebViewPool& pool) {
    // Puts the counter at its limit, so the next request for a key rolls over without a hundred
    // previews being made.
    pool.useCount = WebViewPool::kMaxUses;
    const int key = pool.getWebViewKey();
    // Carries out pending deleteLater() calls now, without waiting for a later turn of the event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return key;
}

} // namespace

TEST(SharedQuodoWebViewPoolTest, SuccessivePreviewsShareOnePageAndSpeakToTheCurrentOne) {
    ASSERT_TRUE(webEngineReady);
    // Declared before the window so that it outlives the window and the previews in it, which may
    // still hand their view back.
    WebViewPool pool;
    const int key = pool.getWebViewKey();
    QWidget window;
    new QVBoxLayout(&window);
    window.resize(600, 500);
    window.show();

    auto first = std::make_unique<PooledPreview>(pool, &window, key);
    ASSERT_TRUE(waitUntil([&] { return first->ready(); }, 30000));
    // A QPointer becomes null when its view is destroyed, which lets the checks below tell a
    // parked view from a deleted one.
    QPointer<QWebEngineView> shared = first->widget->view();
    QWebEnginePage* page = shared->page();
    first->load(assemblePreviewPage(kLinkPage, AppBrightness::Light, false,
                                    PreviewPagePieces::fromBundle()));
    // Only the widget goes. The struct stays, so the test can later check that no link or call of
    // the second preview reached the first one's records.
    delete first->widget;

    // Parked hidden, not destroyed.
    ASSERT_TRUE(shared);
    EXPECT_EQ(pool.parkedView(), shared.data());
    EXPECT_FALSE(shared->isVisible());

    PooledPreview second(pool, &window, key);
    ASSERT_TRUE(waitUntil([&] { return second.ready(); }, 30000));
    EXPECT_EQ(second.widget->view(), shared.data());
    EXPECT_EQ(shared->page(), page) << "the page and its renderer process are reused";
    EXPECT_EQ(pool.parkedView(), nullptr);
    second.load(assemblePreviewPage(kLinkPage, AppBrightness::Light, false,
                                    PreviewPagePieces::fromBundle()));
    EXPECT_EQ(second.js("return document.getElementById('p').textContent;").toString(), "note");

    // Links and host calls reach the screen that holds the view now.
    second.js("document.getElementById('web').click();");
    ASSERT_TRUE(waitUntil([&] { return second.opened.size() == 1; }, 10000));
    EXPECT_EQ(second.opened[0], QUrl("https://example.com/pooled"));
    EXPECT_TRUE(first->opened.empty());
    second.js("window.quodoHostBridge.callHandler('ping', 7);");
    ASSERT_TRUE(waitUntil([&] { return second.pings.size() == 1; }, 10000));
    EXPECT_EQ(second.pings[0].value(0).toInt(), 7);
    EXPECT_TRUE(first->pings.empty());

    // A preview opened while the pooled view is in use gets one of its own; of the two only
    // one is kept once both went.
    auto third = std::make_unique<PooledPreview>(pool, &window, key);
    ASSERT_TRUE(waitUntil([&] { return third->ready(); }, 30000));
    QPointer<QWebEngineView> own = third->widget->view();
    EXPECT_NE(own.data(), shared.data());
    // The order decides which view is kept: the second preview goes first and its view takes the
    // free place, so the third one's own view finds the place taken and is destroyed.
    delete second.widget;
    delete third->widget;
    EXPECT_EQ(pool.parkedView(), shared.data());
    EXPECT_TRUE(waitUntil([&] { return own.isNull(); }, 10000));

    // The 101st preview starts afresh: the parked view goes.
    freshPoolKey(pool);
    EXPECT_TRUE(waitUntil([&] { return shared.isNull(); }, 10000));
    EXPECT_EQ(pool.parkedView(), nullptr);
}

TEST(SharedQuodoWebViewPoolTest, AClosedWindowTakesItsParkedViewAlong) {
    ASSERT_TRUE(webEngineReady);
    WebViewPool pool;
    const int key = pool.getWebViewKey();
    QPointer<QWebEngineView> parked;
    {
        // The window lives in an inner block so that it is destroyed while the pool is still there
        // to be checked.
        QWidget window;
        new QVBoxLayout(&window);
        window.resize(400, 300);
        window.show();
        PooledPreview preview(pool, &window, key);
        ASSERT_TRUE(waitUntil([&] { return preview.ready(); }, 30000));
        parked = preview.widget->view();
        // Handing the view back while the window is open leaves it parked there, so the window's
        // end is what destroys it.
        delete preview.widget;
        ASSERT_EQ(pool.parkedView(), parked.data());
    }
    EXPECT_TRUE(parked.isNull());
    // The pool must forget a view that was destroyed under it, or the next preview would be given
    // a dangling pointer.
    EXPECT_EQ(pool.parkedView(), nullptr);
}

TEST(SharedQuodoWebViewPoolTest, PrewarmParksAViewOnlyAfterASessionThatShowedThePreview) {
    ASSERT_TRUE(webEngineReady);
    WebViewPool pool;
    QWidget window;
    new QVBoxLayout(&window);
    window.resize(400, 300);
    window.show();

    // No mark from the last session: nothing starts. The timer it would use runs on the
    // window, so one of the same length proves the turn came.
    QSettings().remove(QLatin1String(SharedQuodoWebView::kPreviewShownKey));
    SharedQuodoWebView::prewarmPoolIfPreviewWasShown(pool, &window,
                                                     SharedQuodoWebView::takePreviewShownMark());
    bool turnCame = false;
    QTimer::singleShot(SharedQuodoWebView::kPrewarmDelayMs, &window, [&] { turnCame = true; });
    ASSERT_TRUE(waitUntil([&] { return turnCame; }, 10000));
    EXPECT_EQ(pool.parkedView(), nullptr);

    QSettings().setValue(QLatin1String(SharedQuodoWebView::kPreviewShownKey), true);
    // Taking the mark also clears it, as the next check shows, so one shown preview allows one
    // prewarm.
    SharedQuodoWebView::prewarmPoolIfPreviewWasShown(pool, &window,
                                                     SharedQuodoWebView::takePreviewShownMark());
    EXPECT_FALSE(QSettings().value(QLatin1String(SharedQuodoWebView::kPreviewShownKey)).toBool())
        << "a session that does not show the preview again does not prewarm the next";
    ASSERT_TRUE(waitUntil([&] { return pool.parkedView() != nullptr; }, 30000));
    // Held as a QPointer because the pool may drop the view while the test waits, and the poll
    // below checks it before each use.
    QPointer<QWebEnginePage> warmed = static_cast<QWebEngineView*>(pool.parkedView())->page();
    // Its page runs the preview's scripts before any view showed it.
    auto running = std::make_shared<bool>(false);
    // Each poll asks the page again and returns the latest answer received, so a question put
    // before the scripts were ready does no harm.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (warmed)
                warmed->runJavaScript(QStringLiteral("typeof applyPreviewHtml === 'function'"), 0,
                                      [running](const QVariant& v) { *running = v.toBool(); });
            return *running;
        },
        30000));

    EXPECT_TRUE(waitUntil([&] { return !pool.parkedView()->isVisible(); }))
        << "out of the way once its page loaded";

    // Leaves a value in the page's window object. A reload would lose it, so reading it back later
    // shows that the document was kept.
    warmed->runJavaScript(QStringLiteral("window.__warm = 1;"), 0);

    // The next preview takes the warmed page, which keeps the preview's link rules.
    PooledPreview preview(pool, &window, *pool.webViewKey);
    ASSERT_TRUE(waitUntil([&] { return preview.ready(); }, 30000));
    EXPECT_EQ(preview.widget->view()->page(), warmed.data());
    EXPECT_EQ(pool.parkedView(), nullptr);
    // Its first page, the same shell, is not loaded again, and the kept document reaches the
    // new owner's handlers.
    preview.load(
        assemblePreviewShell(AppTheme::current().brightness, PreviewPagePieces::fromBundle()));
    // Reading 1 proves that this is still the warmed document, although load() saw a load stop for
    // it.
    EXPECT_EQ(preview.js("return window.__warm;").toInt(), 1);
    preview.js("window.quodoHostBridge.callHandler('ping', 3);");
    ASSERT_TRUE(waitUntil([&] { return preview.pings.size() == 1; }, 10000));
    EXPECT_EQ(preview.pings.front(), QVariantList{3});
    // A page other than the shell is really loaded, and a click in it must reach this preview's
    // openOutside, although the page was made before the preview existed.
    preview.load(assemblePreviewPage(kLinkPage, AppBrightness::Light, false,
                                     PreviewPagePieces::fromBundle()));
    preview.js("document.getElementById('web').click();");
    ASSERT_TRUE(waitUntil([&] { return preview.opened.size() == 1; }, 10000));
    EXPECT_NE(preview.widget->view()->page()->url().host(), "example.com");

    // Sets the mark again that was taken above, which completes the cycle: the next session would
    // find it and prewarm.
    SharedQuodoWebView::rememberPreviewShown(pool);
    EXPECT_TRUE(QSettings().value(QLatin1String(SharedQuodoWebView::kPreviewShownKey)).toBool());
}
