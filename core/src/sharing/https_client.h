#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace corelib {

struct HttpResponse {
    long status = 0;
    std::string body;
};

// One HTTP exchange with libcurl: certificates verified, no redirects followed, only the
// schemes allowed (https, plus http for a test peer on the loopback address). Headers and
// bodies are never logged. A CallError when no answer came.
struct HttpRequest {
    std::string method; // GET, POST, PUT, DELETE
    std::string url;
    std::vector<std::string> headers;
    std::string body;
    bool allowPlainHttp = false;
    std::chrono::seconds timeout{60};
    size_t maxResponseBytes = 1024 * 1024;
};

HttpResponse sendHttpRequest(const HttpRequest& request);

} // namespace corelib
