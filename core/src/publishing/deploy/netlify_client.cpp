// Netlify: the built site goes as one zip body to the site's deploys, and the deploy's state is
// polled until it is ready.
#include "publishing/deploy/deploy_platform.h"

#include "publishing/dist_zip.h"
#include "wire.h"

namespace corelib::publishing::deploy_detail {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const char* const kName = "Netlify";

// The first of the members that holds a web address; a peer's other text is no address.
std::optional<std::string> addressIn(const json& object, std::initializer_list<const char*> keys) {
    // The order of the keys is the order of preference: siteOf() lists "ssl_url" first, so "url"
    // counts only when that one holds no web address.
    for (const char* key : keys)
        if (std::string url = text(object, key); isWebAddress(url))
            return url;
    return std::nullopt;
}

RemoteSite siteOf(const json& site) {
    return {text(site, "id"), text(site, "name"), addressIn(site, {"ssl_url", "url"})};
}

// Talks to the Netlify API with one bearer header built at construction. It keeps references to
// the endpoints and the HttpClient, so both must outlive it.
class NetlifyClient final : public DeployPlatformClient {
public:
    NetlifyClient(std::string base, std::string token, const DeployEndpoints& endpoints,
                  HttpClient& http)
        : m_base(std::move(base)), m_auth("Authorization: Bearer " + token),
          m_endpoints(endpoints), m_http(http) {}

    std::string name() const override { return kName; }

    std::vector<RemoteSite> listSites() override {
        std::vector<RemoteSite> out;
        // The page limit ends the loop even if the peer keeps sending full pages.
        for (int page = 1; page <= 50; ++page) {
            const json body = parseAnswer(
                kName, get("/api/v1/sites?filter=all&per_page=" + std::to_string(kSitesPerPage) +
                               "&page=" + std::to_string(page),
                           false, kMaxListPageBytes));
            if (!body.is_array())
                throw CallError("Netlify answered a site list that is not a list");
            keepListedSites(out, body, siteOf);
            // Measures the page as received, not what keepListedSites() added to out. A last page
            // that is exactly full costs one more request, whose empty list ends the loop.
            if (body.size() < kSitesPerPage)
                break;
        }
        return out;
    }

    RemoteSite site(const std::string& id) override {
        // Lets a 404 through so that the message can name the site; other error statuses already
        // throw in get().
        const HttpResponse answer = get("/api/v1/sites/" + HttpClient::pathSegment(id), true);
        if (answer.status == 404)
            throw CallError("The Netlify site " + id + " does not exist or the token cannot reach it");
        return siteOf(parseAnswer(kName, answer));
    }

    std::string deploy(const RemoteSite& site, const fs::path& dist,
                       DeployListener& listener) override {
        // The request body is only a view of these bytes, so the vector has to stay alive and
        // unchanged until send() returns.
        const std::vector<uint8_t> zip = zipFolder(dist);
        listener.prepared(zip.size());
        const HttpResponse created = m_http.send(
            {"POST", m_base + "/api/v1/sites/" + HttpClient::pathSegment(site.id) + "/deploys",
             {m_auth, "Content-Type: application/zip"},
             std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size())},
            [&](uint64_t sent, uint64_t total) { listener.uploaded(sent, total); });
        if (!created.ok())
            failWithAnswer(kName, created, m_http.redactor());
        // Progress callbacks need not include one for the last byte, so the full size is reported
        // once the upload is accepted. The listener may see the same pair twice.
        listener.uploaded(zip.size(), zip.size());
        const std::string id = text(parseAnswer(kName, created), "id");
        // Without an id the polling path would end in an empty segment and name no deploy.
        if (id.empty())
            throw CallError("Netlify answered a deploy without an id");
        listener.deploying();
        // Each round has three outcomes: an address when ready, a CallError on "error", and
        // nullopt for any other state, which means not finished yet. A ready deploy without a
        // usable address falls back to the site's own, then to an empty string.
        return poll(m_http, m_endpoints, kName, [&]() -> std::optional<std::string> {
            const json body =
                parseAnswer(kName, get("/api/v1/deploys/" + HttpClient::pathSegment(id)));
            const std::string state = text(body, "state");
            if (state == "ready")
                return addressIn(body, {"ssl_url", "url", "deploy_ssl_url", "deploy_url"})
                    .value_or(site.url.value_or(""));
            if (state == "error") {
                // The message is the peer's text, so it passes through peerText() with the
                // redactor before it enters the exception.
                const std::string message =
                    peerText(text(body, "error_message"), m_http.redactor());
                throw CallError("Netlify could not deploy the site" +
                                (message.empty() ? std::string() : ": " + message));
            }
            return std::nullopt;
        });
    }

private:
    HttpResponse get(const std::string& path, bool allowMissing = false,
                     size_t maxAnswerBytes = HttpRequest::kMaxAnswerBytes) {
        // The values fill HttpRequest by position: method, url, headers, an empty body, then the
        // cap. Reordering that struct's fields would break this call and the one in deploy().
        const HttpResponse answer =
            m_http.send({"GET", m_base + path, {m_auth}, {}, maxAnswerBytes});
        if (!answer.ok() && !(allowMissing && answer.status == 404))
            failWithAnswer(kName, answer, m_http.redactor());
        return answer;
    }

    std::string m_base;
    std::string m_auth;
    const DeployEndpoints& m_endpoints;
    HttpClient& m_http;
};

} // namespace

// The caller owns the client, but endpoints and http are only borrowed and must live as long as it
// does.
std::unique_ptr<DeployPlatformClient> makeNetlifyClient(std::string base, std::string token,
                                                        const DeployEndpoints& endpoints,
                                                        HttpClient& http) {
    return std::make_unique<NetlifyClient>(std::move(base), std::move(token), endpoints, http);
}

} // namespace corelib::publishing::deploy_detail
