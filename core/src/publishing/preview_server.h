#pragma once

#include "publishing/site_renderer.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace corelib::publishing {

class PreviewLog;

// The site preview's web server: bound to 127.0.0.1 on a free port, serving only below a random
// 128-bit token ("http://127.0.0.1:<port>/<token>/"), and only to requests whose Host header is
// that address, so another page in a browser cannot reach it by guessing the port or by
// rebinding a name. Every answer says no-store and nosniff. One server per object.
//
// Any local process can connect, so no client can hold it: one thread waits on every socket at
// once (poll), a request's head must arrive whole within a deadline and within size limits, a
// request line without the token path is answered 403 and closed before its headers are read,
// and pages are rendered on threads of their own, so slow clients never keep a valid request
// waiting. stop() closes the listening socket and every connection at once and never waits for
// a page being rendered (its answer is dropped).
class PreviewServer {
public:
    // Answers one path below the token prefix ("/", "/notes/x.html"), already percent-decoded.
    // `base` is the token prefix, for the links in the page.
    using Handler = std::function<RenderedPage(const std::string& path, const std::string& base)>;

    struct Limits {
        // From the first byte a connection may send to the end of the request's head (and its
        // body, when it has one).
        std::chrono::milliseconds headDeadline{5000};
        // How long a kept-alive connection may wait before its next request starts.
        std::chrono::milliseconds keepAliveIdle{2000};
        // To send one answer.
        std::chrono::milliseconds writeDeadline{30000};
        size_t maxRequestLine = 8 * 1024;
        // The header lines together, and how many there may be.
        size_t maxHeaderBytes = 16 * 1024;
        size_t maxHeaders = 64;
        // Requests are GET and HEAD; a body is read and dropped only up to this size.
        size_t maxBody = 64 * 1024;
        // Past this, a new connection replaces the oldest one still sending its request.
        size_t maxConnections = 256;
        unsigned renderThreads = 4;
    };

    PreviewServer();
    explicit PreviewServer(Limits limits);
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    // Starts serving and answers the preview URL; a CallError when no port can be bound.
    std::string start(Handler handler, std::shared_ptr<PreviewLog> log);
    // Stops serving and frees the port; does nothing when not running.
    void stop();
    bool isRunning() const { return m_shared != nullptr; }
    const std::string& url() const { return m_url; }
    int port() const { return m_port; }

    struct Shared;

private:
    Limits m_limits;
    std::shared_ptr<Shared> m_shared;
    std::thread m_loop;
    std::string m_url;
    int m_port = 0;
};

} // namespace corelib::publishing
