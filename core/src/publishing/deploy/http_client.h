#pragma once

#include "publishing/deploy/redactor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corelib::publishing {

// The transfer limits of the deploy clients (tests make them small).
struct HttpSettings {
    long connectTimeoutSeconds = 20;
    // A transfer slower than this for that long is given up.
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedSeconds = 60;
    // Every request ends within this, however the peer paces it...
    long requestTimeoutSeconds = 60;
    // ...plus the time its body takes at this rate (an upload of the built site).
    long uploadBytesPerSecond = 32 * 1024;
};

struct HttpRequest {
    static constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;

    std::string method = "GET";
    std::string url;
    // "Name: value" lines.
    std::vector<std::string> headers;
    // Sent as it is; must live until send() returns.
    std::string_view body;
    // The most of the answer taken; one byte more fails the request.
    size_t maxAnswerBytes = kMaxAnswerBytes;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    bool ok() const { return status >= 200 && status < 300; }
};

// HTTPS requests on libcurl for the deploy clients, one at a time, on the calling thread.
// Certificates and host names are always verified; plain http is refused except to 127.0.0.1
// (the fake peers of tests); redirects are not followed. Every request and answer line goes to
// the trace through the redactor, so no secret reaches a log. A transport failure, an answer
// over the request's cap (16 MiB unless it says less), a request over its deadline or a stop
// request is a CallError.
class HttpClient {
public:
    using Trace = std::function<void(const std::string& line)>;
    using Progress = std::function<void(uint64_t sent, uint64_t total)>;

    HttpClient(HttpSettings settings, const std::atomic<bool>* stop, Redactor redactor,
               Trace trace = {});

    HttpResponse send(const HttpRequest& request, const Progress& progress = {});
    // How long `request` may take as a whole: the request deadline and its body's time.
    long deadlineSeconds(const HttpRequest& request) const;
    // Waits, or less when the run is asked to stop (a CallError then).
    void pause(std::chrono::milliseconds duration);
    void throwIfStopped() const;

    const Redactor& redactor() const { return m_redactor; }
    // A secret learnt during the run (a temporary upload key): hidden from then on.
    void addSecret(std::string_view secret) { m_redactor.addSecret(secret); }
    void trace(const std::string& line) const;

    // A CallError unless `url` is https, or http to 127.0.0.1.
    static void checkUrl(const std::string& url);
    // http(s)://127.0.0.1[:port][/...]: nothing else, so no user part or longer host name passes.
    static bool isLoopbackUrl(const std::string& url);
    // The host (and port) of an address.
    static std::string hostOf(const std::string& url);
    // "a%2Fb": a path segment taken from outside, so it cannot change the path.
    static std::string pathSegment(std::string_view text);

private:
    HttpSettings m_settings;
    const std::atomic<bool>* m_stop;
    Redactor m_redactor;
    Trace m_trace;
};

} // namespace corelib::publishing
