// Vercel: every file is referenced by its SHA-1 in the deployment; the platform answers which of
// them it does not have yet ("missing_files"), those are uploaded once each (POST /v2/files) and
// the deployment is asked for again; then its state is polled until it is READY.
#include "publishing/deploy/deploy_platform.h"

#include "publishing/deploy/digest.h"
#include "publishing/dist_zip.h"
#include "publishing/publish_files.h"
#include "wire.h"

#include <map>
#include <set>

namespace corelib::publishing::deploy_detail {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const char* const kName = "Vercel";

// One built file as the deployment refers to it. The bytes are not kept between hashing and
// upload, so the site as a whole is not held in memory.
struct SiteFile {
    std::string path;
    std::string sha;
    uint64_t size = 0;
};

class VercelClient final : public DeployPlatformClient {
public:
    // `endpoints` and `http` are kept as references and must outlive the client. The request paths
    // begin with a slash, so `base` carries none at its end.
    VercelClient(std::string base, std::string token, const DeployEndpoints& endpoints,
                 HttpClient& http)
        : m_base(std::move(base)), m_auth("Authorization: Bearer " + token),
          m_endpoints(endpoints), m_http(http) {}

    std::string name() const override { return kName; }

    std::vector<RemoteSite> listSites() override {
        std::vector<RemoteSite> out;
        std::string until;
        // Pages of 100 until the platform says there is no next one.
        for (int page = 0; page < 50; ++page) {
            const HttpResponse answer = get("/v10/projects?limit=" + std::to_string(kSitesPerPage) +
                                                (until.empty() ? "" : "&until=" + until),
                                            false, kMaxListPageBytes);
            const json body = parseAnswer(kName, answer);
            if (!body.contains("projects") || !body["projects"].is_array())
                throw CallError("Vercel answered a project list without projects");
            keepListedSites(out, body["projects"], [](const json& project) {
                return RemoteSite{text(project, "id"), text(project, "name"), std::nullopt};
            });
            // A missing pagination object or a null "next" gives a value that is not an integer
            // and ends the loop; the bound of 50 pages ends it when the platform keeps naming a
            // next one.
            const json next = body.contains("pagination") ? body["pagination"].value("next", json())
                                                          : json();
            if (!next.is_number_integer())
                break;
            until = std::to_string(next.get<int64_t>());
        }
        return out;
    }

    RemoteSite site(const std::string& id) override {
        // The 404 is let through here so that it can be reported with a message naming the
        // project; other failures are thrown inside get().
        const HttpResponse answer = get("/v9/projects/" + HttpClient::pathSegment(id), true);
        if (answer.status == 404)
            throw CallError("The Vercel project " + id + " does not exist or the token cannot reach it");
        const json body = parseAnswer(kName, answer);
        return {text(body, "id"), text(body, "name"), std::nullopt};
    }

    // Hashes the site, asks for the deployment, uploads what is missing, asks again and polls
    // until there is an address to return. The listener hears prepared, uploaded and deploying in
    // that order, also when nothing needs uploading.
    std::string deploy(const RemoteSite& site, const fs::path& dist,
                       DeployListener& listener) override {
        std::vector<SiteFile> files;
        uint64_t total = 0;
        for (const std::string& path : listSiteFiles(dist)) {
            m_http.throwIfStopped();
            const std::optional<std::string> bytes = readFileBytes(dist / path);
            if (!bytes)
                throw CallError("cannot read the built file " + path);
            total += bytes->size();
            if (total > kMaxDistZipBytes)
                throw CallError("The built site is larger than 512 MiB");
            files.push_back({path, sha1Hex(*bytes), bytes->size()});
        }
        json list = json::array();
        for (const SiteFile& f : files)
            list.push_back({{"file", f.path}, {"sha", f.sha}, {"size", f.size}});
        // Kept as a string because the same body is posted a second time after the uploads. A site
        // without a name is sent under its id.
        const std::string request =
            json{{"name", site.name.empty() ? site.id : site.name},
                 {"project", site.id},
                 {"target", "production"},
                 {"files", list},
                 {"projectSettings", {{"framework", nullptr}}}}
                .dump();

        HttpResponse created = createDeployment(request);
        std::set<std::string> missing = missingFiles(created);
        if (!missing.empty()) {
            upload(dist, files, missing, listener);
            created = createDeployment(request);
            if (!missingFiles(created).empty())
                throw CallError("Vercel still misses files after they were uploaded");
        } else {
            listener.prepared(0);
            listener.uploaded(0, 0);
        }
        if (!created.ok())
            failWithAnswer(kName, created, m_http.redactor());
        const std::string id = text(parseAnswer(kName, created), "id");
        if (id.empty())
            throw CallError("Vercel answered a deployment without an id");
        listener.deploying();
        // The callback decides how polling goes on: nullopt, for a state not handled here, means
        // ask again, a string is the final address, and an exception ends the deploy.
        return poll(m_http, m_endpoints, kName, [&]() -> std::optional<std::string> {
            const HttpResponse answer = get("/v13/deployments/" + HttpClient::pathSegment(id));
            const json body = parseAnswer(kName, answer);
            const std::string state = text(body, "readyState");
            if (state == "READY") {
                std::string host = text(body, "url");
                if (body.contains("alias") && body["alias"].is_array() && !body["alias"].empty() &&
                    body["alias"][0].is_string())
                    host = body["alias"][0].get<std::string>();
                // rfind with position 0 tests just the beginning, so a bare host name gets the
                // scheme put in front and one that has it is left as it is.
                return host.rfind("https://", 0) == 0 ? host : "https://" + host;
            }
            if (state == "ERROR" || state == "CANCELED") {
                const std::string message = peerText(text(body, "errorMessage"), m_http.redactor());
                throw CallError("Vercel could not deploy the site (" + state + ")" +
                                (message.empty() ? "" : ": " + message));
            }
            return std::nullopt;
        });
    }

private:
    // Turns an unsuccessful status into an exception, so callers go on with a usable answer.
    // `allowMissing` exempts 404 alone.
    HttpResponse get(const std::string& path, bool allowMissing = false,
                     size_t maxAnswerBytes = HttpRequest::kMaxAnswerBytes) {
        const HttpResponse answer =
            m_http.send({"GET", m_base + path, {m_auth}, {}, maxAnswerBytes});
        if (!answer.ok() && !(allowMissing && answer.status == 404))
            failWithAnswer(kName, answer, m_http.redactor());
        return answer;
    }

    // Hands back the answer unchecked, since a 400 listing missing files is an expected step of
    // deploy().
    HttpResponse createDeployment(const std::string& request) {
        return m_http.send({"POST", m_base + "/v13/deployments",
                            {m_auth, "Content-Type: application/json"}, request});
    }

    static std::set<std::string> missingFiles(const HttpResponse& answer) {
        if (answer.status != 400)
            return {};
        // Parsing without exceptions: a 400 whose body is not JSON gives a discarded value and is
        // treated as an ordinary failure by the caller.
        const json body = json::parse(answer.body, nullptr, false);
        if (body.is_discarded() || !body.contains("error") || !body["error"].is_object())
            return {};
        const json& error = body["error"];
        if (text(error, "code") != "missing_files" || !error.contains("missing") ||
            !error["missing"].is_array())
            return {};
        std::set<std::string> out;
        // Entries that are not strings are skipped, and the set merges repeated digests, which the
        // size comparison in upload() relies on.
        for (const json& sha : error["missing"])
            if (sha.is_string())
                out.insert(sha.get<std::string>());
        return out;
    }

    // Sends one file per missing digest and reports progress in bytes. With files A and B of equal
    // content and C, and both digests missing, A and C are sent and counted, B is not.
    void upload(const fs::path& dist, const std::vector<SiteFile>& files,
                const std::set<std::string>& missing, DeployListener& listener) {
        // Each digest once, whichever files share it.
        std::map<std::string, const SiteFile*> wanted;
        for (const SiteFile& f : files)
            if (missing.count(f.sha) && !wanted.count(f.sha))
                wanted[f.sha] = &f;
        // `wanted` holds digests taken from `missing`, so equal sizes mean that a local file was
        // found for every one.
        if (wanted.size() != missing.size())
            throw CallError("Vercel asked for files this site does not have");
        uint64_t total = 0;
        for (const auto& [sha, f] : wanted)
            total += f->size;
        listener.prepared(total);
        // Bytes of the files finished so far. With files of 300 and 200 bytes, 100 bytes into the
        // second reports 400 of 500.
        uint64_t done = 0;
        for (const SiteFile& f : files) {
            // The pointer comparison picks the file that was entered first for the digest; it
            // works because `files` is not changed while the pointers are held.
            if (!wanted.count(f.sha) || wanted[f.sha] != &f)
                continue;
            const std::optional<std::string> bytes = readFileBytes(dist / f.path);
            // The file is read a second time, so its digest is compared again; otherwise changed
            // bytes would go out under the old digest.
            if (!bytes || sha1Hex(*bytes) != f.sha)
                throw CallError("The built file " + f.path + " changed during the deploy");
            const HttpResponse answer = m_http.send(
                {"POST", m_base + "/v2/files",
                 {m_auth, "Content-Type: application/octet-stream", "x-vercel-digest: " + f.sha},
                 *bytes},
                [&](uint64_t sent, uint64_t) { listener.uploaded(done + sent, total); });
            if (!answer.ok())
                failWithAnswer(kName, answer, m_http.redactor());
            done += f.size;
            listener.uploaded(done, total);
        }
    }

    std::string m_base;
    std::string m_auth;
    const DeployEndpoints& m_endpoints;
    HttpClient& m_http;
};

} // namespace

std::unique_ptr<DeployPlatformClient> makeVercelClient(std::string base, std::string token,
                                                       const DeployEndpoints& endpoints,
                                                       HttpClient& http) {
    return std::make_unique<VercelClient>(std::move(base), std::move(token), endpoints, http);
}

} // namespace corelib::publishing::deploy_detail
