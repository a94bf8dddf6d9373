#pragma once

// Answers of a hostile peer for the loopback servers: a body that never ends, one that trickles,
// a redirect to another host. Each provider stops when the client goes away, when `stopping`
// turns true (the server's end) or after 30 s, so no test waits on a peer for long.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace testing_support::hostile {

using Stopping = std::function<bool()>;

inline bool within30s(std::chrono::steady_clock::time_point start, const Stopping& stopping) {
    return !(stopping && stopping()) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30);
}

// 64 KiB chunks as fast as the client reads them, without a declared length. `sent`, when
// given, counts the bytes the client took (what a client that keeps reading would hold).
inline void endlessBody(httplib::Response& response, Stopping stopping = {},
                        std::shared_ptr<std::atomic<size_t>> sent = {}) {
    response.set_chunked_content_provider("application/octet-stream",
                                          [stopping, sent](size_t, httplib::DataSink& sink) {
                                              static const std::string chunk(64 * 1024, 'x');
                                              const auto start = std::chrono::steady_clock::now();
                                              while (within30s(start, stopping)) {
                                                  if (!sink.write(chunk.data(), chunk.size()))
                                                      return false;
                                                  if (sent)
                                                      *sent += chunk.size();
                                              }
                                              return false;
                                          });
}

// One byte every `intervalMs`, never silent for long, never done.
inline void tricklingBody(httplib::Response& response, int intervalMs, Stopping stopping = {}) {
    response.set_chunked_content_provider(
        "application/octet-stream", [intervalMs, stopping](size_t, httplib::DataSink& sink) {
            const auto start = std::chrono::steady_clock::now();
            while (within30s(start, stopping)) {
                if (!sink.write("x", 1))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            }
            return false;
        });
}

// Headers, then nothing at all.
inline void silentBody(httplib::Response& response, Stopping stopping = {}) {
    response.set_chunked_content_provider("application/octet-stream",
                                          [stopping](size_t, httplib::DataSink&) {
                                              const auto start = std::chrono::steady_clock::now();
                                              while (within30s(start, stopping))
                                                  std::this_thread::sleep_for(
                                                      std::chrono::milliseconds(20));
                                              return false;
                                          });
}

inline void redirectTo(httplib::Response& response, const std::string& url, int status = 302) {
    response.status = status;
    response.set_header("Location", url);
    response.set_content("moved", "text/plain");
}

} // namespace testing_support::hostile
