/*
 * Serves preview pages over HTTP on the loopback address to clients that know a random path
 * prefix. One loop thread owns the sockets and runs a poll()-driven state machine per connection;
 * detached render threads call the page handler. They meet in a shared state: the loop queues a
 * job, a render thread puts the finished bytes into the done list and writes to a pipe that wakes
 * the loop, which sends them. Jobs carry a connection id, so an answer for a client that has left
 * is dropped. stop() waits for the loop but not for a running render.
 */
#include "publishing/preview_server.h"

#include "publishing/preview_log.h"
#include "publishing/publish_files.h"
#include "wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace corelib::publishing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kText = "text/plain; charset=utf-8";
// After an answer that ends the connection, what the client still sends is read and dropped
// this long, so closing with unread data does not reset the connection before it reads the answer.
constexpr milliseconds kLinger{500};

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    default:
        return status < 400 ? "OK" : "Error";
    }
}

// `withBody` is false for HEAD: Content-Length still gives the length of the full body, but the
// bytes are left out.
std::string answerBytes(int status, const std::string& contentType, const std::string& body,
                        bool keepAlive, bool withBody) {
    std::string out;
    out.reserve(256 + (withBody ? body.size() : 0));
    out += "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "Referrer-Policy: no-referrer\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (withBody)
        out += body;
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX sequences decoded; a '%' that starts none is kept as it is.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the '%'. Decoded output is not looked at again, so "%2541"
        // becomes "%41" and not "A", and "100%" stays as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// strchr() also finds the terminating zero of its list, so this is true for a zero byte; isToken()
// excludes that case before calling.
bool isTokenChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c != '\0' && isTokenChar(static_cast<unsigned char>(c));
    });
}

// Returns a view into the argument, whose characters must outlive it. Removing a '\r' at the end
// lets lines ending in "\r\n" and in "\n" be handled alike.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The sizes are compared first because std::equal() here reads as many characters from b as a has.
// The casts keep tolower() away from negative values, for which it is undefined.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Compares whole comma-separated items: "Upgrade, close" contains "close", "closed" does not.
// `start <= size` lets the item after the last comma be seen even if it is empty.
bool containsWordIgnoringCase(std::string_view list, std::string_view word) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        if (equalsIgnoringCase(trimmed(list.substr(start, end - start)), word))
            return true;
        start = end + 1;
    }
    return false;
}

std::string seconds(milliseconds duration) {
    const auto ms = duration.count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

} // namespace

// What the server's threads share; the last of them to end frees it, so a render still running
// after stop() finds everything it uses.
struct PreviewServer::Shared {
    // A checked request on its way to a render thread. `connection` is the loop's id, not the
    // socket: descriptors are reused by the system, ids are not.
    struct Job {
        uint64_t connection = 0;
        std::string method;
        std::string path;
        bool keepAlive = false;
    };
    struct Done {
        uint64_t connection = 0;
        std::string bytes;
        bool keepAlive = false;
    };

    // Called from the render threads, so with more than one of them it must bear being called at
    // the same time.
    Handler handler;
    std::shared_ptr<PreviewLog> log;
    Limits limits;
    std::string host;   // "127.0.0.1:<port>"
    std::string prefix; // "/<token>"
    // Two ends of a non-blocking pipe, closed with the last owner of this object, so that a late
    // wake() does not write to a descriptor that was closed or reused.
    int wakeRead = -1;
    int wakeWrite = -1;

    std::mutex mutex;
    std::condition_variable work;
    bool stopping = false; // under mutex
    // Same event as `stopping`, readable without the mutex by the loop and in the middle of a
    // render.
    std::atomic<bool> stopRequested{false};
    std::deque<Job> jobs;
    std::vector<Done> done;

    ~Shared() {
        if (wakeRead >= 0)
            ::close(wakeRead);
        if (wakeWrite >= 0)
            ::close(wakeWrite);
    }

    void wake() const {
        const char byte = 1;
        // A full pipe already wakes the loop.
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    }

    // Calls the handler and turns the outcome into a whole HTTP answer, without holding the mutex.
    // An empty string means the server was stopped; renderLoop() then throws it away.
    std::string render(const Job& job) {
        const auto started = Clock::now();
        const bool withBody = job.method != "HEAD";
        int status = 500;
        std::string contentType = kText;
        std::string body;
        try {
            RenderedPage page = handler(job.path, prefix);
            status = page.status;
            contentType = page.contentType;
            // A page may name a file instead of carrying a body. It is read here, so that disk
            // access does not hold up the loop; an unreadable file becomes a 404 whatever status
            // the page had.
            if (page.file) {
                std::optional<std::string> bytes = readFileBytes(*page.file);
                if (bytes) {
                    body = std::move(*bytes);
                } else {
                    status = 404;
                    contentType = kText;
                    body = "Not found";
                }
            } else {
                body = std::move(page.body);
            }
        } catch (const std::exception& e) {
            if (stopRequested.load())
                return {};
            log->error("500 " + job.method + " " + job.path + ": " + e.what());
            return answerBytes(500, kText, std::string("The page cannot be built: ") + e.what(),
                               job.keepAlive, withBody);
        }
        // Stopped meanwhile: the answer goes nowhere, and the log may be another's by now.
        if (stopRequested.load())
            return {};
        const auto ms = std::chrono::duration_cast<milliseconds>(Clock::now() - started).count();
        const std::string line = std::to_string(status) + " " + job.method + " " + job.path + " " +
                                 std::to_string(ms) + " ms";
        if (status >= 400)
            log->warn(line);
        else
            log->info(line);
        return answerBytes(status, contentType, body, job.keepAlive, withBody);
    }

    static void renderLoop(const std::shared_ptr<Shared>& shared) {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(shared->mutex);
                // The predicate is tested under the mutex that stop() takes, so a stop between
                // test and wait is not missed.
                shared->work.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
                if (shared->stopping)
                    return;
                job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
            }
            std::string bytes = shared->render(job);
            {
                std::lock_guard lock(shared->mutex);
                if (shared->stopping)
                    return;
                shared->done.push_back({job.connection, std::move(bytes), job.keepAlive});
            }
            // Woken after the page is in `done`; a wake-up sent earlier could be used up before
            // there is anything to take.
            shared->wake();
        }
    }
};

namespace {

using Shared = PreviewServer::Shared;

// The thread that owns the listening socket and every connection: reads requests, checks them,
// hands valid ones to the render threads and writes the answers, all without blocking.
class ServerLoop {
public:
    // The limits are read through m_shared because the parameter has been moved from by then; this
    // depends on m_shared being declared before m_limits.
    ServerLoop(std::shared_ptr<Shared> shared, int listenFd)
        : m_shared(std::move(shared)), m_limits(m_shared->limits), m_listen(listenFd) {}

    ~ServerLoop() {
        for (auto& [id, c] : m_connections)
            ::close(c.fd);
        ::close(m_listen);
    }

    void run() {
        std::vector<pollfd> fds;
        std::vector<uint64_t> ids;
        while (!m_shared->stopRequested.load()) {
            fds.clear();
            ids.clear();
            // The order is relied on below: entry 0 is the wake-up pipe, entry 1 the listening
            // socket, and the connection at index i of `ids` is entry i + 2.
            fds.push_back({m_shared->wakeRead, POLLIN, 0});
            fds.push_back({m_listen, POLLIN, 0});
            const auto now = Clock::now();
            auto nearest = now + std::chrono::seconds(1);
            for (const auto& [id, c] : m_connections) {
                // A connection being rendered asks for no events and has no deadline, but poll()
                // still reports a hang-up or an error on it.
                short events = 0;
                if (c.phase == Phase::writing)
                    events = POLLOUT;
                else if (c.phase != Phase::rendering)
                    events = POLLIN;
                fds.push_back({c.fd, events, 0});
                ids.push_back(id);
                if (c.phase != Phase::rendering)
                    nearest = std::min(nearest, c.deadline);
            }
            // The cast cuts fractions off, so 0.4 ms would become 0 and poll() would spin until
            // the deadline; adding 1 prevents that. A deadline 5 ms in the past gives -4, which is
            // clamped to 0.
            const auto wait = std::chrono::duration_cast<milliseconds>(nearest - now).count() + 1;
            const int ready =
                ::poll(fds.data(), fds.size(), int(std::clamp<long long>(wait, 0, 1000)));
            if (ready < 0 && errno != EINTR) {
                m_shared->log->error(std::string("the preview server stopped: ") +
                                     std::strerror(errno));
                return;
            }
            if (m_shared->stopRequested.load())
                return;
            if (ready > 0) {
                if (fds[0].revents)
                    takeRenderedPages();
                if (fds[1].revents & POLLIN)
                    acceptConnections();
                // Earlier steps of this pass may have closed a connection or changed its phase,
                // which is why serve() looks the id up again and goes by the current phase.
                for (size_t i = 2; i < fds.size(); ++i)
                    if (fds[i].revents)
                        serve(ids[i - 2], fds[i].revents);
            }
            expire(Clock::now());
        }
    }

private:
    // The usual way is head, body, rendering, writing and then head again, or draining when the
    // connection is to end. A refusal jumps from head straight to writing.
    enum class Phase { head, body, rendering, writing, draining };

    struct Connection {
        int fd = -1;
        Phase phase = Phase::head;
        // Waiting for the first byte of a request; `reused` once a request was answered.
        bool idle = true;
        bool reused = false;
        // Start of the current wait: accepted, first byte of a request, or last answer sent.
        // evictOldestWaiting() compares it.
        Clock::time_point since;
        Clock::time_point deadline;
        std::string in;
        std::string out;
        size_t sent = 0;
        bool lineChecked = false;
        // Index in `in` just past the request line, valid once lineChecked is true.
        size_t lineEnd = 0;
        std::string method;
        std::string path;
        bool keepAlive = false;
        size_t bodyLeft = 0;
        bool closeAfter = false;
    };

    // Erases the connection, so a reference to it is dead afterwards. refuse(), write() and
    // process() can end up here, which matters to their callers.
    void close(uint64_t id) {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        ::close(it->second.fd);
        m_connections.erase(it);
    }

    void takeRenderedPages() {
        char drain[256];
        // The pipe is emptied before the list is taken. The other way round, a page added in
        // between would have its wake-up swallowed and wait for a later one.
        while (::read(m_shared->wakeRead, drain, sizeof drain) > 0) {
        }
        std::vector<Shared::Done> done;
        {
            std::lock_guard lock(m_shared->mutex);
            done.swap(m_shared->done);
        }
        for (Shared::Done& page : done) {
            auto it = m_connections.find(page.connection);
            // The client left meanwhile.
            if (it == m_connections.end() || it->second.phase != Phase::rendering)
                continue;
            Connection& c = it->second;
            c.out = std::move(page.bytes);
            c.sent = 0;
            c.closeAfter = !page.keepAlive;
            c.phase = Phase::writing;
            c.deadline = Clock::now() + m_limits.writeDeadline;
            write(page.connection);
        }
    }

    void acceptConnections() {
        // At most 64 per pass, so a burst of connections does not keep existing ones waiting;
        // poll() reports the listener again while more are queued.
        for (int i = 0; i < 64; ++i) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return; // EAGAIN, or a connection that went away before it was taken
            if (m_connections.size() >= m_limits.maxConnections && !evictOldestWaiting()) {
                ::close(fd);
                continue;
            }
            Connection c;
            c.fd = fd;
            c.since = Clock::now();
            c.deadline = c.since + m_limits.headDeadline;
            m_connections.emplace(m_next++, std::move(c));
        }
    }

    // Makes room for a new connection by closing the one that has waited longest without
    // sending a whole request.
    bool evictOldestWaiting() {
        // Candidates are connections still in head or body, which includes idle ones kept alive;
        // pages being rendered or sent are left alone. With none to close, the new connection is
        // turned away.
        auto oldest = m_connections.end();
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
            if ((it->second.phase == Phase::head || it->second.phase == Phase::body) &&
                (oldest == m_connections.end() || it->second.since < oldest->second.since))
                oldest = it;
        if (oldest == m_connections.end())
            return false;
        close(oldest->first);
        return true;
    }

    void serve(uint64_t id, short revents) {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        Connection& c = it->second;
        if (revents & (POLLERR | POLLNVAL)) {
            close(id);
            return;
        }
        switch (c.phase) {
        case Phase::head:
        case Phase::body:
        case Phase::draining:
            // A hang-up is read like data: recv() first hands over what is left and then returns
            // 0, which closes the connection.
            if (revents & (POLLIN | POLLHUP))
                read(id);
            break;
        case Phase::writing:
            if (revents & POLLOUT)
                write(id);
            else if (revents & POLLHUP)
                close(id);
            break;
        case Phase::rendering:
            if (revents & POLLHUP)
                close(id);
            break;
        }
    }

    void read(uint64_t id) {
        char buffer[16 * 1024];
        // At most 4 times 16 KiB, 64 KiB, per pass, so one busy client does not hold up the
        // others. The connection is looked up every round, since process() may have closed it.
        for (int round = 0; round < 4; ++round) {
            auto it = m_connections.find(id);
            if (it == m_connections.end())
                return;
            Connection& c = it->second;
            // Once a request is being rendered or answered, further bytes stay in the socket until
            // their turn.
            if (c.phase != Phase::head && c.phase != Phase::body && c.phase != Phase::draining)
                return;
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n == 0) {
                close(id);
                return;
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    close(id);
                return;
            }
            if (c.phase == Phase::draining)
                continue;
            if (c.idle) {
                c.idle = false;
                c.since = Clock::now();
                // A new connection keeps the deadline set when it was accepted; a reused one had
                // the idle deadline and now gets a full one for its request.
                if (c.reused)
                    c.deadline = c.since + m_limits.headDeadline;
            }
            c.in.append(buffer, size_t(n));
            process(id);
        }
    }

    // Moves a connection on with what it has sent: checks the request line as soon as it is
    // whole, then the head, then drops a body, then asks for the page.
    void process(uint64_t id) {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        Connection& c = it->second;
        // After a false return `c` may already be gone, as a refusal can close the connection; it
        // must not be touched.
        if (c.phase == Phase::head && !readHead(id, c))
            return;
        if (c.phase != Phase::body)
            return;
        // Bytes past the announced body belong to the next request and stay: with 10 left to drop
        // and 14 received, 4 remain. Without a body this falls straight through to rendering.
        const size_t take = std::min(c.in.size(), c.bodyLeft);
        c.in.erase(0, take);
        c.bodyLeft -= take;
        if (c.bodyLeft > 0)
            return;
        c.phase = Phase::rendering;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->jobs.push_back({id, c.method, c.path, c.keepAlive});
        }
        m_shared->work.notify_one();
    }

    // True once the head is whole and valid (the connection is then in the body phase); false
    // while more must come, or when the request was refused.
    bool readHead(uint64_t id, Connection& c) {
        if (!c.lineChecked) {
            const size_t newline = c.in.find('\n');
            if (newline == std::string::npos) {
                // Without this check, input that brings no line break would let `in` grow without
                // limit.
                if (c.in.size() > m_limits.maxRequestLine)
                    refuse(id, 414, "The request line is too long", "414 (request line too long)");
                return false;
            }
            if (newline > m_limits.maxRequestLine) {
                refuse(id, 414, "The request line is too long", "414 (request line too long)");
                return false;
            }
            if (!checkRequestLine(id, c, trimmed(std::string_view(c.in).substr(0, newline))))
                return false;
            c.lineChecked = true;
            c.lineEnd = newline + 1;
        }
        // The head ends with an empty line; headers are counted and measured as they come.
        size_t at = c.lineEnd;
        size_t headers = 0;
        for (;;) {
            const size_t newline = c.in.find('\n', at);
            // The headers are scanned again from lineEnd on every call, and the size is measured
            // also for a line still incomplete.
            const size_t headerBytes =
                (newline == std::string::npos ? c.in.size() : newline) - c.lineEnd;
            if (headerBytes > m_limits.maxHeaderBytes) {
                refuse(id, 431, "The request's headers are too large", "431 (headers too large)");
                return false;
            }
            if (newline == std::string::npos)
                return false;
            const std::string_view line = trimmed(std::string_view(c.in).substr(at, newline - at));
            at = newline + 1;
            if (line.empty())
                break;
            if (++headers > m_limits.maxHeaders) {
                refuse(id, 431, "The request has too many headers", "431 (too many headers)");
                return false;
            }
        }
        // Copied before the erase, because views into `in` would then point at shifted bytes. What
        // follows the empty line stays in `in` as body or next request.
        const std::string head = c.in.substr(c.lineEnd, at - c.lineEnd);
        c.in.erase(0, at);
        return checkHeaders(id, c, head);
    }

    bool checkRequestLine(uint64_t id, Connection& c, std::string_view line) {
        const size_t firstSpace = line.find(' ');
        const size_t lastSpace = line.rfind(' ');
        // "GET /x HTTP/1.1" has spaces at 3 and 6, and the target is the 2 characters between
        // them. A line with no space or just one is refused.
        if (firstSpace == std::string_view::npos || lastSpace == firstSpace) {
            refuse(id, 400, "Bad request", "400 (malformed request line)");
            return false;
        }
        const std::string_view method = line.substr(0, firstSpace);
        const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        const std::string_view version = line.substr(lastSpace + 1);
        if (!isToken(method) || method.size() > 16 || target.find(' ') != std::string_view::npos ||
            (version != "HTTP/1.1" && version != "HTTP/1.0")) {
            refuse(id, 400, "Bad request", "400 (malformed request line)");
            return false;
        }
        // The query is cut off before decoding, so an encoded "%3F" stays part of the path.
        const std::string decoded = percentDecode(target.substr(0, target.find('?')));
        const std::string& prefix = m_shared->prefix;
        // The character after the prefix must be a slash. With the prefix "/ab", "/ab" gives "/",
        // "/ab/x" gives "/x" and "/abc" is refused.
        if (decoded == prefix) {
            c.path = "/";
        } else if (decoded.size() > prefix.size() &&
                   decoded.compare(0, prefix.size(), prefix) == 0 &&
                   decoded[prefix.size()] == '/') {
            c.path = decoded.substr(prefix.size());
        } else if (decoded == "/favicon.ico") {
            // The web view asks for the icon at the root on every page; not a stranger's request.
            refuse(id, 404, "Not found", {});
            return false;
        } else {
            refuse(id, 403, "Forbidden", "403 " + std::string(method) + " (no preview token)");
            return false;
        }
        c.method = std::string(method);
        // The default of the protocol version; a Connection header can change it in
        // checkHeaders().
        c.keepAlive = version == "HTTP/1.1";
        return true;
    }

    // The Host test comes after the last header was read, so it does not depend on header order; a
    // missing Host differs from the expected one and is refused too.
    bool checkHeaders(uint64_t id, Connection& c, std::string_view head) {
        std::optional<std::string> host;
        std::optional<size_t> contentLength;
        bool chunked = false;
        size_t at = 0;
        while (at < head.size()) {
            size_t newline = head.find('\n', at);
            if (newline == std::string_view::npos)
                newline = head.size();
            const std::string_view line = trimmed(head.substr(at, newline - at));
            at = newline + 1;
            if (line.empty())
                continue;
            const size_t colon = line.find(':');
            const std::string_view name =
                colon == std::string_view::npos ? line : line.substr(0, colon);
            if (colon == std::string_view::npos || !isToken(name)) {
                refuse(id, 400, "Bad request", "400 (malformed header)");
                return false;
            }
            const std::string_view value = trimmed(line.substr(colon + 1));
            if (equalsIgnoringCase(name, "Host")) {
                // Two Host headers could each be read as the one that counts.
                if (host) {
                    refuse(id, 400, "Bad request", "400 (two Host headers)");
                    return false;
                }
                host = std::string(value);
            } else if (equalsIgnoringCase(name, "Content-Length")) {
                size_t length = 0;
                // At most 18 digits, so stoull() cannot overflow 64 bits. A repeated header is
                // accepted when it gives the same number.
                const bool digits = !value.empty() && value.size() <= 18 &&
                                    value.find_first_not_of("0123456789") == std::string_view::npos;
                if (digits)
                    length = std::stoull(std::string(value));
                if (!digits || (contentLength && *contentLength != length)) {
                    refuse(id, 400, "Bad request", "400 (malformed Content-Length)");
                    return false;
                }
                contentLength = length;
            } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
                chunked = true;
            } else if (equalsIgnoringCase(name, "Connection")) {
                if (containsWordIgnoringCase(value, "close"))
                    c.keepAlive = false;
                else if (containsWordIgnoringCase(value, "keep-alive"))
                    c.keepAlive = true;
            }
        }
        // Pages of other origins (or a name rebound to 127.0.0.1) send another Host.
        if (host != m_shared->host) {
            refuse(id, 403, "Forbidden", "403 " + c.method + " (foreign Host header)");
            return false;
        }
        // process() skips a body by its announced length, which a chunked one does not have, so
        // such a request is refused.
        if (chunked) {
            refuse(id, 501, "Request bodies in chunks are not accepted",
                   "501 (chunked request body)");
            return false;
        }
        if (contentLength && *contentLength > m_limits.maxBody) {
            refuse(id, 413, "The request body is too large", "413 (request body too large)");
            return false;
        }
        if (c.method != "GET" && c.method != "HEAD") {
            refuse(id, 405, "Method not allowed", "405 " + c.method);
            return false;
        }
        c.bodyLeft = contentLength.value_or(0);
        c.phase = Phase::body;
        return true;
    }

    // Answers an error and ends the connection.
    void refuse(uint64_t id, int status, const std::string& message, const std::string& logLine) {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        if (!logLine.empty())
            m_shared->log->warn(logLine);
        Connection& c = it->second;
        // Whatever else the client sent is dropped, since the connection does not carry another
        // request. write() may close it at once, so callers return without touching it.
        c.in.clear();
        c.out = answerBytes(status, kText, message, false, true);
        c.sent = 0;
        c.closeAfter = true;
        c.phase = Phase::writing;
        c.deadline = Clock::now() + m_limits.writeDeadline;
        write(id);
    }

    // Sends as much as the socket takes. When it is full the function returns, and the next
    // POLLOUT goes on from `sent`.
    void write(uint64_t id) {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        Connection& c = it->second;
        while (c.sent < c.out.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE, which by default ends the process.
            const ssize_t n =
                ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            close(id);
            return;
        }
        // A new string instead of clear(), which may keep a large page's memory for as long as the
        // connection lives.
        c.out = std::string();
        c.sent = 0;
        const auto now = Clock::now();
        if (c.closeAfter) {
            ::shutdown(c.fd, SHUT_WR);
            c.phase = Phase::draining;
            c.deadline = now + kLinger;
            return;
        }
        // Kept alive: the next request, maybe already here.
        c.phase = Phase::head;
        c.lineChecked = false;
        c.reused = true;
        // With bytes already received the request deadline starts at once. process() has to be
        // called below because poll() reports nothing for bytes that were already read from the
        // socket.
        c.idle = c.in.empty();
        c.since = now;
        c.deadline = now + (c.idle ? m_limits.keepAliveIdle : m_limits.headDeadline);
        if (!c.in.empty())
            process(id);
    }

    void expire(Clock::time_point now) {
        // Collected first because close() erases from the map that the loop walks.
        std::vector<uint64_t> late;
        for (const auto& [id, c] : m_connections)
            if (c.phase != Phase::rendering && now >= c.deadline)
                late.push_back(id);
        for (uint64_t id : late) {
            Connection& c = m_connections.at(id);
            // The 408 goes to a request that began but is incomplete; an idle connection, a slow
            // reader or a draining one is closed without an answer.
            if ((c.phase == Phase::head || c.phase == Phase::body) && !c.idle) {
                m_shared->log->warn("408 (the request did not arrive within " +
                                    seconds(m_limits.headDeadline) + ")");
                const std::string answer = answerBytes(408, kText, "Request timeout", false, true);
                // One try: a client that does not read gets nothing more.
                [[maybe_unused]] const ssize_t n =
                    ::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            close(id);
        }
    }

    std::shared_ptr<Shared> m_shared;
    const PreviewServer::Limits m_limits;
    int m_listen;
    std::map<uint64_t, Connection> m_connections;
    uint64_t m_next = 1;
};

// A non-blocking socket listening on 127.0.0.1 at a free port; -1 when there is none.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one; getsockname() then tells which, in network byte
    // order.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

PreviewServer::PreviewServer() : PreviewServer(Limits{}) {}

PreviewServer::PreviewServer(Limits limits) : m_limits(limits) {}

PreviewServer::~PreviewServer() {
    stop();
}

// A second start() replaces the running server, with a newly chosen port and a new random prefix,
// so an address returned earlier no longer works.
std::string PreviewServer::start(Handler handler, std::shared_ptr<PreviewLog> log) {
    stop();
    auto shared = std::make_shared<Shared>();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        throw CallError(std::string("the preview server cannot start: ") + std::strerror(errno));
    // Handed to `shared` at once, so its destructor closes them when a later step throws.
    shared->wakeRead = pipeFds[0];
    shared->wakeWrite = pipeFds[1];
    int port = 0;
    const int listenFd = listenOnLoopback(port);
    if (listenFd < 0)
        throw CallError("the preview server cannot listen on 127.0.0.1");
    shared->handler = std::move(handler);
    shared->log = std::move(log);
    shared->limits = m_limits;
    shared->host = "127.0.0.1:" + std::to_string(port);
    shared->prefix = "/" + randomHex(16);
    try {
        // Detached: stop() never waits for a page being rendered.
        for (unsigned i = 0; i < std::max(1u, m_limits.renderThreads); ++i)
            std::thread([shared] { Shared::renderLoop(shared); }).detach();
        m_loop = std::thread([shared, listenFd] { ServerLoop(shared, listenFd).run(); });
    } catch (const std::system_error& e) {
        {
            // Render threads started before the failure are told to end here, since stop() does
            // nothing while m_shared is unset.
            std::lock_guard lock(shared->mutex);
            shared->stopping = true;
        }
        shared->work.notify_all();
        ::close(listenFd);
        throw CallError(std::string("the preview server cannot start: ") + e.what());
    }
    m_shared = shared;
    m_port = port;
    m_url = "http://" + shared->host + shared->prefix + "/";
    shared->log->info("preview server listening on http://" + shared->host + "/ (token prefix)");
    return m_url;
}

void PreviewServer::stop() {
    if (!m_shared)
        return;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->jobs.clear();
    }
    // Set before wake(): the loop would otherwise find it false and could go back to sleep for up
    // to a second.
    m_shared->stopRequested.store(true);
    m_shared->work.notify_all();
    m_shared->wake();
    // The loop only ever waits in poll(), which the wake-up ends; it closes every socket as it
    // returns.
    if (m_loop.joinable())
        m_loop.join();
    m_shared.reset();
    m_url.clear();
    m_port = 0;
}

} // namespace corelib::publishing
