// The preview's web server against clients that break the rules: requests past its limits, heads
// that never end, and a stop while a page is still being rendered.
#include "publishing/preview_log.h"
#include "publishing/preview_server.h"
#include "slow_http_clients.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

#include <unistd.h>

namespace fs = std::filesystem;
using corelib::publishing::PreviewLog;
using corelib::publishing::PreviewServer;
using corelib::publishing::RenderedPage;
using namespace std::chrono;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

// Tests call start(), which learns port, token prefix and Host line from the address the server
// reports, and then write raw HTTP text to the socket, so that a request can break rules which an
// HTTP client library would keep.
class PreviewServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        // The process id keeps test programs running side by side apart, and the serial keeps the
        // tests of one program apart: the first gets a name ending in "-0", the next "-1".
        dir = fs::temp_directory_path() / ("tulm-preview-server-" + std::to_string(::getpid()) +
                                           "-" + std::to_string(serial++));
        fs::remove_all(dir);
        fs::create_directories(dir);
        log = std::make_shared<PreviewLog>(dir / "preview.log");
    }
    void TearDown() override {
        // The server ends before its folder goes, so that it is not serving while the log's folder
        // is removed.
        server.reset();
        fs::remove_all(dir);
    }

    // Starts a server answering every path with "page <path>".
    void start(PreviewServer::Limits limits, PreviewServer::Handler handler = {}) {
        // An empty std::function converts to false, so a test that passes no handler gets this
        // one.
        if (!handler)
            handler = [](const std::string& path, const std::string&) {
                RenderedPage page;
                page.body = "page " + path;
                return page;
            };
        server = std::make_unique<PreviewServer>(limits);
        const std::string url = server->start(std::move(handler), log);
        std::smatch m;
        // The whole address must match. Group 1 is the port; group 2 is the token of 32 hex digits
        // with its leading slash but without the closing one, which is why requests are built as
        // prefix + "/".
        ASSERT_TRUE(
            std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/[0-9a-f]{32})/)")));
        port = std::stoi(m[1]);
        prefix = m[2];
        host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    }

    // A log file that is missing or cannot be opened reads as an empty string, so the checks for
    // its lines then fail.
    std::string logText() const {
        std::ifstream in(dir / "preview.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    fs::path dir;
    std::shared_ptr<PreviewLog> log;
    std::unique_ptr<PreviewServer> server;
    int port = 0;
    std::string prefix;
    std::string host;
};

TEST_F(PreviewServerTest, RequestsOutsideItsLimitsAreAnsweredAndClosed) {
    PreviewServer::Limits limits;
    // Short, so that the cases whose head never ends are over well within the three seconds the
    // loop allows.
    limits.headDeadline = 300ms;
    limits.maxRequestLine = 1024;
    limits.maxHeaderBytes = 2048;
    limits.maxHeaders = 16;
    limits.maxBody = 1024;
    start(limits);

    // Forty headers against a limit of 16. They come to 390 bytes (ten of 9 bytes, thirty of 10),
    // far below the 2048 of maxHeaderBytes, so it is the count that is exceeded and not the size.
    std::string manyHeaders;
    for (int i = 0; i < 40; ++i)
        manyHeaders += "X-H" + std::to_string(i) + ": 1\r\n";
    const std::string get = "GET " + prefix + "/ HTTP/1.1\r\n";
    const struct {
        const char* name;
        std::string request;
        int status; // 0: closed without an answer
    } cases[] = {
        // Refused as soon as the request line is whole: the head need never come.
        {"no token in the request line", "GET / HTTP/1.1\r\n", 403},
        {"another token", "GET /" + std::string(32, 'a') + "/ HTTP/1.1\r\n", 403},
        {"the token as a query", "GET /?t=" + prefix.substr(1) + " HTTP/1.1\r\n", 403},
        {"a request line past its limit", "GET " + prefix + "/" + std::string(2000, 'a'), 414},
        {"not HTTP", "HELLO\r\n", 400},
        {"HTTP/2's preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 400},
        {"headers past their count", get + host + manyHeaders, 431},
        {"headers past their size", get + host + "X-Big: " + std::string(4000, 'b'), 431},
        {"a body past its limit", get + host + "Content-Length: 100000\r\n\r\n", 413},
        {"a body in chunks", get + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"another method", "POST " + prefix + "/ HTTP/1.1\r\n" + host + "\r\n", 405},
        {"a foreign Host", get + "Host: evil.example\r\n\r\n", 403},
        {"two Host headers", get + host + "Host: evil.example\r\n\r\n", 400},
        {"a head that never ends", get + host + "X-Slow: 1\r\n", 408},
        {"nothing at all", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto asked = steady_clock::now();
        const slow_http::Received answer = slow_http::exchange(port, c.request, 5s);
        EXPECT_TRUE(answer.closed) << "the connection stays open";
        // Below the five seconds exchange() is given, so an end that came only from the client's
        // own patience would fail here.
        EXPECT_LT(steady_clock::now() - asked, 3s);
        EXPECT_EQ(answer.status(), c.status) << answer.bytes.substr(0, 200);
    }
    // The server is still there for a request within the rules.
    const slow_http::Received page = slow_http::exchange(
        port, get + host + "Content-Length: 5\r\nConnection: close\r\n\r\nhello", 5s);
    // A GET may carry a body: five bytes are within maxBody, and the page comes as usual.
    EXPECT_EQ(page.status(), 200);
    EXPECT_THAT(page.bytes, HasSubstr("page /"));
    // Both refusals are a 403 to the client; only the reason in the log tells a missing token from
    // a foreign Host.
    const std::string text = logText();
    EXPECT_THAT(text, HasSubstr("WARN 403 GET (no preview token)"));
    EXPECT_THAT(text, HasSubstr("WARN 403 GET (foreign Host header)"));
    EXPECT_THAT(text, HasSubstr("WARN 408"));
}

TEST_F(PreviewServerTest, OneConnectionCarriesRequestsOneAfterAnother) {
    // The handler runs on the server's side while the test waits here, so the list is shared
    // between threads and guarded by the mutex.
    std::vector<std::string> paths;
    std::mutex mutex;
    start({}, [&](const std::string& path, const std::string& base) {
        std::lock_guard lock(mutex);
        paths.push_back(path);
        RenderedPage page;
        page.body = "page " + path + " below " + base;
        return page;
    });
    const int fd = slow_http::connectTo(port);
    ASSERT_GE(fd, 0);
    // Sent in one go: the answers come in order, HEAD's without a body.
    ASSERT_TRUE(slow_http::sendAll(fd, "GET " + prefix + "/notes/a%20b.html?x=1 HTTP/1.1\r\n" +
                                           host + "\r\n" + "HEAD " + prefix + "/ HTTP/1.1\r\n" +
                                           host + "\r\n" + "GET " + prefix + " HTTP/1.1\r\n" +
                                           host + "Connection: close\r\n\r\n"));
    // The third request asks for "Connection: close", so the server ends the connection after its
    // answer and receive() need not wait out its five seconds.
    const slow_http::Received answers = slow_http::receive(fd, 5s);
    ::close(fd);
    EXPECT_TRUE(answers.closed);
    // The handler sees the path decoded and without token or query: "/notes/a%20b.html?x=1"
    // arrives as "/notes/a b.html". The page is 60 bytes long, 27 of text and 33 of prefix.
    const std::string first = "page /notes/a b.html below " + prefix;
    EXPECT_THAT(answers.bytes, HasSubstr("Content-Length: " + std::to_string(first.size()) +
                                         "\r\nCache-Control: no-store\r\n"));
    EXPECT_THAT(answers.bytes, HasSubstr("\r\n\r\n" + first + "HTTP/1.1 200 OK\r\n"));
    // HEAD: the length of the page it would send, then straight the next answer.
    const std::string second = "page / below " + prefix;
    EXPECT_THAT(answers.bytes, HasSubstr("Content-Length: " + std::to_string(second.size()) +
                                         "\r\nCache-Control: no-store\r\nX-Content-Type-Options: "
                                         "nosniff\r\nReferrer-Policy: no-referrer\r\n"
                                         "Connection: keep-alive\r\n\r\nHTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(answers.bytes, HasSubstr("Connection: close\r\n\r\n" + second));
    std::lock_guard lock(mutex);
    // HEAD runs the handler too, and the bare prefix without a closing slash also means "/", hence
    // "/" twice.
    EXPECT_EQ(paths, (std::vector<std::string>{"/notes/a b.html", "/", "/"}));
}

TEST_F(PreviewServerTest, StopDoesNotWaitForAPageBeingRendered) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
        bool left = false;
    };
    // Shared with the handler, which holds its own reference by value: it goes on using the gate
    // after the server object is gone.
    auto gate = std::make_shared<Gate>();
    start({}, [gate](const std::string& path, const std::string&) {
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        // Waiting gives up the mutex, so the test can take it to see `entered` and later to set
        // `open`.
        gate->changed.wait(lock, [&] { return gate->open; });
        gate->left = true;
        gate->changed.notify_all();
        RenderedPage page;
        page.body = "late " + path;
        return page;
    });
    const int fd = slow_http::connectTo(port);
    ASSERT_GE(fd, 0);
    slow_http::sendAll(fd, "GET " + prefix + "/ HTTP/1.1\r\n" + host + "\r\n");
    {
        std::unique_lock lock(gate->mutex);
        // Stopping any earlier could come before the handler was called, and the test would then
        // show nothing about a page in progress.
        ASSERT_TRUE(gate->changed.wait_for(lock, 5s, [&] { return gate->entered; }));
    }
    const auto started = steady_clock::now();
    server.reset(); // stops, and the server object is gone while the page is still rendered
    // `open` is still false, so the handler cannot have returned: a stop that waited for it would
    // never get here.
    EXPECT_LT(steady_clock::now() - started, 2s);
    const slow_http::Received answer = slow_http::receive(fd, 2s);
    ::close(fd);
    EXPECT_TRUE(answer.closed);
    // The client sees its connection closed without any status line.
    EXPECT_EQ(answer.status(), 0);

    std::unique_lock lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
    // The page is finished and its answer dropped, with nothing left to reach.
    EXPECT_TRUE(gate->changed.wait_for(lock, 5s, [&] { return gate->left; }));
}

} // namespace
