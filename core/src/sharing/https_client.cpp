/*
 * Runs one blocking HTTP exchange through libcurl and turns transport failures into CallError. An
 * answer with an error status, such as 500, is still returned normally, so callers must test the
 * status themselves. The body is gathered by a write callback that stops the transfer once a size
 * cap would be passed.
 */
#include "sharing/https_client.h"

#include "wire.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace corelib {

namespace {

struct Sink {
    std::string* body;
    size_t cap;
    bool overflow = false;
};

// libcurl calls this for each piece of the body. A piece that would pass the cap is refused whole:
// with a cap of 1000 and 900 bytes held, 100 more fit but 101 end the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->body->size() + n > sink->cap) {
        sink->overflow = true;
        return 0; // stops the transfer
    }
    sink->body->append(data, n);
    return n;
}

} // namespace

HttpResponse sendHttpRequest(const HttpRequest& request) {
    // Global set-up must happen once before handles are used; call_once makes concurrent first
    // callers wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        throw CallError("cannot start a network request");
    HttpResponse response;
    Sink sink{&response.body, request.maxResponseBytes};
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers)
        headers = curl_slist_append(headers, h.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           &curl_slist_free_all);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.allowPlainHttp ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which do not work well with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "TulmNote");
    if (request.method == "POST" || request.method == "PUT") {
        // libcurl keeps only this pointer, so the request's body must live until the transfer
        // ends.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
    // Setting POSTFIELDS makes libcurl send a POST, so PUT needs its name set here; DELETE
    // replaces the default GET.
    if (request.method != "POST" && request.method != "GET")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    const CURLcode rc = curl_easy_perform(c);
    // Tested before rc, because a refused piece also makes rc a write error, which would read as
    // an unreachable service.
    if (sink.overflow)
        throw CallError("the sharing service's answer is too large");
    if (rc != CURLE_OK)
        throw CallError(std::string("the sharing service cannot be reached: ") +
                        curl_easy_strerror(rc));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

} // namespace corelib
