/*
 * Runs one blocking libcurl transfer per send() call and turns a failed one into a CallError.
 * send() vets the address and the stop flag, then hands a Transfer on its stack to three
 * callbacks: onWrite gathers the answer, onProgress reports the upload and watches the stop flag,
 * onDebug feeds trace(). A callback that objects aborts the transfer, and send() learns why from
 * the flag or the Transfer afterwards. An HTTP error status is no failure here; the caller looks
 * at the response.
 */
#include "publishing/deploy/http_client.h"

#include "publishing/deploy/deploy_platform.h"
#include "wire.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace corelib::publishing {

namespace {

// Global set-up is not thread-safe in every libcurl build, so clients constructed at the same time
// wait for the first.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpClient* client = nullptr;
    const std::atomic<bool>* stop = nullptr;
    const HttpClient::Progress* progress = nullptr;
    size_t maxAnswerBytes = 0;
    std::string body;
    bool tooLarge = false;
    curl_off_t lastSent = -1;
};

// "16 MiB", "2 MiB", "1000 bytes".
std::string sizeText(size_t bytes) {
    constexpr size_t kMiB = 1024 * 1024;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                             : std::to_string(bytes) + " bytes";
}

// Any result other than n makes libcurl abort with a write error; tooLarge tells send() that the
// cap was the cause.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Compares with the room left, which cannot wrap because body never grows past the cap. With a
    // cap of 10 and 8 bytes held, 2 more fit and 3 are refused whole.
    if (n > t->maxAnswerBytes - t->body.size()) {
        t->tooLarge = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

// libcurl calls this even while no data moves, so a stop request also ends a stalled transfer; a
// nonzero result aborts it.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stop && t->stop->load())
        return 1;
    // The same count arrives many times and is passed on once; lastSent starts at -1 so that 0
    // sent can be reported too. Without an upload ultotal is 0 and nothing is reported.
    if (t->progress && *t->progress && ulnow != t->lastSent && ultotal > 0) {
        t->lastSent = ulnow;
        (*t->progress)(uint64_t(ulnow), uint64_t(ultotal));
    }
    return 0;
}

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const char* prefix = nullptr;
    switch (type) {
    case CURLINFO_TEXT: prefix = "* "; break;
    case CURLINFO_HEADER_OUT: prefix = "> "; break;
    case CURLINFO_HEADER_IN: prefix = "< "; break;
    default: return 0; // bodies stay out of the log
    }
    // The data has no terminating zero and may hold several lines, so it is copied by size and
    // split.
    std::string text(data, size);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            t->client->trace(prefix + line);
        start = end + 1;
    }
    return 0;
}

} // namespace

// Keeps the port and any user part, which checkUrl() needs to find an '@'. Without a scheme the
// search starts at 0: "host:8443/x" gives "host:8443".
std::string HttpClient::hostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

HttpClient::HttpClient(HttpSettings settings, const std::atomic<bool>* stop, Redactor redactor,
                       Trace trace)
    : m_settings(settings), m_stop(stop), m_redactor(std::move(redactor)),
      m_trace(std::move(trace)) {
    initCurlOnce();
}

void HttpClient::trace(const std::string& line) const {
    // A header line of a peer may be as long as the transfer library takes one.
    constexpr size_t kMaxTraceChars = 500;
    if (m_trace)
        m_trace(line.size() <= kMaxTraceChars
                    ? m_redactor(line)
                    : deploy_detail::peerText(line, m_redactor, kMaxTraceChars));
}

bool HttpClient::isLoopbackUrl(const std::string& url) {
    for (const std::string_view prefix : {"http://127.0.0.1", "https://127.0.0.1"}) {
        if (url.rfind(prefix, 0) != 0)
            continue;
        // For the http prefix this is 16. With ":8080/x" behind it the digits fill 17 to 20, end
        // is 21, and the '/' there is accepted. A colon without digits, or with more than five, is
        // refused.
        size_t at = prefix.size();
        if (at < url.size() && url[at] == ':') {
            const size_t digits = url.find_first_not_of("0123456789", at + 1);
            const size_t end = digits == std::string::npos ? url.size() : digits;
            if (end == at + 1 || end - at - 1 > 5)
                return false;
            at = end;
        }
        return at == url.size() || url[at] == '/';
    }
    return false;
}

void HttpClient::checkUrl(const std::string& url) {
    if (isLoopbackUrl(url))
        return;
    // A user part would let the host name mislead whoever reads the address.
    if (url.rfind("https://", 0) == 0 && url.size() > 8 && hostOf(url).find('@') == std::string::npos)
        return;
    throw CallError("refused to send credentials to " + hostOf(url) +
                    ": only https addresses are used");
}

// Works byte by byte, so a UTF-8 "é" (C3 A9) becomes "%C3%A9". The unsigned char keeps c >> 4
// within 0 to 15 for bytes above 0x7F.
std::string HttpClient::pathSegment(std::string_view text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    // "." and ".." are path steps, not names.
    if (out == "." || out == "..")
        out = out == "." ? "%2E" : "%2E%2E";
    return out;
}

void HttpClient::throwIfStopped() const {
    if (m_stop && m_stop->load())
        throw CallError("The deploy was stopped");
}

// With the default settings a 10 MiB body gets 60 + 10485760 / 32768 = 380 seconds. A rate of zero
// or less counts as 1, which avoids a division by zero.
long HttpClient::deadlineSeconds(const HttpRequest& request) const {
    const long rate = std::max(m_settings.uploadBytesPerSecond, 1L);
    return m_settings.requestTimeoutSeconds + long(request.body.size() / size_t(rate));
}

// Sleeps in slices of at most 50 ms so that a stop is seen soon; the last slice may overrun, as
// 120 ms takes three. A zero duration still checks the flag.
void HttpClient::pause(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        throwIfStopped();
        std::this_thread::sleep_for(
            std::min<std::chrono::milliseconds>(std::chrono::milliseconds(50), duration));
    }
    throwIfStopped();
}

HttpResponse HttpClient::send(const HttpRequest& request, const Progress& progress) {
    checkUrl(request.url);
    throwIfStopped();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw CallError("cannot start an HTTPS request");
    Transfer transfer;
    transfer.client = this;
    transfer.stop = m_stop;
    transfer.progress = &progress;
    transfer.maxAnswerBytes = request.maxAnswerBytes;
    const long deadline = deadlineSeconds(request);

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    // A redirect would lead to an address checkUrl() has not seen. A 3xx answer therefore comes
    // back as an ordinary response, with ok() false.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_settings.connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, m_settings.lowSpeedBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, m_settings.lowSpeedSeconds);
    // A peer that trickles just above the low-speed limit is given up all the same.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, deadline);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "TulmNote-Deploy/1");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // The progress callback is off by default. It is needed even when the caller wants no
    // progress, since it carries the stop request.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    if (m_trace) {
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, onDebug);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &transfer);
    }

    struct curl_slist* headers = nullptr;
    for (const std::string& header : request.headers)
        headers = curl_slist_append(headers, header.c_str());
    // No waiting for a "100 Continue" before a body.
    headers = curl_slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // Never null: with no data libcurl would read the body from stdin.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
        // The size is given because the body is a view without a terminating zero and may contain
        // zero bytes. libcurl does not copy it, so it reads straight from the caller's memory.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        // POSTFIELDS has already chosen POST; this replaces only the method word and keeps the
        // body.
        if (request.method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const auto started = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        // The specific causes come first: a stop or a full answer buffer also surfaces as a
        // libcurl error, and would otherwise read like a network failure.
        throwIfStopped();
        if (transfer.tooLarge)
            throw CallError(hostOf(request.url) + " answered with more than " +
                            sizeText(request.maxAnswerBytes));
        // The connect and low-speed limits end a transfer with the same code, sooner (curl's
        // own clock may stop a moment short of ours).
        if (code == CURLE_OPERATION_TIMEDOUT &&
            std::chrono::steady_clock::now() - started >=
                std::chrono::seconds(deadline) - std::chrono::milliseconds(250))
            throw CallError("The request to " + hostOf(request.url) + " did not finish within " +
                            std::to_string(deadline) + " s");
        throw CallError("The request to " + hostOf(request.url) + " failed: " +
                        m_redactor(curl_easy_strerror(code)));
    }
    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

} // namespace corelib::publishing
