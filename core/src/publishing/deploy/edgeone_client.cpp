// EdgeOne Pages (China and Global) through its API-token interface: every call is a POST of
// {"Action": …} to the platform's base address. The built site goes as one zip to the object
// storage place the platform hands out with temporary keys (DescribePagesCosTempToken), a
// deployment is made of it (CreatePagesDeployment) and its state is polled
// (DescribePagesDeployments) until it is no longer "Process".
#include "publishing/deploy/deploy_platform.h"

#include "publishing/deploy/digest.h"
#include "publishing/dist_zip.h"
#include "wire.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace corelib::publishing::deploy_detail {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Plain ASCII comparisons, so the current locale cannot let other letters through.
bool isLowerAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A bucket ("pages-1250000000") or a region ("ap-guangzhou"): lower-case letters, digits and
// dashes, within `maxLength`; a bucket starts with a letter or a digit.
bool isStorageName(std::string_view name, size_t maxLength, bool leadingDash) {
    if (name.empty() || name.size() > maxLength || (!leadingDash && name.front() == '-'))
        return false;
    for (const char c : name)
        if (!isLowerAlnum(c) && c != '-')
            return false;
    return true;
}

// The longest upload folder taken from the platform; the storage's own keys are shorter.
constexpr size_t kMaxTargetPathBytes = 1024;

// "upload/pages-1/abc": segments of letters, digits, "_", "." and "-", none of them empty, "."
// or "..". Checked character by character: the text is the peer's and may be of any length.
bool isTargetPath(std::string_view path) {
    if (path.empty() || path.size() > kMaxTargetPathBytes)
        return false;
    size_t start = 0;
    // The condition is <= so that a trailing slash is noticed: for "a/" the second round starts at
    // 2, finds an empty segment and refuses the path.
    while (start <= path.size()) {
        // Without a further slash find gives npos, and min turns that into the end of the path.
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        // None of these characters needs percent-encoding, so the path that is signed reads the
        // same as the one in the URL.
        for (const char c : segment)
            if (!isLowerAlnum(c) && !(c >= 'A' && c <= 'Z') && c != '_' && c != '.' && c != '-')
                return false;
        start = end + 1;
    }
    return true;
}

// The object storage's request signature (HMAC-SHA1 over the method, the path and the signed
// headers), valid for an hour.
std::string storageAuthorization(const std::string& secretId, const std::string& secretKey,
                                 const std::string& method, const std::string& path,
                                 const std::vector<std::pair<std::string, std::string>>& headers) {
    const std::time_t now = std::time(nullptr);
    // The window opens a minute early, so a local clock slightly ahead of the storage's does not
    // make the signature look not yet valid. For now = 1000 it is "940;4600".
    const std::string keyTime = std::to_string(now - 60) + ";" + std::to_string(now + 3600);
    std::string headerList;
    std::string headerText;
    // The name list and the name=value text are built in one pass so their order agrees; the
    // storage rebuilds the signed text from the list.
    for (const auto& [name, value] : headers) { // already sorted, lower-case, URL-safe
        headerList += (headerList.empty() ? "" : ";") + name;
        headerText += (headerText.empty() ? "" : "&") + name + "=" + HttpClient::pathSegment(value);
    }
    // The empty line is the place of the query parameters. There are none, which matches the empty
    // q-url-param-list below.
    const std::string httpString = method + "\n" + path + "\n\n" + headerText + "\n";
    const std::string stringToSign = "sha1\n" + keyTime + "\n" + sha1Hex(httpString) + "\n";
    // Two rounds: the secret key signs the time window, and the hex result signs the request. The
    // secret itself is not part of the header, and a changed window invalidates the signature.
    const std::string signature = hmacSha1Hex(hmacSha1Hex(secretKey, keyTime), stringToSign);
    return "q-sign-algorithm=sha1&q-ak=" + secretId + "&q-sign-time=" + keyTime +
           "&q-key-time=" + keyTime + "&q-header-list=" + headerList +
           "&q-url-param-list=&q-signature=" + signature;
}

// One EdgeOne account, China or Global depending on the name and base address given. API requests
// go through call(), which unwraps the answer or throws; only the zip upload goes to the storage
// directly. The endpoints and the HTTP client are held by reference and must outlive this object.
class EdgeOneClient final : public DeployPlatformClient {
public:
    EdgeOneClient(std::string name, std::string base, std::string token,
                  const DeployEndpoints& endpoints, HttpClient& http)
        : m_name(std::move(name)), m_base(std::move(base)),
          m_auth("Authorization: Bearer " + token), m_endpoints(endpoints), m_http(http) {}

    std::string name() const override { return m_name; }

    std::vector<RemoteSite> listSites() override {
        std::vector<RemoteSite> out;
        constexpr int kLimit = int(kSitesPerPage);
        // At most 50 pages are asked for, offsets 0 to 4900, so a peer that keeps sending full
        // pages cannot hold the loop forever.
        for (int offset = 0; offset < 50 * kLimit; offset += kLimit) {
            const json response =
                call({{"Action", "DescribePagesProjects"}, {"Offset", offset}, {"Limit", kLimit}},
                     kMaxListPageBytes);
            const json projects = response.value("Projects", json::array());
            if (!projects.is_array())
                throw CallError(m_name + " answered a project list without projects");
            keepListedSites(out, projects, siteOf);
            // -1 stands for a missing total; then only a short page ends the loop.
            const int64_t total = response.value("TotalCount", int64_t(-1));
            // out can hold fewer sites than were listed, because keepListedSites leaves out those
            // with overlong texts. The total may then not be reached, and the short page ends the
            // loop instead.
            if (int(projects.size()) < kLimit || (total >= 0 && int64_t(out.size()) >= total))
                break;
        }
        return out;
    }

    RemoteSite site(const std::string& id) override {
        return siteOf(project(id));
    }

    std::string deploy(const RemoteSite& site, const fs::path& dist,
                       DeployListener& listener) override {
        // The whole zip is built in memory first, because its exact size is reported, signed and
        // sent.
        const std::vector<uint8_t> zip = zipFolder(dist);
        listener.prepared(zip.size());

        const json place = call({{"Action", "DescribePagesCosTempToken"}, {"ProjectId", site.id}});
        const std::string bucket = text(place, "Bucket");
        const std::string region = text(place, "Region");
        std::string target = text(place, "TargetPath");
        // Missing credentials read as an empty object, so the keys below come out empty and the
        // place is refused.
        const json credentials = place.value("Credentials", json::object());
        const std::string secretId = text(credentials, "TmpSecretId");
        const std::string secretKey = text(credentials, "TmpSecretKey");
        const std::string sessionToken = text(credentials, "Token");
        // Registered before the upload, because a failed upload quotes the storage's answer
        // through this client's redactor.
        m_http.addSecret(secretId);
        m_http.addSecret(secretKey);
        m_http.addSecret(sessionToken);
        // Outer slashes are removed first, since isTargetPath refuses the empty segments they
        // would leave: "/upload/a/" becomes "upload/a".
        while (!target.empty() && target.front() == '/')
            target.erase(0, 1);
        while (!target.empty() && target.back() == '/')
            target.pop_back();
        // The names go into a host name and a path: only what such names are made of.
        if (!isStorageName(bucket, 63, false) || !isStorageName(region, 40, true) ||
            !isTargetPath(target) || secretId.empty() || secretKey.empty())
            throw CallError(m_name + " answered an upload place this client cannot use");
        // The key has no leading slash. The URL and the signed path add one, while
        // CreatePagesDeployment gets the key as it is.
        const std::string key = target + "/site.zip";
        const std::string url =
            (m_endpoints.edgeoneUpload.empty()
                 ? "https://" + bucket + ".cos." + region + ".myqcloud.com"
                 : m_endpoints.edgeoneUpload) +
            "/" + key;
        const std::string length = std::to_string(zip.size());
        // Both signed headers are missing from the list handed to send below, so the transfer
        // itself must produce these same values or the signature will not match. The host is taken
        // from the final URL, so it follows an overridden upload address.
        const std::string authorization = storageAuthorization(
            secretId, secretKey, "put", "/" + key,
            {{"content-length", length}, {"host", HttpClient::hostOf(url)}});
        // The body is a view into zip, which must stay alive and unchanged until send returns.
        const HttpResponse uploaded = m_http.send(
            {"PUT", url,
             {"Authorization: " + authorization, "x-cos-security-token: " + sessionToken,
              "Content-Type: application/zip"},
             std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size())},
            [&](uint64_t sent, uint64_t total) { listener.uploaded(sent, total); });
        if (!uploaded.ok())
            failWithAnswer(m_name + " storage", uploaded, m_http.redactor());
        // Makes sure the listener sees completion even if the transfer did not report its last
        // bytes; StreamListener drops it when it is a repeat.
        listener.uploaded(zip.size(), zip.size());

        listener.deploying();
        // The upload alone publishes nothing: this call makes a production deployment from the
        // stored zip.
        const json created = call({{"Action", "CreatePagesDeployment"},
                                   {"ProjectId", site.id},
                                   {"ViaMeta", "Upload"},
                                   {"Provider", "Upload"},
                                   {"Env", "Production"},
                                   {"DistType", "Zip"},
                                   {"TempBucketPath", key}});
        const std::string deploymentId = text(created, "DeploymentId");
        if (deploymentId.empty())
            throw CallError(m_name + " answered a deployment without an id");
        // Filled in by the check below once the deployment succeeds; addressOf needs its
        // PreviewUrl.
        json deployment;
        // The string poll() returns is ignored here. The check answers nullopt to keep waiting and
        // an empty string to stop, since poll() looks only at whether there is a value.
        poll(m_http, m_endpoints, m_name, [&]() -> std::optional<std::string> {
            // Newest first, so the deployment just created is expected within these 50 even in a
            // project with a long history.
            const json list = call({{"Action", "DescribePagesDeployments"},
                                    {"ProjectId", site.id},
                                    {"Offset", 0},
                                    {"Limit", 50},
                                    {"OrderBy", "CreatedOn"},
                                    {"Order", "Desc"}});
            for (const json& d : list.value("Deployments", json::array())) {
                if (text(d, "DeploymentId") != deploymentId)
                    continue;
                const std::string status = text(d, "Status");
                if (status == "Process")
                    return std::nullopt;
                // Any status other than "Process" and "Success" counts as a failure, including an
                // unknown or missing one, so the poll does not wait for its time limit. The throw
                // passes straight through poll().
                if (status != "Success")
                    throw CallError(m_name + " could not deploy the site (" +
                                    peerText(status, m_http.redactor()) + ")");
                deployment = d;
                return std::string();
            }
            // Reached when the list does not hold the deployment at all; that is an error at once,
            // not a reason to keep polling.
            throw CallError(m_name + " lost the deployment " +
                            peerText(deploymentId, m_http.redactor()));
        });
        return addressOf(site.id, deployment);
    }

private:
    // The call's "Response"; a CallError with the platform's message when it failed.
    json call(const json& request, size_t maxAnswerBytes = HttpRequest::kMaxAnswerBytes) {
        const std::string sent = request.dump();
        const HttpResponse answer = m_http.send(
            {"POST", m_base, {m_auth, "Content-Type: application/json"}, sent, maxAnswerBytes});
        // Failure can show at three levels, checked from the outside in: the HTTP status, the
        // "Code" of the body, and an "Error" inside the response.
        if (!answer.ok())
            failWithAnswer(m_name, answer, m_http.redactor());
        const json body = parseAnswer(m_name, answer);
        // A missing "Code" counts as 0, while one that is not an integer, such as the string "0",
        // counts as a failure.
        const json code = body.value("Code", json(0));
        if (!(code.is_number_integer() && code.get<int64_t>() == 0))
            failWithAnswer(m_name, answer, m_http.redactor());
        const json data = body.value("Data", json::object());
        // A missing "Data" or "Response" becomes an empty object and passes, so callers must check
        // the fields they need. A "Data" that is not an object becomes null and is refused below.
        const json response = data.is_object() ? data.value("Response", json::object()) : json();
        if (!response.is_object() || response.contains("Error"))
            failWithAnswer(m_name, answer, m_http.redactor());
        return response;
    }

    json project(const std::string& id) {
        const json response = call({{"Action", "DescribePagesProjects"},
                                    {"Filters", {{{"Name", "ProjectId"}, {"Values", {id}}}}},
                                    {"Offset", 0},
                                    {"Limit", 10}});
        // The filter's answer is not taken on faith: only an entry with exactly this id is
        // returned, so a loosely applied filter cannot lead to another project.
        for (const json& p : response.value("Projects", json::array()))
            if (text(p, "ProjectId") == id)
                return p;
        throw CallError("The " + m_name + " project " + id +
                        " does not exist or the token cannot reach it");
    }

    // Missing fields become empty strings. The address stays unset without a domain, so that a
    // bare scheme is not shown as one.
    static RemoteSite siteOf(const json& project) {
        const std::string domain = text(project, "PresetDomain");
        return {text(project, "ProjectId"), text(project, "Name"),
                domain.empty() ? std::nullopt : std::optional<std::string>("https://" + domain)};
    }

    // A verified custom domain when the project has one; else the platform's own domain with
    // the access token it hands out for it.
    std::string addressOf(const std::string& projectId, const json& deployment) {
        // Read again after the deployment, so custom domains are judged by their present status.
        const json p = project(projectId);
        for (const json& domain : p.value("CustomDomains", json::array()))
            if (text(domain, "Status") == "Pass" && !text(domain, "Domain").empty())
                return "https://" + text(domain, "Domain");
        std::string host = text(deployment, "PreviewUrl");
        // The scheme is cut off because the token request takes the bare host and the address
        // built below adds the scheme again.
        if (host.rfind("https://", 0) == 0)
            host = host.substr(8);
        if (host.empty())
            host = text(p, "PresetDomain");
        if (host.empty())
            throw CallError(m_name + " deployed the site but named no address for it");
        // The site is already live at this point, so a failed token request is only traced and the
        // plain address is returned.
        try {
            const json access = call({{"Action", "DescribePagesEncipherToken"}, {"Text", host}});
            const std::string token = text(access, "Token");
            const json time = access.value("Timestamp", json());
            // Token and time are used together or not at all; an answer with only one of them
            // falls through to the plain address.
            if (!token.empty() && time.is_number_integer())
                return "https://" + host + "?eo_token=" + HttpClient::pathSegment(token) +
                       "&eo_time=" + std::to_string(time.get<int64_t>());
        } catch (const CallError& e) {
            m_http.trace(std::string("no access token for the address: ") + e.what());
        }
        return "https://" + host;
    }

    std::string m_name;
    std::string m_base;
    std::string m_auth;
    const DeployEndpoints& m_endpoints;
    HttpClient& m_http;
};

} // namespace

std::unique_ptr<DeployPlatformClient> makeEdgeOneClient(std::string name, std::string base,
                                                        std::string token,
                                                        const DeployEndpoints& endpoints,
                                                        HttpClient& http) {
    return std::make_unique<EdgeOneClient>(std::move(name), std::move(base), std::move(token),
                                           endpoints, http);
}

} // namespace corelib::publishing::deploy_detail
