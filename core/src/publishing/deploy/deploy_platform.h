#pragma once

#include "core_api/publishing.h"
#include "publishing/deploy/http_client.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corelib::publishing {

// Where the deploy clients send their requests. The defaults are the platforms' public APIs; a
// TULM_DEPLOY_<PLATFORM>_URL variable may point one at 127.0.0.1 (the fake peers of tests) and
// is ignored for any other host.
struct DeployEndpoints {
    std::string vercel = "https://api.vercel.com";
    std::string netlify = "https://api.netlify.com";
    std::string edgeoneCn = "https://pages-api.cloud.tencent.com/v1";
    std::string edgeoneGlobal = "https://pages-api.edgeone.ai/v1";
    // Empty: uploads go to https://<bucket>.cos.<region>.myqcloud.com, as the platform names them.
    std::string edgeoneUpload;
    // How often a deployment's state is asked for, and how long it may take.
    std::chrono::milliseconds pollInterval{2000};
    std::chrono::milliseconds pollLimit{std::chrono::minutes(20)};

    static DeployEndpoints fromEnvironment();
};

// What a client reports while it deploys.
class DeployListener {
public:
    virtual ~DeployListener() = default;
    // The upload is ready: this many bytes will go.
    virtual void prepared(uint64_t totalBytes) = 0;
    virtual void uploaded(uint64_t sent, uint64_t total) = 0;
    // Everything is uploaded; the platform builds and activates the deployment.
    virtual void deploying() = 0;
};

// One hosting platform's API, for one account (its token).
class DeployPlatformClient {
public:
    virtual ~DeployPlatformClient() = default;
    virtual std::string name() const = 0;
    // The account's projects (sites), as the user picks them.
    virtual std::vector<RemoteSite> listSites() = 0;
    // The project `id`; a CallError when the account has none such.
    virtual RemoteSite site(const std::string& id) = 0;
    // Uploads the built site in `dist` to the project and waits until the platform serves it;
    // answers the site's address.
    virtual std::string deploy(const RemoteSite& site, const std::filesystem::path& dist,
                               DeployListener& listener) = 0;
};

// The client of the platform `params.platform` names ("edgeone" is the older word for
// "edgeone_cn"); a CallError for an unknown platform or a blank token.
std::unique_ptr<DeployPlatformClient> makeDeployClient(const DeployParams& params,
                                                       const DeployEndpoints& endpoints,
                                                       HttpClient& http);

// "Vercel", "Netlify", "EdgeOne (China)", "EdgeOne (Global)"; the word itself when unknown.
std::string deployPlatformName(const std::string& platform);
// "vercel", …: the platform's word with the older "edgeone" read as "edgeone_cn".
std::optional<std::string> canonicalDeployPlatform(const std::string& platform);

// True for an http or https address with a host and nothing that could end it early: the only
// kind of address a peer may hand back as a site's or a deployment's.
bool isWebAddress(std::string_view address);

namespace deploy_detail {

// A listing is read a page at a time; a page larger than this is not a listing.
constexpr size_t kMaxListPageBytes = 2 * 1024 * 1024;
// Sites asked for per page: the most of a page that is kept.
constexpr size_t kSitesPerPage = 100;
// The longest id, name or address a listed site may have; a longer one is left out.
constexpr size_t kMaxSiteTextBytes = 1024;

// Adds the sites of one page of a listing to `out`, `read` making each of `entries` a site: at
// most kSitesPerPage of them, and none with a text longer than kMaxSiteTextBytes. Only these
// are kept of the page.
template <typename Read>
void keepListedSites(std::vector<RemoteSite>& out, const nlohmann::json& entries, Read&& read) {
    size_t taken = 0;
    for (const nlohmann::json& entry : entries) {
        if (taken++ == kSitesPerPage)
            break;
        RemoteSite site = read(entry);
        if (site.id.size() > kMaxSiteTextBytes || site.name.size() > kMaxSiteTextBytes ||
            (site.url && site.url->size() > kMaxSiteTextBytes))
            continue;
        out.push_back(std::move(site));
    }
}

// The most characters of a peer's text that go into a message, the history or the log.
constexpr size_t kMaxPeerTextChars = 200;

// A text taken from a peer's answer as it may be shown, stored or logged: its secrets hidden,
// then at most `maxChars` characters of valid UTF-8 on one line.
std::string peerText(std::string_view text, const Redactor& redactor,
                     size_t maxChars = kMaxPeerTextChars);

// The answer's JSON; a CallError naming the platform when it is not JSON.
nlohmann::json parseAnswer(const std::string& platform, const HttpResponse& answer);
// "Vercel answered 401: <the platform's own message>".
[[noreturn]] void failWithAnswer(const std::string& platform, const HttpResponse& answer,
                                 const Redactor& redactor);
// Text of a JSON member, or "".
std::string text(const nlohmann::json& object, const char* key);

// Asks `check` every `interval` until it answers an address; a CallError after `limit`.
template <typename Check>
std::string poll(HttpClient& http, const DeployEndpoints& endpoints, const std::string& platform,
                 Check&& check) {
    const auto until = std::chrono::steady_clock::now() + endpoints.pollLimit;
    while (true) {
        if (std::optional<std::string> url = check())
            return *url;
        if (std::chrono::steady_clock::now() >= until)
            throw CallError(platform + " did not finish the deployment in time");
        http.pause(endpoints.pollInterval);
    }
}

std::unique_ptr<DeployPlatformClient> makeVercelClient(std::string base, std::string token,
                                                       const DeployEndpoints& endpoints,
                                                       HttpClient& http);
std::unique_ptr<DeployPlatformClient> makeNetlifyClient(std::string base, std::string token,
                                                        const DeployEndpoints& endpoints,
                                                        HttpClient& http);
std::unique_ptr<DeployPlatformClient> makeEdgeOneClient(std::string name, std::string base,
                                                        std::string token,
                                                        const DeployEndpoints& endpoints,
                                                        HttpClient& http);

} // namespace deploy_detail

} // namespace corelib::publishing
