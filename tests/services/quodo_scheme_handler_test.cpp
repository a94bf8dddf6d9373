/*
 * Checks which page origins may read the quodo scheme and that the web engine stays down until a
 * profile is asked for. The origin rule is first called directly, then tried with real pages
 * loaded in the shared and browser profiles. The web engine environment is shared by the whole
 * process, so the start-up test only means something before anything else has started the engine.
 * Pages are answered by a host callback that counts its calls in a static counter, which shows
 * whether a request got through.
 */
#include "services/quodo_scheme_handler.h"

#include "platform/deferred_gl_share_context.h"
#include "services/quodo_web_view_environment.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>

#include <memory>

namespace {

using testing_support::waitUntil;

// As main() does before the application object; the scheme itself is registered with the
// web engine's first profile.
const bool schemeRegistered = [] {
    // This lambda runs during static initialisation, so both calls happen before an application
    // object created in main(). The variable has to be in the environment before the engine
    // launches its helper processes, which read it as they start.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QuodoWebViewEnvironment::prepareBeforeApplication();
    return true;
}();

TEST(QuodoSchemeHandlerTest, OnlyTheApplicationAndItsOwnPagesAreServed) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"quodo://web-static", true},
        {"QUODO://assets", true},
        {"https://evil.example", false},
        {"http://localhost:1234", false},
        {"file:///etc", false},
        {"null", false},
    };
    for (const auto& [initiator, allowed] : cases) {
        SCOPED_TRACE(initiator);
        EXPECT_EQ(QuodoSchemeHandler::isAllowedInitiator(QUrl(QString::fromLatin1(initiator))),
                  allowed);
    }
}

// Processes whose parent is this test program: the web engine's helpers once it runs.
int childProcessCount() {
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    int count = 0;
    QDirIterator proc(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (proc.hasNext()) {
        // Entries of /proc that are not processes have no readable stat file, and a process may
        // exit between the listing and the open. Both fail to open and are passed over.
        QFile stat(proc.next() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name stands in parentheses and may itself hold spaces or ")", so splitting
        // starts after the last ")". For "42 (a b) S 7 1" the rest is "S 7 1": field 0 is the
        // state and field 1 the parent's process id, 7.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            ++count;
    }
    return count;
}

// Runs first in this program: the start-up step must leave the web engine, its helper
// processes and the OpenGL context for the first web view.
TEST(QuodoWebViewEnvironmentTest, StartUpStepStartsNoWebEngineUntilTheProfileIsNeeded) {
    ASSERT_TRUE(schemeRegistered);
    // Once the engine runs in this process, the "not started" expectations below cannot hold, so
    // the test is skipped rather than failed.
    if (QuodoWebViewEnvironment::started())
        GTEST_SKIP() << "an earlier test in this process started the web engine";
    const int childrenBefore = childProcessCount();
    testing_support::runTask(QuodoWebViewEnvironment::prepare());
    EXPECT_TRUE(QFileInfo(QuodoWebViewEnvironment::userDataPath()).isDir());
    EXPECT_FALSE(QuodoWebViewEnvironment::started());
    EXPECT_TRUE(glShareContextDeferred());
    ASSERT_NE(QOpenGLContext::globalShareContext(), nullptr);
    // The share context object already exists but has no native context behind it, which is what
    // isValid() reports.
    EXPECT_FALSE(QOpenGLContext::globalShareContext()->isValid());
    // Gives work queued by the start-up step a chance to run, so that a helper launched from the
    // event loop would show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(childProcessCount(), childrenBefore);

    // Asking for the shared profile is the trigger: started() is false just before this call and
    // true after it.
    QWebEngineProfile* profile = QuodoWebViewEnvironment::sharedEnvironment();
    ASSERT_NE(profile, nullptr);
    EXPECT_TRUE(QuodoWebViewEnvironment::started());
    // The OpenGL context comes with the engine, unless web views draw in software (no GPU).
    EXPECT_EQ(glShareContextDeferred(), QuodoWebViewEnvironment::softwareRendering());
    QWebEnginePage page(profile);
    page.setHtml(QStringLiteral("<p>x</p>"));
    // Helpers appear some time after the page is given its content, so the count is polled instead
    // of compared once.
    EXPECT_TRUE(waitUntil([&] { return childProcessCount() > childrenBefore; }, 20000));
}

// Has real pages request the scheme. The host is registered once for the suite and its counter
// outlives each test, so a test that reads the counter sets it to zero first.
class QuodoWebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(schemeRegistered);
        // Initialisation has to finish before the handler is fetched and given its host.
        testing_support::runTask(QuodoWebViewEnvironment::ensureInitialized());
        QuodoWebViewEnvironment::schemeHandler()->registerHost("web-static",
                                                               [](QWebEngineUrlRequestJob* job) {
                                                                   ++served;
                                                                   // The reply is read from the device after this
                                                                   // callback returns, so the buffer cannot be a local.
                                                                   // As a child of the job it is deleted along with it.
                                                                   auto* body = new QBuffer(job);
                                                                   body->setData("served");
                                                                   job->reply("text/plain", body);
                                                               });
    }

    // Loads a page with `baseUrl` as its origin and reads quodo://web-static/probe.txt from it.
    QString fetchFrom(const QString& baseUrl, QWebEngineProfile* profile) {
        QWebEnginePage page(profile);
        bool loaded = false;
        // The success flag is ignored, since the script's answer decides the outcome.
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        // The base URL gives the page its origin, which the engine reports as the initiator of the
        // request made below.
        page.setHtml(QStringLiteral("<html><body>probe</body></html>"), QUrl(baseUrl));
        if (!waitUntil([&] { return loaded; }, 20000))
            return QStringLiteral("<page did not load>");
        // The request is synchronous (third argument false), so the value of the function is
        // already the final answer: "200:served" for a served file, "error" when the request
        // throws.
        const QString script = QStringLiteral(
            "(function() { var r = new XMLHttpRequest();"
            " try { r.open('GET', 'quodo://web-static/probe.txt', false); r.send();"
            " return r.status + ':' + r.responseText; } catch (e) { return 'error'; } })()");
        QString result;
        bool done = false;
        page.runJavaScript(script, [&](const QVariant& value) {
            result = value.toString();
            done = true;
        });
        if (!waitUntil([&] { return done; }, 20000))
            return QStringLiteral("<script did not answer>");
        return result;
    }

    static inline int served = 0;
};

TEST_F(QuodoWebViewTest, SharedProfileLivesInTheWebView2Folder) {
    QWebEngineProfile* profile = QuodoWebViewEnvironment::sharedEnvironment();
    ASSERT_NE(profile, nullptr);
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_EQ(QFileInfo(profile->persistentStoragePath()).fileName(), "WebView2");
    EXPECT_TRUE(QFileInfo(QuodoWebViewEnvironment::userDataPath()).isDir());
    // The two profiles must be distinct, as the scheme is served to pages of one and not of the
    // other.
    EXPECT_NE(QuodoWebViewEnvironment::browserProfile(), profile);
    // Initialising again keeps the same environment.
    testing_support::runTask(QuodoWebViewEnvironment::ensureInitialized());
    EXPECT_EQ(QuodoWebViewEnvironment::sharedEnvironment(), profile);
}

TEST_F(QuodoWebViewTest, ApplicationPageReadsTheScheme) {
    served = 0;
    EXPECT_EQ(
        fetchFrom("quodo://web-static/index.html", QuodoWebViewEnvironment::sharedEnvironment()),
        "200:served");
    // A count of one shows that the text came from the registered host and was asked for once.
    EXPECT_EQ(served, 1);
}

TEST_F(QuodoWebViewTest, ForeignPageIsRefused) {
    served = 0;
    // The refusal count runs on across tests, so the check is on its growth by one.
    const int refusedBefore = QuodoWebViewEnvironment::schemeHandler()->refusedCount();
    const QString result =
        fetchFrom("https://evil.example/", QuodoWebViewEnvironment::sharedEnvironment());
    EXPECT_NE(result, "200:served");
    // The host callback was not reached, so the refusal came before dispatch to the host.
    EXPECT_EQ(served, 0);
    EXPECT_EQ(QuodoWebViewEnvironment::schemeHandler()->refusedCount(), refusedBefore + 1);
}

TEST_F(QuodoWebViewTest, BrowserProfileDoesNotServeTheScheme) {
    served = 0;
    const QString result =
        fetchFrom("https://example.com/", QuodoWebViewEnvironment::browserProfile());
    EXPECT_NE(result, "200:served");
    // Unlike the refused page above, this test checks no refusal count, only that the host was not
    // called.
    EXPECT_EQ(served, 0);
}

} // namespace
