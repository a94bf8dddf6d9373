#include "services/quodo_scheme_hosts.h"

#include "platform/state_container.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimer>

#include <optional>
#include <vector>

namespace {

// Creates missing parent folders first, because opening a file for writing does not. A failed
// ASSERT here returns only from this helper and the calling test goes on, though it is marked as
// failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class QuodoSchemeHostsTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents = testing_support::makeTempDir("documents");
        // Upload names have the form the assets host accepts: 12 hex digits, a dot and an image
        // extension.
        writeFile(documents + "/uploads/abcdef012345.png", "png-bytes");
        writeFile(documents + "/uploads/abcdef012345.svg", "<svg/>");
        writeFile(documents + "/user/fonts/A.TTC", "ttc-bytes");
        writeFile(documents + "/user/fonts/Sample Font.woff", "woff-bytes");
        writeFile(documents + "/cache/fonts/web-faces/F.woff2", "woff2-bytes");
        // Lies outside the uploads and font folders, so its text must not turn up in a response.
        writeFile(documents + "/secret.txt", "secret");
        // Links inside the font folders, to a file outside them.
        QFile::link(documents + "/secret.txt", documents + "/user/fonts/link.ttf");
        QFile::link(documents + "/secret.txt", documents + "/cache/fonts/web-faces/link.woff2");
        QuodoSchemeHosts::Dependencies deps;
        // These callbacks capture the fixture and read its members when called, so a test can
        // change windowWidth between requests without rebuilding the hosts.
        deps.documentsPath = [this] { return documents; };
        deps.windowLogicalWidth = [this] { return windowWidth; };
        // Stands in for the core: the upload of that name, whatever the width.
        deps.resolveImagePath = [this](QString assetUrl, QString docs,
                                       std::optional<int> width)
            -> QCoro::Task<std::optional<QString>> {
            // The request is recorded before the answer, so tests can check the width that was
            // asked for. The path "/abcdef012345.png" loses its slash through mid(1) and becomes
            // "<docs>/uploads/abcdef012345.png". Existence is not checked, so a well-formed but
            // unknown name still yields a path.
            requests.push_back({assetUrl, docs, width});
            co_return docs + "/uploads/" + QUrl(assetUrl).path().mid(1);
        };
        hosts = std::make_unique<QuodoSchemeHosts>(deps);
    }

    // Runs the coroutine to its end before returning, so callers can treat a request as a plain
    // call.
    std::optional<QuodoSchemeResponse> get(const QString& url) {
        return testing_support::runTask(hosts->handle(QUrl(url)));
    }

    // One call of the image lookup; an empty width means that no scaled size was requested.
    struct Request {
        QString assetUrl;
        QString documents;
        std::optional<int> width;
    };
    QString documents;
    std::optional<double> windowWidth = 1000;
    std::vector<Request> requests;
    // Declared last, so it is destroyed before the members that its callbacks refer to.
    std::unique_ptr<QuodoSchemeHosts> hosts;
};

TEST_F(QuodoSchemeHostsTest, DispatchAnswersWellFormedRequestsAndRefusesTheRest) {
    struct Case {
        const char* url;
        const char* type; // nullptr: no response
        const char* body; // the start of the body
    };
    // Refused paths come both raw and percent-encoded, since "..%2F" shows its separator only
    // after decoding. "ABCDEF012345.PNG" must reach the lower-case file, so asset names are
    // lower-cased before the lookup, while "A.TTC" keeps its case. "abcdef01234g" fails on a
    // letter that is not hex and "abcdef0123456" on its 13th digit. The two link names are well
    // formed and sit in the font folders, yet are refused because they lead outside.
    const Case cases[] = {
        // web-static: only files of its own bundle.
        {"quodo://web-static/quodo-preview.css", "text/css", "/* The note preview"},
        {"quodo://web-static/preview-init.js", "application/javascript", "// The preview"},
        {"quodo://web-static/katex/katex.min.css", "text/css", ""},
        {"quodo://web-static/missing.css", nullptr, nullptr},
        {"quodo://web-static/", nullptr, nullptr},
        {"quodo://web-static/../html-page-pieces/init.html", nullptr, nullptr},
        {"quodo://web-static/katex/../quodo-preview.css", nullptr, nullptr},
        {"quodo://web-static/%2e%2e/html-page-pieces/init.html", nullptr, nullptr},
        {"quodo://web-static/katex%2Fkatex.min.css", nullptr, nullptr},
        {"quodo://web-static//quodo-preview.css", nullptr, nullptr},
        {"quodo://web-static/quodo-preview.css?x=1", nullptr, nullptr},
        // assets: 12 hex digits, a dot and an image extension, in one segment.
        {"quodo://assets/abcdef012345.png", "image/png", "png-bytes"},
        {"quodo://assets/ABCDEF012345.PNG", "image/png", "png-bytes"},
        {"quodo://assets/abcdef012345.svg", "image/svg+xml", "<svg/>"},
        {"quodo://assets/a.png", nullptr, nullptr},
        {"quodo://assets/.png", nullptr, nullptr},
        {"quodo://assets/abcdef012345.", nullptr, nullptr},
        {"quodo://assets/abcdef012345.txt", nullptr, nullptr},
        {"quodo://assets/abcdef01234g.png", nullptr, nullptr},
        {"quodo://assets/abcdef0123456.png", nullptr, nullptr},
        {"quodo://assets/x/abcdef012345.png", nullptr, nullptr},
        {"quodo://assets/..%2Fsecret.txt", nullptr, nullptr},
        {"quodo://assets/%2e%2e%2fabcdef012345.png", nullptr, nullptr},
        {"quodo://assets/abcdef012345.png%00.txt", nullptr, nullptr},
        {"quodo://assets/fedcba543210.png", nullptr, nullptr}, // resolved, but no such file
        // fonts: a bare file name inside the font folder.
        {"quodo://user-fonts/A.TTC", "font/collection", "ttc-bytes"},
        {"quodo://user-fonts/Sample%20Font.woff", "font/woff", "woff-bytes"},
        {"quodo://web-font-faces/F.woff2", "font/woff2", "woff2-bytes"},
        {"quodo://user-fonts/missing.ttf", nullptr, nullptr},
        {"quodo://user-fonts/../../secret.txt", nullptr, nullptr},
        {"quodo://user-fonts/..%2F..%2Fsecret.txt", nullptr, nullptr},
        {"quodo://user-fonts/%2e%2e", nullptr, nullptr},
        {"quodo://user-fonts/%2Fetc%2Fpasswd", nullptr, nullptr},
        {"quodo://web-font-faces/..%5C..%5Csecret.txt", nullptr, nullptr},
        {"quodo://user-fonts/", nullptr, nullptr},
        {"quodo://user-fonts/link.ttf", nullptr, nullptr},
        {"quodo://web-font-faces/link.woff2", nullptr, nullptr},
        // other hosts and schemes.
        {"quodo://elsewhere/quodo-preview.css", nullptr, nullptr},
        {"https://web-static/quodo-preview.css", nullptr, nullptr},
        {"file:///etc/passwd", nullptr, nullptr},
        {"quodo://preview-page/unknown.html", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto response = get(QString::fromLatin1(c.url));
        if (!c.type) {
            EXPECT_FALSE(response.has_value());
            continue;
        }
        // Ends the whole test on failure, as the checks below read the response.
        ASSERT_TRUE(response.has_value());
        // Accepts "text/javascript" as well as "application/javascript", both of which are in use
        // for scripts.
        if (QByteArray(c.type) == "application/javascript")
            EXPECT_TRUE(response->contentType.endsWith("javascript")) << response->contentType.data();
        else
            EXPECT_EQ(response->contentType, QByteArray(c.type));
        // Only the start is compared, so bundled files can change further down without breaking
        // the table.
        EXPECT_TRUE(response->body.startsWith(c.body));
    }
}

TEST_F(QuodoSchemeHostsTest, ImageWidthComesFromTheQueryOrTheWindowAndStaysAThumbnailWidth) {
    struct Case {
        // The window value is what the width callback returns; the width is what the image lookup
        // must then be given.
        const char* url;
        std::optional<double> window;
        std::optional<int> width;
    };
    // Without a usable "w", 0.33 of the window width is raised to the next of 640, 1200 and 1600,
    // and 1600 is the ceiling: 2000 gives 660 and so 1200, 5000 gives 1650 and so 1600. A numeric
    // "w" replaces the window, so w=200 gives 640 even at 5000. "abc" is not a number and falls
    // back to the window, hence 1600. GIF and SVG images are looked up with no width, even when
    // "w" is present.
    const Case cases[] = {
        {"quodo://assets/abcdef012345.png", 1000, 640},          // 330 → 640
        {"quodo://assets/abcdef012345.png", 500, 640},           // narrow: not scaled
        {"quodo://assets/abcdef012345.png", 2000, 1200},         // 660
        {"quodo://assets/abcdef012345.png", 5000, 1600},         // 1650 is above all
        {"quodo://assets/abcdef012345.png", std::nullopt, 1200}, // no window
        {"quodo://assets/abcdef012345.png?w=200", 5000, 640},
        {"quodo://assets/abcdef012345.png?w=1200", 500, 1200},
        {"quodo://assets/abcdef012345.png?w=99999", 500, 1600},
        {"quodo://assets/abcdef012345.png?w=abc", 5000, 1600},
        {"quodo://assets/abcdef012345.png?w=-3", 500, 640},
        {"quodo://assets/abcdef012345.png?w=", 500, 640},
        {"quodo://assets/abcdef012345.gif?w=640", 500, std::nullopt},
        {"quodo://assets/abcdef012345.svg", 500, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        windowWidth = c.window;
        // Drops the previous case's lookup, so that the size check proves exactly one lookup for
        // this URL.
        requests.clear();
        get(QString::fromLatin1(c.url));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].width, c.width);
        EXPECT_EQ(requests[0].documents, documents);
        // The lookup receives the URL without its query; the width travels as a separate argument.
        EXPECT_EQ(requests[0].assetUrl,
                  QUrl(c.url).adjusted(QUrl::RemoveQuery).toString().toLower());
    }
}

// The page asks for images and fonts while the user works: their files are read by a worker,
// never by the interface thread that serves the requests.
TEST_F(QuodoSchemeHostsTest, FilesAreReadOffTheInterfaceThread) {
    // One image and one font, because the two take different routes to their file.
    for (const char* url : {"quodo://assets/abcdef012345.png", "quodo://user-fonts/A.TTC"}) {
        SCOPED_TRACE(url);
        // Keeps the workers occupied until release(), so a read handed to a worker cannot finish
        // before then.
        testing_support::HeldThreadPool pool;
        std::optional<QuodoSchemeResponse> response;
        bool finished = false;
        // Everything is passed as parameters, which are kept in the coroutine frame. The lambda
        // object itself is gone at the end of this statement while the coroutine is still
        // suspended, so captures would dangle.
        auto run = [](QuodoSchemeHosts* hosts, QUrl url, std::optional<QuodoSchemeResponse>* out,
                      bool* done) -> QCoro::Task<void> {
            *out = co_await hosts->handle(url);
            *done = true;
        }(hosts.get(), QUrl(QString::fromLatin1(url)), &response, &finished);
        bool ticked = false;
        QObject context;
        // A zero timer fires once the event loop turns. Its tick shows that the interface thread
        // is not blocked while the request waits.
        QTimer::singleShot(0, &context, [&] { ticked = true; });
        ASSERT_TRUE(testing_support::waitUntil([&] { return ticked; }));
        // A read on the interface thread would already have completed by now, without needing a
        // worker.
        EXPECT_FALSE(finished) << "read before a worker was free";
        pool.release();
        ASSERT_TRUE(testing_support::waitUntil([&] { return finished; }));
        ASSERT_TRUE(response.has_value());
        EXPECT_FALSE(response->body.isEmpty());
    }
}

TEST_F(QuodoSchemeHostsTest, WithoutTheCoreLookupImagesGetNoResponse) {
    // An empty function takes the lookup away. Images then get no response, while bundled files,
    // which do not need it, are still served.
    hosts->setImagePathResolver({});
    EXPECT_FALSE(get("quodo://assets/abcdef012345.png").has_value());
    EXPECT_TRUE(get("quodo://web-static/quodo-preview.css").has_value());
}

TEST_F(QuodoSchemeHostsTest, PublishedPagesAreServedUntilNewerOnesPushThemOut) {
    const QUrl first = hosts->publishPage("<p>first</p>");
    EXPECT_EQ(first.scheme(), "quodo");
    EXPECT_EQ(first.host(), "preview-page");
    // The returned URL goes back through the ordinary dispatch, just as a web view would request
    // it.
    const auto page = get(first.toString());
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->contentType, "text/html");
    EXPECT_EQ(page->body, "<p>first</p>");
    QUrl last;
    // Five pages have been published after this loop. The first must be gone and the newest still
    // there, which holds for any store that keeps between one and four pages; the exact limit is
    // not fixed here.
    for (int i = 0; i < 4; ++i)
        last = hosts->publishPage(QStringLiteral("<p>%1</p>").arg(i));
    EXPECT_NE(last, first);
    EXPECT_FALSE(get(first.toString()).has_value());
    EXPECT_TRUE(get(last.toString()).has_value());
}

TEST(QuodoSchemeHostsRules, FontTypesGoByTheNameEnding) {
    // Only the ending counts, whatever its case and whatever folder precedes it. An unknown ending
    // gets the general binary type instead of a refusal.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/F.woff2", "font/woff2"}, {"F.WOFF", "font/woff"},   {"F.otf", "font/otf"},
        {"A.TTC", "font/collection"}, {"f.ttf", "font/ttf"},     {"f.bin", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(QuodoSchemeHosts::fontMimeType(QString::fromLatin1(path)), QByteArray(type));
    }
}

// A request path names one file of the font folder, with or without its leading "/"; a name
// that holds a separator or ".." anywhere, decoded or not, names none.
TEST(QuodoSchemeHostsRules, FontRequestPathsNameABareFileOfTheFolder) {
    // The test creates nothing under this folder, so the results show that resolving judges the
    // name alone and does not ask whether the file exists.
    const QString documents = QStringLiteral("/docs");
    // "/x..y.ttf" is refused although its dots do not form a parent folder: the rule looks for
    // ".." anywhere in the name. "/x%5Cy.ttf" decodes to a backslash, which counts as a separator
    // too.
    const struct {
        const char* path;
        const char* file; // null: refused
    } cases[] = {
        {"/a.ttf", "/docs/user/fonts/a.ttf"},
        {"a.ttf", "/docs/user/fonts/a.ttf"},
        {"/Sample%20Font.woff", "/docs/user/fonts/Sample Font.woff"},
        {"/x..y.ttf", nullptr},
        {"/..", nullptr},
        {"/../x", nullptr},
        {"../x", nullptr},
        {"/..%2Fx.ttf", nullptr},
        {"/%2e%2e", nullptr},
        {"/sub/x.ttf", nullptr},
        {"/x%5Cy.ttf", nullptr},
        {"/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<QString> file =
            QuodoSchemeHosts::resolveUserFontFile(documents, QString::fromLatin1(c.path));
        // Both sides are optionals, so a refusal has to be an empty optional and not an empty
        // path.
        EXPECT_EQ(file, c.file ? std::optional<QString>(QString::fromUtf8(c.file)) : std::nullopt);
    }
    // Web font faces take the same kind of bare name but resolve into the cache folder.
    EXPECT_EQ(QuodoSchemeHosts::resolveWebFontFaceFile(documents, QStringLiteral("F.woff2")),
              QStringLiteral("/docs/cache/fonts/web-faces/F.woff2"));
}

} // namespace

namespace {

TEST(QuodoSchemeHostsCore, NoteImagesAreLookedUpByTheRealCore) {
    // The core must be running before the container is connected to it; the folder it returns is
    // the one the files go into.
    const QString documents = testing_support::startRealCore();
    ProviderContainer container;
    testing_support::useRealCore(container);
    // Builds a name of 64 hex digits, 12 plus 52 zeros. The URLs below carry just the first 12, so
    // the core has to find the file by that prefix.
    const QString digest = QStringLiteral("abcdef012345") + QString(52, QLatin1Char('0'));
    // The file lies two folders deep, named after the first two pairs of digits: "ab", then "cd".
    writeFile(documents + "/uploads/ab/cd/" + digest + ".png", "stored-png");
    QuodoSchemeHosts::Dependencies deps;
    deps.documentsPath = [documents] { return documents; };
    // The resolver is given a pointer to the container, which is declared before the hosts and so
    // outlives them. The window width callback stays unset, and the first case shows that images
    // are still served then.
    deps.resolveImagePath = QuodoSchemeHosts::coreImagePathResolver(&container);
    QuodoSchemeHosts hosts(deps);
    // "abcdef012346" differs from the stored prefix in its last digit, and the ".jpg" request has
    // the right digits but not the stored extension; neither finds a file. The upper-case name
    // with a width still reaches the stored bytes.
    const struct {
        const char* url;
        const char* body; // nullptr: no response
    } cases[] = {
        {"quodo://assets/abcdef012345.png", "stored-png"},
        {"quodo://assets/ABCDEF012345.PNG?w=640", "stored-png"},
        {"quodo://assets/abcdef012346.png", nullptr},
        {"quodo://assets/abcdef012345.jpg", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto response = testing_support::runTask(hosts.handle(QUrl(c.url)));
        ASSERT_EQ(response.has_value(), c.body != nullptr);
        if (c.body)
            EXPECT_EQ(response->body, QByteArray(c.body));
    }
}

} // namespace
