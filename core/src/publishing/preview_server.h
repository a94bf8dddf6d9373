#pragma once

#include "publishing/site_renderer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace corelib::publishing {

class PreviewLog;

// The site preview's web server: bound to 127.0.0.1 on a free port, serving only below a random
// 128-bit token ("http://127.0.0.1:<port>/<token>/"), and only to requests whose Host header is
// that address, so another page in a browser cannot reach it by guessing the port or by
// rebinding a name. Every answer says no-store and nosniff. One server per object.
class PreviewServer {
public:
    // Answers one path below the token prefix ("/", "/notes/x.html"), already percent-decoded.
    // `base` is the token prefix, for the links in the page.
    using Handler = std::function<RenderedPage(const std::string& path, const std::string& base)>;

    PreviewServer();
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    // Starts serving and answers the preview URL; a CallError when no port can be bound.
    std::string start(Handler handler, std::shared_ptr<PreviewLog> log);
    // Stops serving and frees the port; does nothing when not running.
    void stop();
    bool isRunning() const { return m_server != nullptr; }
    const std::string& url() const { return m_url; }
    int port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::string m_url;
    int m_port = 0;
};

} // namespace corelib::publishing
