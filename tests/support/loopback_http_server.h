#pragma once

#include <httplib.h>

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// An HTTP peer on 127.0.0.1 at a random port, run on its own thread, that records every
// request. Routes are exact paths; an unknown path answers 404.
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string body;
        httplib::Headers headers;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LoopbackHttpServer() {
        auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
            Handler handler;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back({request.method, request.path, request.body, request.headers});
                const auto it = m_routes.find(request.method + " " + request.path);
                if (it != m_routes.end())
                    handler = it->second;
            }
            if (handler)
                handler(request, response);
            else
                response.status = 404;
        };
        m_server.Get(".*", dispatch);
        m_server.Post(".*", dispatch);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the accept loop runs would leave it running for ever.
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~LoopbackHttpServer() {
        m_stopping = true;
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void on(const std::string& method, const std::string& path, Handler handler) {
        std::lock_guard lock(m_mutex);
        m_routes[method + " " + path] = std::move(handler);
    }
    // Answers `path` with `status` and `body`.
    void serve(const std::string& method, const std::string& path, int status, std::string body,
               std::string contentType = "application/json") {
        on(method, path, [status, body, contentType](const httplib::Request&,
                                                     httplib::Response& response) {
            response.status = status;
            response.set_content(body, contentType.c_str());
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    int port() const { return m_port; }
    bool isStopping() const { return m_stopping; }

    std::vector<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    int count(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const Request& r : m_requests)
            n += r.path == path ? 1 : 0;
        return n;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::map<std::string, Handler> m_routes;
};

} // namespace testing_support
