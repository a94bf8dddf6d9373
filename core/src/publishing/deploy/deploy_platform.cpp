/*
 * Turns a platform word and a token into a client for that hosting platform, and holds the helpers
 * its clients share for reading answers. The word is canonicalised before a client is chosen, and
 * the endpoints passed along carry either the public addresses or loopback overrides from the
 * environment. Text taken from a peer goes through redaction first and shortening second before it
 * lands in an error. A peer's address has its own check, isWebAddress, which accepts or refuses it
 * whole and never repairs it.
 */
#include "publishing/deploy/deploy_platform.h"

#include "wire.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace corelib::publishing {

namespace {

// Blank text gives "". Otherwise both searches succeed, so the length cannot underflow: for " ab "
// first is 1, last is 2, and two characters are kept.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// At most `maxChars` characters of `text` on one line, as valid UTF-8 (a peer's bytes may be
// anything; what is not UTF-8 becomes U+FFFD).
std::string excerpt(std::string_view text, size_t maxChars) {
    std::string out;
    // Characters are counted, not bytes, so the result can take up to four bytes for each one
    // allowed.
    size_t chars = 0;
    size_t at = 0;
    while (at < text.size() && chars < maxChars) {
        const auto c = static_cast<unsigned char>(text[at]);
        // The lead byte's top bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0x80 matches no case and gets 0.
        size_t length = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        // The size test comes first so that validation never reads past the end when the text
        // stops inside a character.
        if (length > 1 && (at + length > text.size() || !isValidUtf8(text.data() + at, length)))
            length = 0;
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped after a bad one, so a valid character right behind it is
            // still found.
            ++at;
        } else if (length == 1 && (c < 0x20 || c == 0x7F)) {
            // Line breaks, tabs and other control characters each become one space, which keeps
            // the result on a single line.
            out += ' ';
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
        ++chars;
    }
    return out;
}

// A loopback address only: anything else would send credentials where a variable says.
void overrideFromEnvironment(const char* variable, std::string& base) {
    const char* value = std::getenv(variable);
    if (!value || !*value)
        return;
    const std::string url = value;
    if (!HttpClient::isLoopbackUrl(url))
        return;
    base = url;
    // Trailing slashes go because paths are appended with their own leading slash, as the EdgeOne
    // upload address does.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
}

} // namespace

DeployEndpoints DeployEndpoints::fromEnvironment() {
    DeployEndpoints endpoints;
    // The joined addresses are compared before and after the overrides. A variable that was
    // refused leaves them equal, so the normal poll interval stays.
    const std::string before = endpoints.vercel + endpoints.netlify + endpoints.edgeoneCn +
                               endpoints.edgeoneGlobal + endpoints.edgeoneUpload;
    overrideFromEnvironment("TULM_DEPLOY_VERCEL_URL", endpoints.vercel);
    overrideFromEnvironment("TULM_DEPLOY_NETLIFY_URL", endpoints.netlify);
    overrideFromEnvironment("TULM_DEPLOY_EDGEONE_CN_URL", endpoints.edgeoneCn);
    overrideFromEnvironment("TULM_DEPLOY_EDGEONE_GLOBAL_URL", endpoints.edgeoneGlobal);
    overrideFromEnvironment("TULM_DEPLOY_EDGEONE_UPLOAD_URL", endpoints.edgeoneUpload);
    const std::string after = endpoints.vercel + endpoints.netlify + endpoints.edgeoneCn +
                              endpoints.edgeoneGlobal + endpoints.edgeoneUpload;
    // A fake peer answers at once; polling it every two seconds only slows the tests.
    if (after != before)
        endpoints.pollInterval = std::chrono::milliseconds(50);
    return endpoints;
}

// Case and surrounding blanks are ignored, so " EdgeOne " becomes "edgeone_cn". An unknown word
// gives nullopt, and the caller decides whether that is an error.
std::optional<std::string> canonicalDeployPlatform(const std::string& platform) {
    const std::string word = lower(trimmed(platform));
    if (word == "vercel" || word == "netlify" || word == "edgeone_cn" || word == "edgeone_global")
        return word;
    if (word == "edgeone")
        return std::string("edgeone_cn");
    return std::nullopt;
}

std::string deployPlatformName(const std::string& platform) {
    const std::optional<std::string> word = canonicalDeployPlatform(platform);
    if (!word)
        return platform;
    if (*word == "vercel")
        return "Vercel";
    if (*word == "netlify")
        return "Netlify";
    return *word == "edgeone_cn" ? "EdgeOne (China)" : "EdgeOne (Global)";
}

std::unique_ptr<DeployPlatformClient> makeDeployClient(const DeployParams& params,
                                                       const DeployEndpoints& endpoints,
                                                       HttpClient& http) {
    const std::optional<std::string> platform = canonicalDeployPlatform(params.platform);
    if (!platform)
        throw CallError("Unknown deploy platform: " + params.platform);
    // A missing token is treated like a blank one. Trimming also keeps a pasted line break out of
    // the Authorization header the EdgeOne client builds from it.
    const std::string token = trimmed(params.token.value_or(""));
    if (token.empty())
        throw CallError("No access token is set for " + deployPlatformName(*platform));
    if (*platform == "vercel")
        return deploy_detail::makeVercelClient(endpoints.vercel, token, endpoints, http);
    if (*platform == "netlify")
        return deploy_detail::makeNetlifyClient(endpoints.netlify, token, endpoints, http);
    if (*platform == "edgeone_cn")
        return deploy_detail::makeEdgeOneClient("EdgeOne (China)", endpoints.edgeoneCn, token,
                                                endpoints, http);
    // Only "edgeone_global" can reach this point. The EdgeOne client keeps references to endpoints
    // and http, so both must outlive it.
    return deploy_detail::makeEdgeOneClient("EdgeOne (Global)", endpoints.edgeoneGlobal, token,
                                            endpoints, http);
}

bool isWebAddress(std::string_view address) {
    size_t at = 0;
    // The scheme is matched in any case. Requiring more text than the scheme guarantees that
    // address[at] exists below.
    for (const std::string_view scheme : {"https://", "http://"})
        if (address.size() > scheme.size() &&
            lower(std::string(address.substr(0, scheme.size()))) == scheme) {
            at = scheme.size();
            break;
        }
    if (at == 0)
        return false;
    // The host: a name or an address, with no user part that could make it read as another.
    const size_t hostStart = at;
    // A bracketed IPv6 host. For "[::1]:8080" the scan resumes after the bracket, at the colon of
    // the port.
    if (address[at] == '[') {
        const size_t close = address.find(']', at);
        if (close == std::string_view::npos || close == at + 1 ||
            address.substr(at + 1, close - at - 1).find_first_not_of("0123456789abcdefABCDEF:.") !=
                std::string_view::npos)
            return false;
        at = close + 1;
    } else {
        while (at < address.size() && (std::isalnum(static_cast<unsigned char>(address[at])) ||
                                       address[at] == '-' || address[at] == '.'))
            ++at;
        if (at == hostStart)
            return false;
    }
    // A colon must be followed by one to five digits; a bare colon is refused.
    if (at < address.size() && address[at] == ':') {
        const size_t digits = at + 1;
        at = digits;
        while (at < address.size() && std::isdigit(static_cast<unsigned char>(address[at])))
            ++at;
        if (at == digits || at - digits > 5)
            return false;
    }
    // This is what turns away a user part: in "a@b" the host scan stops at "@", which may not
    // follow a host or a port.
    if (at < address.size() && address[at] != '/' && address[at] != '?' && address[at] != '#')
        return false;
    // Nothing that ends the address where it is shown or pasted.
    for (; at < address.size(); ++at) {
        const auto c = static_cast<unsigned char>(address[at]);
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '`')
            return false;
    }
    return true;
}

namespace deploy_detail {

// A non-object, a missing key and a value that is not a string all read as "", so callers need
// only test for empty.
std::string text(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

nlohmann::json parseAnswer(const std::string& platform, const HttpResponse& answer) {
    // With exceptions off, bad input yields a discarded value, which lets the error name the
    // platform and the HTTP status.
    nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
    if (json.is_discarded())
        throw CallError(platform + " answered " + std::to_string(answer.status) +
                        " with something that is not JSON");
    return json;
}

std::string peerText(std::string_view text, const Redactor& redactor, size_t maxChars) {
    // Hidden before the cut: a secret the cut splits would keep its first part. Only a start
    // far longer than what is kept, and than any secret in any of its encoded forms, is read.
    constexpr size_t kReadBeyond = 64 * 1024;
    // Four bytes is the longest UTF-8 character, so with the default 200 characters at most 200 *
    // 4 + 65536 = 66336 bytes are read.
    return excerpt(redactor(text.substr(0, maxChars * 4 + kReadBeyond)), maxChars);
}

void failWithAnswer(const std::string& platform, const HttpResponse& answer,
                    const Redactor& redactor) {
    // The first non-empty candidate wins, from the most specific shape to the plainest. The status
    // need not be an HTTP failure: the EdgeOne client also comes here when a successful answer
    // carries an error inside.
    std::string message;
    const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
    if (!json.is_discarded()) {
        // The shapes of the platforms' error answers.
        if (json.contains("error") && json["error"].is_object())
            message = text(json["error"], "message");
        if (message.empty())
            message = text(json, "message");
        if (message.empty())
            message = text(json, "Message");
        if (message.empty() && json.contains("Data") && json["Data"].is_object() &&
            json["Data"].contains("Response") && json["Data"]["Response"].is_object() &&
            json["Data"]["Response"].contains("Error"))
            message = text(json["Data"]["Response"]["Error"], "Message");
        // Here "error" is a plain string; the object form was tried first and reads as "" through
        // text().
        if (message.empty())
            message = text(json, "error");
    }
    // Without a recognised message the raw body is quoted, and peerText cuts it like any other
    // peer text.
    if (message.empty())
        message = answer.body;
    message = peerText(message, redactor);
    std::string out = platform + " answered " + std::to_string(answer.status);
    if (!message.empty())
        out += ": " + message;
    throw CallError(out);
}

} // namespace deploy_detail

} // namespace corelib::publishing
