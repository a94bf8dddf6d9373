#include "publishing/preview_server.h"

#include "publishing/preview_log.h"
#include "publishing/publish_files.h"
#include "wire.h"

#include <httplib.h>

#include <chrono>

namespace corelib::publishing {

PreviewServer::PreviewServer() = default;

PreviewServer::~PreviewServer() {
    stop();
}

std::string PreviewServer::start(Handler handler, std::shared_ptr<PreviewLog> log) {
    stop();
    auto server = std::make_unique<httplib::Server>();
    const std::string token = randomHex(16);
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw CallError("the preview server cannot listen on 127.0.0.1");
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string prefix = "/" + token;
    server->set_keep_alive_timeout(2);
    server->set_pre_routing_handler([handler = std::move(handler), log, host, prefix](
                                        const httplib::Request& req, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        // Pages of other origins (or a name rebound to 127.0.0.1) send another Host.
        if (req.get_header_value("Host") != host) {
            res.status = 403;
            res.set_content("Forbidden", "text/plain; charset=utf-8");
            log->warn("403 " + req.method + " (foreign Host header)");
            return httplib::Server::HandlerResponse::Handled;
        }
        std::string path;
        if (req.path == prefix)
            path = "/";
        else if (req.path.compare(0, prefix.size() + 1, prefix + "/") == 0)
            path = req.path.substr(prefix.size());
        else {
            res.status = 403;
            res.set_content("Forbidden", "text/plain; charset=utf-8");
            log->warn("403 " + req.method + " (no preview token)");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            res.status = 405;
            res.set_content("Method not allowed", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        try {
            RenderedPage page = handler(path, prefix);
            res.status = page.status;
            if (page.file) {
                std::optional<std::string> bytes = readFileBytes(*page.file);
                if (!bytes) {
                    res.status = 404;
                    res.set_content("Not found", "text/plain; charset=utf-8");
                } else {
                    res.set_content(std::move(*bytes), page.contentType.c_str());
                }
            } else {
                res.set_content(std::move(page.body), page.contentType.c_str());
            }
        } catch (const std::exception& e) {
            res.status = 500;
            res.set_content(std::string("The page cannot be built: ") + e.what(),
                            "text/plain; charset=utf-8");
            log->error("500 GET " + path + ": " + e.what());
            return httplib::Server::HandlerResponse::Handled;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
        const std::string line =
            std::to_string(res.status) + " GET " + path + " " + std::to_string(ms) + " ms";
        if (res.status >= 400)
            log->warn(line);
        else
            log->info(line);
        return httplib::Server::HandlerResponse::Handled;
    });
    httplib::Server* raw = server.get();
    m_thread = std::thread([raw] { raw->listen_after_bind(); });
    // stop() only reaches a server whose loop has begun.
    for (int i = 0; i < 2000 && !raw->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_server = std::move(server);
    m_port = port;
    m_url = "http://" + host + prefix + "/";
    log->info("preview server listening on http://" + host + "/ (token prefix)");
    return m_url;
}

void PreviewServer::stop() {
    if (!m_server)
        return;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
    m_url.clear();
    m_port = 0;
}

} // namespace corelib::publishing
