#pragma once

// Clients of a local web server on plain sockets, for what a well-behaved HTTP client never
// does: requests sent byte by byte or never finished, heads past any limit, connections opened
// and left silent. Every wait is bounded, so a server that holds them fails a test instead of
// hanging it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace slow_http {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A connected socket to 127.0.0.1:port, or -1.
inline int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

struct Received {
    std::string bytes;
    // The server closed (or reset) the connection within the wait.
    bool closed = false;

    // The status of the first answer; 0 when none came.
    int status() const {
        if (bytes.rfind("HTTP/1.", 0) != 0 || bytes.size() < 12)
            return 0;
        return std::atoi(bytes.substr(9, 3).c_str());
    }
};

// Reads what comes until the server closes or `wait` passes, or, with `until`, until the bytes
// hold that text.
inline Received receive(int fd, std::chrono::milliseconds wait, const std::string& until = {}) {
    Received out;
    const auto end = Clock::now() + wait;
    char buffer[16384];
    while (Clock::now() < end) {
        if (!until.empty() && out.bytes.find(until) != std::string::npos)
            return out;
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (::poll(&p, 1, int(std::max<long long>(left.count(), 0))) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            out.closed = true;
            return out;
        }
        out.bytes.append(buffer, size_t(n));
    }
    return out;
}

// Connects, sends `bytes` and reads the answer until the server closes or `wait` passes.
inline Received exchange(int port, const std::string& bytes, std::chrono::milliseconds wait) {
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    sendAll(fd, bytes);
    Received out = receive(fd, wait);
    ::close(fd);
    return out;
}

// `count` connections that start a request and never finish it: a third stay silent, a third
// send a partial head at once, a third send their head one byte every 200 ms for at most
// `trickleFor`.
class SlowClients {
public:
    SlowClients(int port, int count, std::string head, std::chrono::milliseconds trickleFor = 10s)
        : m_head(std::move(head)) {
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(port);
            if (fd < 0)
                continue;
            if (i % 3 == 1)
                sendAll(fd, m_head);
            (i % 3 == 2 ? m_trickling : m_fds).push_back(fd);
        }
        m_thread = std::thread([this, trickleFor] {
            const auto end = Clock::now() + trickleFor;
            for (size_t at = 0; !m_stop.load() && Clock::now() < end; ++at) {
                for (int fd : m_trickling)
                    ::send(fd, &m_head[at % m_head.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(200ms);
            }
        });
    }
    ~SlowClients() {
        m_stop.store(true);
        m_thread.join();
        for (int fd : all())
            ::close(fd);
    }

    size_t opened() const { return m_fds.size() + m_trickling.size(); }

    // Whether the server closed every one of them within `wait`.
    bool allClosedWithin(std::chrono::milliseconds wait) const {
        const auto end = Clock::now() + wait;
        for (int fd : all()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (!receive(fd, std::max(left, 0ms)).closed)
                return false;
        }
        return true;
    }

private:
    std::vector<int> all() const {
        std::vector<int> fds = m_fds;
        fds.insert(fds.end(), m_trickling.begin(), m_trickling.end());
        return fds;
    }

    std::string m_head;
    std::vector<int> m_fds;
    std::vector<int> m_trickling;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace slow_http
