// Deploys through the real core to fake platforms on 127.0.0.1 that record every request: what
// each platform is sent, how failures end the stream, the history kept of each run, and that no
// secret reaches the log.
#include "publishing_stream_fixture.h"

#include "../support/hostile_answers.h"

#include "publishing/deploy/deploy_log_store.h"
#include "publishing/publishing_schema.h"
#include "publishing/deploy/digest.h"
#include "publishing/deploy/http_client.h"
#include "publishing/deploy/redactor.h"
#include "publishing/publishing_schema.h"
#include "store/sqlite_connection.h"
#include "store/store.h"

#include <gmock/gmock.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using corelib::CallError;
using corelib::DeployEvent;
using corelib::DeployParams;
using nlohmann::json;
using namespace publishing_fixture;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Long and mixed in letter case, so the tests can look for it whole, in pieces, in another case or
// encoded in whatever a run shows or writes.
const std::string kToken = "tok_SECRET_a1b2c3d4";

// A copy of the parts of a request the tests look at. It stays valid after httplib has dropped the
// request itself.
struct Recorded {
    std::string method;
    std::string path; // with its query
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const {
        // An absent header reads as an empty string, so a test comparing it with an expected value
        // fails instead of reading past the end. httplib compares header names without regard to
        // letter case.
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    // Parsing without exceptions: a body that is not JSON, such as a zip, gives a discarded value
    // instead of throwing on the server's thread.
    json jsonBody() const { return json::parse(body, nullptr, false); }
};

// A platform on 127.0.0.1 at a random port. Every request is recorded, then answered by
// `handle`; `release()` frees handlers that wait (a silent peer).
class FakePeer {
public:
    using Handler = std::function<void(const Recorded&, httplib::Response&)>;

    explicit FakePeer(Handler handle) : m_handle(std::move(handle)) {
        const auto record = [this](const httplib::Request& req, httplib::Response& res) {
            Recorded r{req.method, req.target, req.headers, req.body};
            {
                // The lock ends before the handler is called. A handler may call hold(), which
                // takes the same mutex, and requests() must work while it waits there.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(r);
            }
            m_handle(r, res);
        };
        // The pattern takes each path, so a request to an unexpected address is recorded as well
        // and the handler decides on its answer. A method without a route, such as DELETE, is
        // neither recorded nor handled.
        m_server.Get(".*", record);
        m_server.Post(".*", record);
        m_server.Put(".*", record);
        // The port is bound before the thread starts, so base() is right as soon as the
        // constructor returns and fakes can run side by side without agreeing on numbers.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() does nothing to a server whose loop has not begun yet, which would then
        // accept for good.
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~FakePeer() {
        // Must come first. A handler still waiting in hold() would keep the server's worker busy,
        // and the join below would never return.
        release();
        m_server.stop();
        m_thread.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Returns a copy made under the lock, since the server's threads may add requests while the
    // test reads.
    std::vector<Recorded> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // Keeps the order of arrival. The path is compared by its beginning only and includes the
    // query, so "/v1" also finds "/v1?x=1".
    std::vector<Recorded> requests(const std::string& method, const std::string& pathStart) {
        std::vector<Recorded> out;
        for (const Recorded& r : requests())
            if (r.method == method && r.path.rfind(pathStart, 0) == 0)
                out.push_back(r);
        return out;
    }

    // Blocks the calling handler until release().
    void hold() {
        // m_free is not set back, so after a release() each later hold() returns at once.
        std::unique_lock lock(m_mutex);
        m_released.wait(lock, [this] { return m_free; });
    }
    void release() {
        {
            // Changed under the mutex, so a handler that has just found m_free false and is about
            // to sleep cannot miss the wake-up.
            std::lock_guard lock(m_mutex);
            m_free = true;
        }
        // Wakes all waiters, as several uploads may be held at the same time.
        m_released.notify_all();
    }

private:
    Handler m_handle;
    httplib::Server m_server;
    int m_port = 0;
    // Joined in the destructor's body, while the members declared after it still exist for the
    // requests being finished.
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_free = false;
    std::vector<Recorded> m_requests;
};

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Everything a run left where a user or a bug report could see it.
std::string everythingWritten(const fs::path& documents) {
    // Reads the files of all runs so far in the test, not just the last one. Without a logs folder
    // the iterator throws, so a check that a secret is absent cannot pass for want of the folder.
    std::string out;
    for (const auto& entry : fs::recursive_directory_iterator(documents / "logs"))
        if (entry.is_regular_file())
            out += corelib::publishing::readFileBytes(entry.path()).value_or("");
    return out;
}

// A Vercel that already holds the file `known` and serves the project "prj_1".
class FakeVercel {
public:
    // `known` holds SHA-1 digests in hex, the form in which files are named in uploads and
    // deployments.
    explicit FakeVercel(std::set<std::string> known = {}) : m_known(std::move(known)) {}

    // Set to answer a request before the normal flow does.
    std::function<bool(const Recorded&, httplib::Response&)> override;

private:
    // Runs on the server's threads, where uploads may overlap: hence the lock around m_known and
    // the atomic poll counter.
    void handle(const Recorded& r, httplib::Response& res) {
        // A false result passes the request on to the normal flow, so an override may also just
        // delay or count requests.
        if (override && override(r, res))
            return;
        if (r.method == "GET" && r.path == "/v9/projects/prj_1")
            return answer(res, 200, {{"id", "prj_1"}, {"name", "travel"}});
        if (r.method == "POST" && r.path == "/v2/files") {
            std::lock_guard lock(m_mutex);
            // The digest is taken from the header as sent, without hashing the body; the test that
            // cares compares the two itself.
            m_known.insert(r.header("x-vercel-digest"));
            return answer(res, 200, json::object());
        }
        if (r.method == "POST" && r.path == "/v13/deployments") {
            // Creating a deployment doubles as the question which files are wanted: unknown
            // digests are listed in a 400, and only when none is missing does the deployment come
            // into being. Two files with the same bytes put their digest into the list twice, so
            // the client has to drop the repeat itself.
            json missing = json::array();
            std::lock_guard lock(m_mutex);
            const json body = r.jsonBody();
            for (const json& f : body["files"])
                if (!m_known.count(f["sha"].get<std::string>()))
                    missing.push_back(f["sha"]);
            if (!missing.empty())
                return answer(res, 400,
                              {{"error", {{"code", "missing_files"}, {"message", "Missing files"},
                                          {"missing", missing}}}});
            return answer(res, 200, {{"id", "dpl_1"}, {"readyState", "QUEUED"}});
        }
        if (r.method == "GET" && r.path == "/v13/deployments/dpl_1") {
            // Building at the first look, ready at the next.
            if (++m_polls < 2)
                return answer(res, 200, {{"id", "dpl_1"}, {"readyState", "BUILDING"}});
            return answer(res, 200,
                          {{"id", "dpl_1"}, {"readyState", "READY"}, {"url", "travel-abc.vercel.app"}});
        }
        // Whatever the flow above does not know gets a 404, so a wrong path or method makes the
        // run fail instead of passing unnoticed.
        answer(res, 404, {{"error", {{"code", "not_found"}, {"message", "No such thing"}}}});
    }

    std::mutex m_mutex;
    std::set<std::string> m_known;
    std::atomic<int> m_polls{0};

public:
    // Last: its thread uses the members above, so it goes first.
    FakePeer peer{[this](const Recorded& r, httplib::Response& res) { handle(r, res); }};
};

// A test points `setup` at its fake platforms and calls deploy(), which runs the real module to
// the end of its stream. The events, the fake's recorded requests, the history and the log files
// are then compared with one another.
class DeployTest : public PublishingStreamTest {
protected:
    void SetUp() override {
        PublishingStreamTest::SetUp();
        // Fakes change state by the number of polls and not by time, so a short interval only
        // saves waiting. The limit is wide enough not to end a run on a slow machine.
        setup.endpoints.pollInterval = std::chrono::milliseconds(5);
        setup.endpoints.pollLimit = std::chrono::seconds(30);
    }

    // The two empty members are the secret id and the secret key; these tests sign in with the
    // token alone.
    static DeployParams params(const std::string& platform, const std::string& remote,
                               bool reExport = false) {
        return {platform, kToken, std::nullopt, std::nullopt, remote, reExport};
    }

    // A run on a module made with the `setup` of now.
    Stream<DeployEvent> deploy(int32_t site, const DeployParams& p) {
        // A module already made would go on using the endpoints and timeouts it was made with.
        // Dropping it lets publishing() make one from the present `setup`.
        module.reset();
        const auto sink = nextSink();
        publishing().deployRun(sink, p, uint32_t(site));
        return recorder.wait<DeployEvent>(sink.channel);
    }

    // The kinds of the stream's events in order, progress runs folded into one.
    static std::vector<std::string> kinds(const Stream<DeployEvent>& stream) {
        // Indexed by the position of the event's type in the variant, so this order has to follow
        // that of the alternatives in DeployEvent. A new alternative in the middle shifts the
        // names after it.
        static const char* const names[] = {"started",   "exportStarted", "exporting",
                                            "exportDone", "exportFailed", "preparing",
                                            "preparingDone", "uploading", "deploying",
                                            "done",      "error"};
        std::vector<std::string> out;
        for (const DeployEvent& e : stream.items) {
            const std::string name = names[e.value.index()];
            // Only neighbours are folded: uploading, uploading, deploying reads as two kinds,
            // while a kind that came back later would show a second time.
            if (out.empty() || out.back() != name)
                out.push_back(name);
        }
        return out;
    }

    // Collects what a run has to say in words, mostly to explain a failed check. Events other than
    // the three named here add nothing.
    static std::string allText(const Stream<DeployEvent>& stream) {
        std::string out;
        for (const DeployEvent& e : stream.items)
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    // Has to be decided at compile time: the lambda is built for each alternative,
                    // and not all of them have a `message` or a `deployUrl`.
                    if constexpr (std::is_same_v<V, DeployEvent::error>)
                        out += v.message;
                    else if constexpr (std::is_same_v<V, DeployEvent::done>)
                        out += v.deployUrl;
                    else if constexpr (std::is_same_v<V, DeployEvent::exportFailed>)
                        out += v.message;
                },
                e.value);
        return out;
    }
};

TEST_F(DeployTest, VercelGetsEachDigestOnceAndADeploymentListingEveryFile) {
    const int32_t site = makeSite(6);
    // Build first, so the platform can already hold one of the files.
    const auto exportSink = nextSink();
    publishing().publishExportSiteStream(exportSink, uint32_t(site), "", true);
    ASSERT_TRUE(recorder.wait<corelib::ExportEvent>(exportSink.channel).last<corelib::ExportEvent::done>());
    // Two files with the same bytes go up once.
    corelib::publishing::writeFileBytes(dist(site) / "copy-a.txt", "same bytes");
    // Both copies are written into the finished build, so they reach the platform only because the
    // run takes the build as it is instead of exporting again.
    corelib::publishing::writeFileBytes(dist(site) / "copy-b.txt", "same bytes");
    const auto files = filesBelow(dist(site));
    // Given to the fake as already held, which must keep index.html out of the uploads but not out
    // of the deployment's list.
    const std::string knownSha = corelib::publishing::sha1Hex(files.at("index.html"));

    FakeVercel vercel({knownSha});
    setup.endpoints.vercel = vercel.peer.base();
    const auto stream = deploy(site, params("vercel", "prj_1"));

    ASSERT_TRUE(stream.ended);
    // No export events: a build exists and the parameters do not ask for a new one.
    EXPECT_EQ(kinds(stream), (std::vector<std::string>{"started", "preparing", "preparingDone",
                                                       "uploading", "deploying", "done"}))
        << allText(stream);
    ASSERT_TRUE(stream.last<DeployEvent::done>());
    // The fake answers a bare host name; the scheme is put in front by the client.
    EXPECT_EQ(stream.last<DeployEvent::done>()->deployUrl, "https://travel-abc.vercel.app");

    // A set, so the two files with the same bytes count as one expected upload.
    std::set<std::string> expectedUploads;
    for (const auto& [name, bytes] : files)
        expectedUploads.insert(corelib::publishing::sha1Hex(bytes));
    expectedUploads.erase(knownSha);
    // A multiset, because a digest sent twice must make the comparison below fail; a set would
    // hide the repeat.
    std::multiset<std::string> uploaded;
    for (const Recorded& r : vercel.peer.requests("POST", "/v2/files")) {
        // The fake believes the header, so the agreement of digest and body is checked here.
        EXPECT_EQ(r.header("x-vercel-digest"), corelib::publishing::sha1Hex(r.body));
        uploaded.insert(r.header("x-vercel-digest"));
    }
    EXPECT_EQ(uploaded, std::multiset<std::string>(expectedUploads.begin(), expectedUploads.end()));
    const auto last = stream.last<DeployEvent::uploading>();
    ASSERT_TRUE(last);
    // The last progress event has to reach the full amount, or a progress bar would stop short of
    // its end.
    EXPECT_EQ(last->bytesSent, last->totalBytes);
    EXPECT_EQ(last->percent, 100u);

    const auto creates = vercel.peer.requests("POST", "/v13/deployments");
    // The first attempt is refused with the missing digests, the second follows the uploads and
    // succeeds.
    ASSERT_EQ(creates.size(), 2u);
    std::map<std::string, std::string> listed;
    const json created = creates.back().jsonBody();
    for (const json& f : created["files"])
        listed[f["file"].get<std::string>()] = f["sha"].get<std::string>();
    // Compared by file name: both copies and the file that was not uploaded have to be listed,
    // each with its digest.
    ASSERT_EQ(listed.size(), files.size());
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(listed[name], corelib::publishing::sha1Hex(bytes)) << name;
    EXPECT_EQ(created["project"], "prj_1");
    for (const Recorded& r : vercel.peer.requests())
        EXPECT_EQ(r.header("Authorization"), "Bearer " + kToken) << r.path;

    const auto history = publishing().deployLogList(site);
    ASSERT_EQ(history.size(), 1u);
    // The id announced in the stream's first event leads to the stored entry.
    EXPECT_EQ(history[0].id, stream.last<DeployEvent::started>()->logId);
    EXPECT_EQ(history[0].status, "success");
    EXPECT_EQ(history[0].platform, "vercel");
    // The label is the name from the project's answer, not the id "prj_1" that was passed in.
    EXPECT_EQ(history[0].remoteSiteLabel, "travel");
    EXPECT_EQ(history[0].deployUrl, "https://travel-abc.vercel.app");
    EXPECT_GT(history[0].distBytes, 0);
    EXPECT_THAT(everythingWritten(dir), Not(HasSubstr(kToken)));
}

TEST_F(DeployTest, NetlifyGetsTheBuiltSiteAsOneZipAfterAnExportOfItsOwn) {
    const int32_t site = makeSite(4);
    // Answers just three requests: the site, the new deploy and that deploy's state. Anything else
    // is a 404 and would end the run.
    FakePeer netlify([](const Recorded& r, httplib::Response& res) {
        if (r.method == "GET" && r.path == "/api/v1/sites/site-1")
            return answer(res, 200, {{"id", "site-1"}, {"name", "travel"},
                                     {"ssl_url", "https://travel.netlify.app"}});
        if (r.method == "POST" && r.path == "/api/v1/sites/site-1/deploys")
            return answer(res, 200, {{"id", "dep-9"}, {"state", "uploaded"}});
        if (r.method == "GET" && r.path == "/api/v1/deploys/dep-9")
            return answer(res, 200, {{"id", "dep-9"}, {"state", "ready"},
                                     {"ssl_url", "https://travel.netlify.app"}});
        answer(res, 404, {{"message", "Not Found"}});
    });
    setup.endpoints.netlify = netlify.base();
    const auto stream = deploy(site, params("netlify", "site-1"));

    ASSERT_TRUE(stream.ended);
    // No build yet: the run exports first.
    EXPECT_EQ(kinds(stream),
              (std::vector<std::string>{"started", "exportStarted", "exporting", "exportDone",
                                        "preparing", "preparingDone", "uploading", "deploying",
                                        "done"}))
        << allText(stream);
    ASSERT_TRUE(stream.last<DeployEvent::done>());
    EXPECT_EQ(stream.last<DeployEvent::exportDone>()->pages, 1u + 4 + 5);
    EXPECT_EQ(stream.last<DeployEvent::done>()->deployUrl, "https://travel.netlify.app");
    const auto uploads = netlify.requests("POST", "/api/v1/sites/site-1/deploys");
    // The whole site goes in a single request, unlike the file-by-file upload to Vercel.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("Content-Type"), "application/zip");
    const std::vector<uint8_t> zip(uploads[0].body.begin(), uploads[0].body.end());
    // Names and bytes of the unpacked zip must equal the build folder, so a file left out, added
    // or renamed shows.
    EXPECT_EQ(unzip(zip), filesBelow(dist(site)));
    // The size announced before the upload is that of the zip as sent, not of the files inside it.
    EXPECT_EQ(stream.last<DeployEvent::preparingDone>()->totalBytes, zip.size());
    EXPECT_THAT(everythingWritten(dir), Not(HasSubstr(kToken)));
}

TEST_F(DeployTest, EdgeOneUploadsToItsStoragePlaceWithTheTemporaryKeyAndKeepsItOutOfTheLog) {
    const int32_t site = makeSite(3);
    const std::string tmpKey = "tmpKEY_zz9988", tmpToken = "sessTOKEN_qq7766";
    // Counted on the server's threads and captured by reference, hence atomic.
    std::atomic<int> polls{0};
    FakePeer edgeone([&](const Recorded& r, httplib::Response& res) {
        // Wraps an answer as the client expects it: the result sits in Data.Response below a Code
        // of 0.
        const auto ok = [&](json response) {
            response["RequestId"] = "req-1";
            answer(res, 200, {{"Code", 0}, {"Data", {{"Response", response}}}});
        };
        // Handled before anything is parsed, as the body of the upload is a zip and not JSON.
        if (r.method == "PUT" && r.path == "/upload/pages-1/abc/site.zip")
            return answer(res, 200, json::object());
        const json body = r.jsonBody();
        // The API calls share one path; only the Action member of the body tells them apart.
        const std::string action = body.value("Action", "");
        if (action == "DescribePagesProjects")
            return ok({{"TotalCount", 1},
                       {"Projects", {{{"ProjectId", "pages-1"}, {"Name", "travel"},
                                      {"PresetDomain", "travel-1.edgeone.app"},
                                      {"CustomDomains", json::array()}}}}});
        if (action == "DescribePagesCosTempToken")
            return ok({{"Credentials", {{"TmpSecretId", "AKIDtmp_55"}, {"TmpSecretKey", tmpKey},
                                        {"Token", tmpToken}}},
                       {"Bucket", "pages-bucket-1"}, {"Region", "ap-guangzhou"},
                       {"TargetPath", "upload/pages-1/abc"}, {"ExpiredTime", 1700003600}});
        if (action == "CreatePagesDeployment")
            return ok({{"DeploymentId", "dep-1"}});
        // The first poll finds the deployment in "Process", the second in "Success", so the run
        // has to ask at least twice.
        if (action == "DescribePagesDeployments")
            return ok({{"Deployments", {{{"DeploymentId", "dep-1"},
                                         {"Status", ++polls < 2 ? "Process" : "Success"}}}}});
        if (action == "DescribePagesEncipherToken")
            return ok({{"Token", "enc"}, {"Timestamp", 1700000000}});
        // An unknown action is refused inside the envelope, with HTTP status 200 and Code 0, so
        // the status alone would not reveal it.
        answer(res, 200, {{"Code", 0}, {"Data", {{"Response", {{"Error", {{"Code", "InvalidAction"}, {"Message", action}}}}}}}});
    });
    // API and storage are separate endpoints that here lead to the same fake; the "/v1" lets the
    // test tell API calls from the upload by path.
    setup.endpoints.edgeoneCn = edgeone.base() + "/v1";
    setup.endpoints.edgeoneUpload = edgeone.base();
    // The older word for the China platform.
    const auto stream = deploy(site, params("edgeone", "pages-1"));

    ASSERT_TRUE(stream.ended);
    ASSERT_TRUE(stream.last<DeployEvent::done>()) << allText(stream);
    // Put together from two answers: the project's PresetDomain, then Token and Timestamp from
    // DescribePagesEncipherToken as its query.
    EXPECT_EQ(stream.last<DeployEvent::done>()->deployUrl,
              "https://travel-1.edgeone.app?eo_token=enc&eo_time=1700000000");

    std::vector<std::string> actions;
    for (const Recorded& r : edgeone.requests("POST", "/v1")) {
        EXPECT_EQ(r.header("Authorization"), "Bearer " + kToken);
        const json body = r.jsonBody();
        // The parameters lie beside Action at the top level; the Data wrapper belongs to answers
        // only.
        EXPECT_FALSE(body.contains("Data"));
        actions.push_back(body.value("Action", ""));
        if (actions.back() == "CreatePagesDeployment") {
            EXPECT_EQ(body["ProjectId"], "pages-1");
            EXPECT_EQ(body["DistType"], "Zip");
            // TargetPath and file name joined, without the leading slash that the same path has in
            // the PUT request.
            EXPECT_EQ(body["TempBucketPath"], "upload/pages-1/abc/site.zip");
        }
    }
    // Only the first three calls have a fixed order to check here; what follows includes the
    // polls, whose number depends on the answers.
    EXPECT_EQ(std::vector<std::string>(actions.begin(), actions.begin() + 3),
              (std::vector<std::string>{"DescribePagesProjects", "DescribePagesCosTempToken",
                                        "CreatePagesDeployment"}));
    const auto uploads = edgeone.requests("PUT", "/upload/");
    ASSERT_EQ(uploads.size(), 1u);
    // The storage is given a signature under the temporary key's id, where the API calls above
    // carry the bearer token.
    EXPECT_THAT(uploads[0].header("Authorization"),
                HasSubstr("q-sign-algorithm=sha1&q-ak=AKIDtmp_55&"));
    // The session token belongs to the temporary key and travels in a header of its own.
    EXPECT_EQ(uploads[0].header("x-cos-security-token"), tmpToken);
    EXPECT_EQ(unzip({uploads[0].body.begin(), uploads[0].body.end()}), filesBelow(dist(site)));

    // The history stores the present name even though the run was started with the older word.
    EXPECT_EQ(publishing().deployLogList(site).at(0).platform, "edgeone_cn");
    const std::string written = everythingWritten(dir);
    // Two of the three come from the platform's answer and not from the caller, so the log has to
    // hide secrets learned during the run as well.
    for (const std::string& secret : {kToken, tmpKey, tmpToken})
        EXPECT_THAT(written, Not(HasSubstr(secret)));
}

// An EdgeOne that deploys "pages-1" when nothing is changed; `change` may rewrite the response
// of any action before it goes.
class FakeEdgeOne {
public:
    std::function<void(const std::string& action, json& response)> change;

private:
    void handle(const Recorded& r, httplib::Response& res) {
        // Accepts an upload to any path; the tests look at the recorded requests to see where it
        // went, or that there was none.
        if (r.method == "PUT")
            return answer(res, 200, json::object());
        const std::string action = r.jsonBody().value("Action", "");
        // Stays null for an action not listed below, and is then sent as a null Response.
        json response;
        if (action == "DescribePagesProjects")
            response = {{"TotalCount", 1},
                        {"Projects", {{{"ProjectId", "pages-1"}, {"Name", "travel"},
                                       {"PresetDomain", "travel-1.edgeone.app"},
                                       {"CustomDomains", json::array()}}}}};
        else if (action == "DescribePagesCosTempToken")
            response = {{"Credentials", {{"TmpSecretId", "AKIDtmp_55"},
                                         {"TmpSecretKey", "tmpKEY_zz9988"},
                                         {"Token", "sessTOKEN_qq7766"}}},
                        {"Bucket", "pages-bucket-1"}, {"Region", "ap-guangzhou"},
                        {"TargetPath", "upload/pages-1/abc"}};
        else if (action == "CreatePagesDeployment")
            response = {{"DeploymentId", "dep-1"}};
        else if (action == "DescribePagesDeployments")
            response = {{"Deployments", {{{"DeploymentId", "dep-1"}, {"Status", "Success"}}}}};
        else if (action == "DescribePagesEncipherToken")
            response = {{"Token", "enc"}, {"Timestamp", 1700000000}};
        // Works on the bare response before it is wrapped, so a test can replace one member and
        // leave the rest valid.
        if (change)
            change(action, response);
        answer(res, 200, {{"Code", 0}, {"Data", {{"Response", response}}}});
    }

public:
    // Declared after `change`, so the fake's thread has ended before the function it calls is
    // destroyed.
    FakePeer peer{[this](const Recorded& r, httplib::Response& res) { handle(r, res); }};
};

TEST_F(DeployTest, AnUploadPlaceOfAnyLengthOrShapeEndsTheRunWithAClearError) {
    const int32_t site = makeSite(1);
    std::string endless;
    for (int i = 0; i < 50'000; ++i)
        endless += "a/";
    // 50,000 times "a/" is 100,000 characters; without the last slash 99,999 are left. The case
    // below adds a "b" to reach exactly 100,000 with no empty segment at the end.
    endless.pop_back();
    ASSERT_EQ(endless.size(), 99'999u);
    // Each case spoils one of bucket, region and target and keeps the other two valid, so the
    // refusal can only come from that one.
    const struct {
        const char* what;
        std::string bucket, region, target;
    } cases[] = {
        {"a path of 100,000 characters", "pages-bucket-1", "ap-guangzhou", endless + "b"},
        {"a path of 100,000 characters of one segment", "pages-bucket-1", "ap-guangzhou",
         std::string(100'000, 'a')},
        {"a parent folder", "pages-bucket-1", "ap-guangzhou", "upload/../../etc"},
        {"a dot segment", "pages-bucket-1", "ap-guangzhou", "upload/./x"},
        {"an empty segment", "pages-bucket-1", "ap-guangzhou", "upload//x"},
        {"a blank", "pages-bucket-1", "ap-guangzhou", "upload/a b"},
        {"a query", "pages-bucket-1", "ap-guangzhou", "upload/a?b"},
        {"a bucket with a dot", "pages.evil.com", "ap-guangzhou", "upload/x"},
        {"a bucket starting with a dash", "-bucket", "ap-guangzhou", "upload/x"},
        {"a bucket of 64 characters", std::string(64, 'b'), "ap-guangzhou", "upload/x"},
        {"a region of 100,000 characters", "pages-bucket-1", std::string(100'000, 'r'), "upload/x"},
        {"an upper-case region", "pages-bucket-1", "AP-guangzhou", "upload/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake for each case, so the check for uploads sees the requests of this run alone.
        FakeEdgeOne edgeone;
        edgeone.change = [&](const std::string& action, json& response) {
            if (action != "DescribePagesCosTempToken")
                return;
            response["Bucket"] = c.bucket;
            response["Region"] = c.region;
            response["TargetPath"] = c.target;
        };
        setup.endpoints.edgeoneCn = edgeone.peer.base() + "/v1";
        setup.endpoints.edgeoneUpload = edgeone.peer.base();
        const auto stream = deploy(site, params("edgeone_cn", "pages-1"));

        ASSERT_TRUE(stream.ended);
        // The error has to be the very last event of the stream.
        const auto* error = std::get_if<DeployEvent::error>(&stream.items.back().value);
        ASSERT_NE(error, nullptr) << allText(stream);
        // The same words for all cases: the refused value is not quoted, however long it is.
        EXPECT_EQ(error->message, "EdgeOne (China) answered an upload place this client cannot use");
        // The place is judged before anything is sent, so no part of the site leaves for an
        // address made from it.
        EXPECT_TRUE(edgeone.peer.requests("PUT", "/").empty());
        // Entry 0 is the newest; the runs of the earlier cases lie behind it.
        EXPECT_EQ(publishing().deployLogList(site).at(0).status, "failed");
    }
    // The longest path the storage takes still goes.
    FakeEdgeOne edgeone;
    // "upload/" has 7 characters, so 1017 of "p" bring the path to 1024.
    const std::string longest = "upload/" + std::string(1024 - 7, 'p');
    edgeone.change = [&](const std::string& action, json& response) {
        // Slashes at both ends are dropped and do not count: 1026 characters are answered, 1024
        // are used.
        if (action == "DescribePagesCosTempToken")
            response["TargetPath"] = "/" + longest + "/";
    };
    setup.endpoints.edgeoneCn = edgeone.peer.base() + "/v1";
    setup.endpoints.edgeoneUpload = edgeone.peer.base();
    const auto stream = deploy(site, params("edgeone_cn", "pages-1"));
    ASSERT_TRUE(stream.last<DeployEvent::done>()) << allText(stream);
    const auto uploads = edgeone.peer.requests("PUT", "/");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].path, "/" + longest + "/site.zip");
}

// A platform's own words are quoted in the error, the history and the log, never whole.
TEST_F(DeployTest, APlatformsTextsAreCutWhereverTheyGo) {
    const int32_t site = makeSite(1);
    const std::string huge(15'000'000, 'e');
    // The token stands near the front, inside the part that is quoted. At the far end the cut
    // alone would have removed it, and hiding it would go untested.
    const std::string hugeWithToken = "revoked " + kToken + " " + huge;
    struct Case {
        const char* what;
        std::string platform;
        std::string shows;
    };
    const Case cases[] = {
        {"Vercel's errorMessage", "vercel", "Vercel could not deploy the site (ERROR): revoked [redacted] eee"},
        {"Netlify's error_message", "netlify", "Netlify could not deploy the site: revoked [redacted] eee"},
        {"EdgeOne's Status", "edgeone_cn", "EdgeOne (China) could not deploy the site (eeee"},
        {"EdgeOne's DeploymentId", "edgeone_global", "EdgeOne (Global) lost the deployment eeee"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three fakes are built for each case, but only the one belonging to c.platform is
        // asked.
        FakeVercel vercel;
        vercel.override = [&](const Recorded& r, httplib::Response& res) {
            // Only the question for the deployment's state is answered differently; project,
            // uploads and creation take the normal flow.
            if (r.path != "/v13/deployments/dpl_1")
                return false;
            answer(res, 200, {{"id", "dpl_1"}, {"readyState", "ERROR"}, {"errorMessage", hugeWithToken}});
            return true;
        };
        FakePeer netlify([&](const Recorded& r, httplib::Response& res) {
            if (r.path == "/api/v1/sites/site-1")
                return answer(res, 200, {{"id", "site-1"}, {"name", "travel"}});
            if (r.path == "/api/v1/sites/site-1/deploys")
                return answer(res, 200, {{"id", "dep-9"}});
            answer(res, 200, {{"id", "dep-9"}, {"state", "error"}, {"error_message", hugeWithToken}});
        });
        FakeEdgeOne edgeone;
        // Two cases in one function. For China the state itself is huge. For Global the id given
        // at creation is huge, while the list of deployments still names "dep-1", so the run
        // cannot find its own deployment.
        edgeone.change = [&](const std::string& action, json& response) {
            if (action == "DescribePagesDeployments" && c.platform == "edgeone_cn")
                response["Deployments"][0]["Status"] = huge;
            if (action == "CreatePagesDeployment" && c.platform == "edgeone_global")
                response["DeploymentId"] = huge;
        };
        setup.endpoints.vercel = vercel.peer.base();
        setup.endpoints.netlify = netlify.base();
        setup.endpoints.edgeoneCn = edgeone.peer.base() + "/v1";
        setup.endpoints.edgeoneGlobal = edgeone.peer.base() + "/v1";
        setup.endpoints.edgeoneUpload = edgeone.peer.base();
        const std::string remote = c.platform == "vercel"    ? "prj_1"
                                   : c.platform == "netlify" ? "site-1"
                                                             : "pages-1";
        const auto stream = deploy(site, params(c.platform, remote, true));

        ASSERT_TRUE(stream.ended);
        const auto* error = std::get_if<DeployEvent::error>(&stream.items.back().value);
        // Cut here too, or a failing check would print millions of characters.
        ASSERT_NE(error, nullptr) << allText(stream).substr(0, 300);
        EXPECT_THAT(error->message, HasSubstr(c.shows));
        EXPECT_LE(error->message.size(), 300u);
        const std::string stored = publishing().deployLogList(site).at(0).errorMessage;
        // Event and history hold the same shortened text, not two separate cuts.
        EXPECT_EQ(stored, error->message);
        std::istringstream log(everythingWritten(dir));
        // Measures the longest line of all log files. A quoted answer of 15 million characters
        // would go far beyond 1000, whichever part of the run wrote it.
        size_t longest = 0;
        for (std::string line; std::getline(log, line);)
            longest = std::max(longest, line.size());
        EXPECT_LE(longest, 1000u);
    }
    EXPECT_THAT(everythingWritten(dir), Not(HasSubstr(kToken)));
}

TEST_F(DeployTest, FailuresEndTheStreamWithAnErrorAndAFailedHistoryEntry) {
    // A peer that stops sending is given up after a second of silence.
    setup.http.lowSpeedBytesPerSecond = 1024;
    setup.http.lowSpeedSeconds = 1;
    setup.http.connectTimeoutSeconds = 5;
    const int32_t site = makeSite(3);
    // Its theme cannot be exported, which is what the last case below needs.
    const int32_t broken =
        publishing().publishSiteCreate({"Broken", "", "someone/unknown-theme", std::nullopt, "{}"}).id;

    // `peer` returns true when it has answered and may be empty for a fake that behaves;
    // `exportFailed` says which kind of event has to end the stream.
    struct Case {
        const char* name;
        std::function<bool(FakeVercel&, const Recorded&, httplib::Response&)> peer;
        int32_t site;
        bool reExport;
        std::string remote;
        std::string message;
        bool exportFailed = false;
    };
    const Case cases[] = {
        {"a token the platform refuses",
         [](FakeVercel&, const Recorded&, httplib::Response& res) {
             answer(res, 401, {{"error", {{"code", "forbidden"}, {"message", "The token is not valid"}}}});
             return true;
         },
         site, false, "prj_1", "Vercel answered 401: The token is not valid"},
        {"a server error in the middle of the upload",
         [](FakeVercel&, const Recorded& r, httplib::Response& res) {
             // Counts only uploads, because the path is compared first: the first goes through,
             // and from the second on the storage fails. Being static, the count would go on if
             // another case used the same function.
             static std::atomic<int> uploads{0};
             if (r.path != "/v2/files" || ++uploads < 2)
                 return false;
             answer(res, 500, {{"error", {{"code", "internal"}, {"message", "Storage is down"}}}});
             return true;
         },
         site, true, "prj_1", "Vercel answered 500: Storage is down"},
        {"a peer that falls silent",
         [](FakeVercel& v, const Recorded& r, httplib::Response&) {
             if (r.path != "/v2/files")
                 return false;
             // The upload is left without an answer until release(). The normal flow then answers
             // a client that has already given up.
             v.peer.hold();
             return false;
         },
         site, false, "prj_1", "failed"},
        {"no project chosen", {}, site, false, " ", "Choose the Vercel project"},
        {"an export that fails", {}, broken, true, "prj_1", "open the site's preview once", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVercel vercel;
        if (c.peer)
            vercel.override = [&](const Recorded& r, httplib::Response& res) {
                return c.peer(vercel, r, res);
            };
        setup.endpoints.vercel = vercel.peer.base();
        const auto stream = deploy(c.site, params("vercel", c.remote, c.reExport));
        // Only after the stream has ended: the client has to give up by itself and not because the
        // peer woke up.
        vercel.peer.release();

        ASSERT_TRUE(stream.ended);
        ASSERT_FALSE(stream.items.empty());
        std::string message;
        // A failed export ends the stream with an event of its own, yet the history below reads
        // "failed" in both cases.
        if (c.exportFailed) {
            const auto* failed = std::get_if<DeployEvent::exportFailed>(&stream.items.back().value);
            ASSERT_NE(failed, nullptr);
            message = failed->message;
        } else {
            const auto* error = std::get_if<DeployEvent::error>(&stream.items.back().value);
            ASSERT_NE(error, nullptr) << allText(stream);
            message = error->message;
        }
        // Only a part is compared; for the silent peer just "failed", as the exact words for a
        // broken transfer are not the test's concern.
        EXPECT_THAT(message, HasSubstr(c.message));
        EXPECT_THAT(message, Not(HasSubstr(kToken)));
        const auto history = publishing().deployLogList(c.site);
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history[0].status, "failed");
        EXPECT_THAT(history[0].errorMessage, HasSubstr(c.message));
        // A stream must not report success before its error either.
        EXPECT_FALSE(stream.last<DeployEvent::done>());
    }
    EXPECT_THAT(everythingWritten(dir), Not(HasSubstr(kToken)));
}

TEST_F(DeployTest, ValidationCountsEveryProjectAcrossPagesAndNamesWhatIsWrong) {
    FakePeer vercel([](const Recorded& r, httplib::Response& res) {
        json projects = json::array();
        // The first page holds 100 projects and points on with 1700, the second holds 2 and a null
        // `next`: 100 + 2 gives the 102 expected below.
        const bool first = r.path == "/v10/projects?limit=100";
        for (int i = 0; i < (first ? 100 : 2); ++i)
            projects.push_back({{"id", "p" + std::to_string(i)}, {"name", "n"}});
        answer(res, 200, {{"projects", projects},
                          {"pagination", {{"next", first ? json(1700) : json(nullptr)}}}});
    });
    setup.endpoints.vercel = vercel.base();
    module.reset();
    EXPECT_EQ(publishing().deployValidate(params("vercel", "")), 102u);
    // The `next` of one page comes back as `until` of the following request, and after the null no
    // further one is made.
    EXPECT_EQ(vercel.requests().back().path, "/v10/projects?limit=100&until=1700");

    FakePeer refusing([](const Recorded&, httplib::Response& res) {
        answer(res, 403, {{"message", "Access denied for this token"}});
    });
    setup.endpoints.netlify = refusing.base();
    module.reset();
    // Three different refusals: by the platform, for a token of nothing but blanks, and for a
    // platform name that is not known.
    const struct {
        DeployParams params;
        std::string message;
    } refused[] = {
        {params("netlify", ""), "Netlify answered 403: Access denied"},
        {{"vercel", std::string("  "), std::nullopt, std::nullopt, "", false}, "No access token"},
        {params("dropbox", ""), "Unknown deploy platform"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        try {
            publishing().deployListRemoteSites(c.params);
            // Reached only if the call did not throw; without it a wrongly accepted call would
            // pass in silence.
            ADD_FAILURE() << "listed";
        } catch (const CallError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
            EXPECT_THAT(e.what(), Not(HasSubstr(kToken)));
        }
    }
}

// Every five-character piece of `secret` that `text` holds, in any letter case.
std::vector<std::string> piecesOf(const std::string& secret, std::string text) {
    // The cast matters: std::tolower has no defined result for the negative values a plain char
    // can hold.
    const auto lower = [](std::string t) {
        for (char& c : t)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    text = lower(text);
    std::vector<std::string> found;
    // Written as i + 5 <= size, because size - 5 would wrap around for a secret shorter than five
    // characters. The 19 characters of kToken give 15 overlapping pieces.
    for (size_t i = 0; i + 5 <= secret.size(); ++i)
        if (const std::string piece = lower(secret.substr(i, 5));
            text.find(piece) != std::string::npos)
            found.push_back(piece);
    return found;
}

TEST_F(DeployTest, ARefusalShowsNoPartOfTheTokenAndAShortReadableMessage) {
    std::string percentEncoded;
    // Encodes each character, even those that need no encoding: "t" is 0x74 and becomes "%74".
    for (const unsigned char c : kToken) {
        static const char* const kHex = "0123456789abcdef";
        percentEncoded += {'%', kHex[c >> 4], kHex[c & 0xF]};
    }
    std::string upper = kToken;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // In the first case the token starts after 195 characters. A cut at 200 made before the hiding
    // would leave "tok_S", which is no longer the whole token and so would be missed, yet is just
    // long enough for piecesOf to find.
    const struct {
        const char* name;
        std::string body;
        std::string contentType;
        std::string shows;
    } cases[] = {
        {"a plain body whose cut falls inside the token", std::string(195, 'x') + kToken + " tail",
         "text/plain", "Netlify answered 401: xxxxx"},
        {"the token upper-cased", "no access for " + upper, "text/plain",
         "no access for [redacted]"},
        {"the token percent-encoded in an address", "GET /sites?access_token=" + percentEncoded,
         "text/plain", "GET /sites?access_token=[redacted]"},
        {"the token in the platform's own message",
         json{{"message", "token " + kToken + " is revoked"}}.dump(), "application/json",
         "token [redacted] is revoked"},
        {"a message of a mebibyte", json{{"message", std::string(1 << 20, 'm')}}.dump(),
         "application/json", "mmmmm"},
        {"bytes that are not UTF-8", "bad \xff\xfe\x01 end", "text/plain", "bad \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer netlify([&](const Recorded&, httplib::Response& res) {
            res.status = 401;
            res.set_content(c.body, c.contentType.c_str());
        });
        setup.endpoints.netlify = netlify.base();
        module.reset();
        try {
            publishing().deployListRemoteSites(params("netlify", ""));
            ADD_FAILURE() << "listed";
        } catch (const CallError& e) {
            const std::string message = e.what();
            EXPECT_THAT(message, HasSubstr(c.shows));
            // Looks for pieces, not for the whole token, since a cut or half-hidden token would
            // pass a search for the full text.
            EXPECT_THAT(piecesOf(kToken, message), ::testing::IsEmpty()) << message;
            EXPECT_TRUE(corelib::isValidUtf8(message.data(), message.size()));
            // The quoted part may have 200 characters, each of up to three bytes: the replacement
            // character for invalid input takes three in UTF-8. With the 22 bytes of the
            // introduction that makes 622.
            EXPECT_LE(message.size(), std::string("Netlify answered 401: ").size() + 3 * 200);
        }
    }
}

// What a peer hands back as an address is shown as a link and opened from the history.
TEST_F(DeployTest, OnlyWebAddressesAreKeptFromAPeer) {
    const int32_t site = makeSite(1);
    // Set by the test and read on the fake's thread.
    std::atomic<bool> anyAddress{true};
    FakePeer netlify([&](const Recorded& r, httplib::Response& res) {
        // The question mark keeps this from matching the address of a single site, which goes on
        // with a slash.
        if (r.method == "GET" && r.path.rfind("/api/v1/sites?", 0) == 0)
            return answer(res, 200,
                          json::array({
                              {{"id", "a"},
                               {"name", "a"},
                               {"ssl_url", "javascript:alert(document.cookie)"},
                               {"url", "http://a.netlify.app"}},
                              {{"id", "b"}, {"name", "b"}, {"ssl_url", "javascript:alert(1)"}},
                          }));
        if (r.method == "GET" && r.path == "/api/v1/sites/site-1")
            return answer(
                res, 200,
                {{"id", "site-1"}, {"name", "travel"}, {"ssl_url", "javascript:alert(2)"}});
        if (r.method == "POST" && r.path == "/api/v1/sites/site-1/deploys")
            return answer(res, 200, {{"id", "dep-9"}, {"state", "uploaded"}});
        if (r.method == "GET" && r.path == "/api/v1/deploys/dep-9") {
            // The first address is unusable on purpose, and the site's own one above is as well,
            // so a usable result can only come from `deploy_url`.
            json ready = {{"id", "dep-9"}, {"state", "ready"}, {"ssl_url", "javascript:alert(3)"}};
            if (anyAddress)
                ready["deploy_url"] = "https://dep-9--travel.netlify.app";
            return answer(res, 200, ready);
        }
        answer(res, 404, {{"message", "Not Found"}});
    });
    setup.endpoints.netlify = netlify.base();
    module.reset();
    const auto listed = publishing().deployListRemoteSites(params("netlify", ""));
    ASSERT_EQ(listed.size(), 2u);
    // The script in `ssl_url` is passed over and the next member, `url`, is taken; the second
    // entry has no other member and is left without an address.
    EXPECT_EQ(listed[0].url, std::optional<std::string>("http://a.netlify.app"));
    EXPECT_EQ(listed[1].url, std::nullopt);

    for (const bool withAddress : {true, false}) {
        SCOPED_TRACE(withAddress ? "a later member holds an address" : "no member does");
        anyAddress = withAddress;
        const auto stream = deploy(site, params("netlify", "site-1", true));
        ASSERT_TRUE(stream.last<DeployEvent::done>()) << allText(stream);
        // A deployment without a usable address is still a success; only its link stays empty.
        const std::string expected = withAddress ? "https://dep-9--travel.netlify.app" : "";
        EXPECT_EQ(stream.last<DeployEvent::done>()->deployUrl, expected);
        EXPECT_EQ(publishing().deployLogList(site).at(0).deployUrl, expected);
    }
}

TEST_F(DeployTest, ListingAHostilePlatformEndsAtItsBoundsAndKeepsOnlyRealEntries) {
    namespace hostile = testing_support::hostile;
    // A peer that paces its answer above the low-speed limit is given up at the deadline.
    // Long enough for a 2 MiB page on a loaded machine; the trickling page waits it out.
    setup.http.requestTimeoutSeconds = 4;
    // One byte a second over 30 seconds is a rule the trickling page does not break in time, which
    // leaves the 4-second deadline as the one to end it.
    setup.http.lowSpeedBytesPerSecond = 1;
    setup.http.lowSpeedSeconds = 30;
    // Tells a body that is still being sent to end, as the endless one has no end of its own.
    std::atomic<bool> stopping{false};
    const hostile::Stopping stop = [&] { return stopping.load(); };
    // The entry with index 1 gets the long name and the others "site", so the tests can see
    // exactly which one is dropped.
    const auto projects = [](int count, size_t nameLength) {
        json list = json::array();
        for (int i = 0; i < count; ++i)
            list.push_back({{"id", "p" + std::to_string(i)},
                            {"name", i == 1 ? std::string(nameLength, 'n') : "site"}});
        return list;
    };
    struct Case {
        const char* what;
        std::function<void(httplib::Response&)> answer;
        std::string error; // empty: listed
    };
    const Case cases[] = {
        {"an endless page", [&](httplib::Response& r) { hostile::endlessBody(r, stop); },
         "answered with more than 2 MiB"},
        {"a page over 2 MiB",
         [&](httplib::Response& r) {
             // The name alone takes up the whole 2 MiB, so the JSON around it brings the page over
             // the limit.
             answer(r, 200, {{"projects", projects(3, 2 * 1024 * 1024)}});
         },
         "answered with more than 2 MiB"},
        {"a trickling page", [&](httplib::Response& r) { hostile::tricklingBody(r, 50, stop); },
         "did not finish within 4 s"},
        {"a page of 5,000 entries, one with a 5 KB name",
         [&](httplib::Response& r) {
             // About 150 KB in all (some 29 bytes for an ordinary entry), so the size limit is not
             // reached; only the number of entries and the long name are out of bounds.
             answer(r, 200, {{"projects", projects(5000, 5000)}});
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePeer vercel([&](const Recorded&, httplib::Response& res) { c.answer(res); });
        setup.endpoints.vercel = vercel.base();
        module.reset();
        try {
            const auto sites = publishing().deployListRemoteSites(params("vercel", ""));
            // For a case that should have been refused, coming this far is the failure.
            EXPECT_EQ(c.error, "") << "listed";
            // The page size, without the entry that no real project could be.
            ASSERT_EQ(sites.size(), 99u);
            // Of 5,000 entries the first 100 are taken, p0 to p99, and p1 is dropped for its name:
            // 99 remain, and p2 moves up to index 1.
            EXPECT_EQ(sites[1].id, "p2");
        } catch (const CallError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error));
            // Needed beside the check above, because each text contains the empty string: a case
            // meant to be listed would otherwise pass with any error.
            EXPECT_NE(c.error, "");
        }
        // Ends a body still being written before the next case starts, and the flag is then
        // cleared for that case.
        stopping = true;
        module.reset();
        stopping = false;
    }
}

TEST(DeployHttp, AnUploadMayTakeLongerThanACallByItsSize) {
    corelib::publishing::HttpSettings settings;
    corelib::publishing::HttpClient http(settings, nullptr, {});
    const std::string upload(10 * 1024 * 1024, 'z');
    corelib::publishing::HttpRequest request;
    // A request without a body gets the plain 60 seconds.
    EXPECT_EQ(http.deadlineSeconds(request), 60);
    request.body = upload;
    // One more second for each 32 KiB of body: 10 MiB are 10,240 KiB, which adds 320 seconds to
    // the 60, 380 in all.
    EXPECT_EQ(http.deadlineSeconds(request), 60 + 10 * 1024 / 32);
}

TEST_F(DeployTest, HistoryIsNewestFirstPrunedPerSiteAndStaleRunsReadInterrupted) {
    const auto entry = [](std::string id, int32_t site, std::string status, int64_t at) {
        corelib::DeployLogEntry e;
        e.id = std::move(id);
        e.siteId = site;
        e.platform = "vercel";
        e.status = std::move(status);
        e.timestampMs = at;
        return e;
    };
    // Written straight into the store, as real runs could not be given chosen times or be left in
    // an unfinished state.
    library->access().write([&](corelib::SqliteConnection& c) {
        corelib::publishing::DeployLogStore store(c);
        for (int i = 0; i < 5; ++i)
            store.insert(entry("a" + std::to_string(i), 1, "success", 1000 + i));
        store.insert(entry("b-old", 2, "uploading", 500));
        store.insert(entry("b-prep", 2, "preparing", 600));
        store.insert(entry("b-done", 2, "success", 700));
        store.insert(entry("b-new", 2, "deploying", 5000));
    });
    // Puts id and status into one string, so a single comparison checks the order, the entries and
    // their states. No site means the entries of all sites.
    const auto ids = [&](std::optional<int32_t> site) {
        std::vector<std::string> out;
        for (const auto& e : publishing().deployLogList(site))
            out.push_back(e.id + ":" + e.status);
        return out;
    };
    // Keeps the newest two of site 1 and returns the number removed: 5 - 2 = 3.
    EXPECT_EQ(publishing().deployLogPrune(1, 2), 3u);
    EXPECT_EQ(ids(1), (std::vector<std::string>{"a4:success", "a3:success"}));
    // Marks the unfinished runs of site 2 from before time 1000: those at 500 and 600. The one at
    // 700 is finished and stays a success; the one at 5000 is recent and may still be running.
    EXPECT_EQ(publishing().deployLogMarkInterruptedStale(2, 1000), 2u);
    EXPECT_EQ(ids(2), (std::vector<std::string>{"b-new:deploying", "b-done:success",
                                                 "b-prep:interrupted", "b-old:interrupted"}));
    // Two are left of site 1 and four of site 2, so the pruning of one site did not touch the
    // other.
    EXPECT_EQ(ids(std::nullopt).size(), 6u);
    // A deleted site takes its history along.
    const int32_t site = makeSite(1);
    library->access().write([&](corelib::SqliteConnection& c) {
        corelib::publishing::DeployLogStore(c).insert(entry("c", site, "success", 1));
    });
    publishing().publishSiteDelete(uint32_t(site));
    EXPECT_TRUE(publishing().deployLogList(site).empty());
}

TEST_F(DeployTest, AStoreOfTheVersionBeforeGainsTheDeployHistory) {
    // Module and library are let go before their folder is removed, so that neither still has the
    // old store open when a new one is made in its place.
    module.reset();
    close();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const int deployStep = corelib::Store::versionAfterStep(corelib::kDeployLogSchemaSql);
    // The rest of the test depends on the step being found: one less than its version is the store
    // to start from.
    ASSERT_GT(deployStep, 0);
    {
        // The block ends the old store before open() opens the same folder again.
        corelib::Store old;
        old.openAtVersion(dir, deployStep - 1);
        // Without this check the test could pass on a store that had the table from the start.
        ASSERT_EQ(library_fixture::scalar(old.db(), "SELECT COUNT(*) FROM sqlite_master "
                                                    "WHERE name = 'deploy_log'"),
                  0);
    }
    open();
    // Opening alone brings the store to the current version; the listing below then finds the
    // table, still empty.
    EXPECT_EQ(library->store().schemaVersion(), corelib::Store::currentSchemaVersion());
    EXPECT_TRUE(publishing().deployLogList(std::nullopt).empty());
}

TEST(DeployAddresses, OnlyLoopbackMayStandInForAPlatform) {
    using corelib::publishing::DeployEndpoints;
    using corelib::publishing::HttpClient;
    // The refused ones look like loopback but are not. Before an "@" stands user information, so
    // the host there is evil.example; 127.0.0.1.evil.example is an ordinary name; localhost is a
    // name too, and only the literal address counts. A colon without a port is refused as well.
    const struct {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.1:8080/v1", true},
        {"https://127.0.0.1", true},
        {"http://127.0.0.1:80@evil.example", false},
        {"http://127.0.0.1.evil.example:80", false},
        {"http://localhost:8080", false},
        {"https://api.example.com", false},
        {"http://127.0.0.1:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HttpClient::isLoopbackUrl(c.url), c.loopback);
        ::setenv("TULM_DEPLOY_VERCEL_URL", c.url, 1);
        // An address that is not loopback is ignored without an error, and the built-in one stays
        // in use.
        EXPECT_EQ(DeployEndpoints::fromEnvironment().vercel,
                  c.loopback ? std::string(c.url) : DeployEndpoints().vercel);
    }
    ::unsetenv("TULM_DEPLOY_VERCEL_URL");
    // Credentials go over https, or plain http to loopback only.
    EXPECT_NO_THROW(HttpClient::checkUrl("https://api.vercel.com/v2/files"));
    // Each is refused for another reason: plain http to a remote host, a scheme other than http
    // and https even on loopback, and user information in front of the host.
    for (const char* refused : {"http://api.vercel.com/v2/files", "ftp://127.0.0.1/x",
                                "https://user@api.vercel.com/"})
        EXPECT_THROW(HttpClient::checkUrl(refused), CallError) << refused;
}

TEST(DeployRedactor, HidesSecretsHeadersAndSecretMembers) {
    corelib::publishing::Redactor redact;
    redact.addSecret(kToken);
    redact.addSecret("ab"); // too short to hide without blanking words
    redact.addSecret("  pass/word+1  "); // sent, and echoed, without the blanks
    // 8 MiB in one value, to show that its length does not matter to the matching.
    const std::string huge(8 << 20, 'x');
    // Secrets are found in any letter case and with only some characters encoded. Header and
    // member names must match as a whole, so "Cookies" is kept while "set-cookie" is not. A string
    // that is cut off before its closing quote is still hidden.
    const struct {
        std::string in;
        // What stays visible is part of the rule. Base64 packs three bytes into four characters,
        // so a character that shares its bits with neighbouring bytes is left, and so is padding.
        // The 19 bytes of kToken alone fill 25 characters and two bits of a 26th, which is why
        // that one and the two padding signs remain.
        std::string out;
    } cases[] = {
        {"failed with " + kToken + " twice " + kToken, "failed with [redacted] twice [redacted]"},
        {"TOK_secret_A1B2C3D4 and tok_secret_a1b2c3d4", "[redacted] and [redacted]"},
        {"?t=%74ok_SECRET_a1b2c3d4&p=pass%2Fword%2b1;", "?t=[redacted]&p=[redacted];"},
        {"pass/word+1 and pass%2Fword%2B1", "[redacted] and [redacted]"},
        // Echoed base64-encoded, as a Basic or Bearer value, at each of the three alignments.
        {"Basic dXNlcjp0b2tfU0VDUkVUX2ExYjJjM2Q0", "Basic dXNlcjp[redacted]"},
        {"seen QmVhcmVyIHRva19TRUNSRVRfYTFiMmMzZDQ=", "seen QmVhcmVyIH[redacted]Q="},
        {"dG9rX1NFQ1JFVF9hMWIyYzNkNA==", "[redacted]A=="},
        // Echoed as HTML character references.
        {"<p>&#x74;ok&#95;SECRET&lowbar;a1b2c3d4</p>", "<p>[redacted]</p>"},
        {"pass&sol;word&#43;1 &amp; pass&#47word", "[redacted] &amp; pass&#47word"},
        {"> Authorization: Bearer xyz\n> Host: a", "> Authorization: [redacted]\n> Host: a"},
        {"< set-cookie : s=1\r\n< Cookies: kept", "< set-cookie : [redacted]\r\n< Cookies: kept"},
        {"x-cos-security-token: abc", "x-cos-security-token: [redacted]"},
        {R"({"TmpSecretKey":"k1","name":"ab","accessToken":"t\"2"})",
         R"({"TmpSecretKey":"[redacted]","name":"ab","accessToken":"[redacted]"})"},
        {R"({"password" : "cut off here)", R"({"password" : "[redacted]")"},
        // Answers of any size: nothing in the redactor may grow with them but its output.
        {"Authorization: " + huge, "Authorization: [redacted]"},
        {R"({"token":")" + huge + "\"}", R"({"token":"[redacted]"})"},
    };
    for (const auto& c : cases) {
        // Shortened, since some inputs are megabytes long.
        SCOPED_TRACE(c.in.substr(0, 60));
        // Compared whole, so hiding too much of the surrounding text fails as well as hiding too
        // little.
        EXPECT_EQ(redact(c.in), c.out);
    }
}

TEST(DeployAddresses, APeerAddressIsKeptOnlyWhenItIsAWebAddress) {
    // Scheme and host may be in any letter case, and an IPv6 host in brackets is fine. Refused are
    // other schemes, an empty host, a port that is no number, user information, and blanks, quotes
    // or line breaks, which could end the link's attribute where the address is shown.
    const struct {
        const char* address;
        bool kept;
    } cases[] = {
        {"https://travel.netlify.app", true},
        {"HTTP://Travel.example:8080/a?b=c#d", true},
        {"https://[::1]:8443/", true},
        {"javascript:alert(1)", false},
        {"https://javascript:alert(1)", false},
        {"JavaScript://a.example/%0Aalert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"https://user@evil.example/", false},
        {"https://a.example/x y", false},
        {"https://a.example/\"onclick=\"x", false},
        {"https://a.example\n", false},
        {"https://", false},
        {"https:///path", false},
        {"ftp://a.example", false},
        {"//a.example", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(corelib::publishing::isWebAddress(c.address), c.kept) << c.address;
}

TEST(DeployParamsText, ShowsWhetherSecretsAreSetButNeverThem) {
    // All three secrets are set, so each has to be hidden in the text while platform, site and the
    // export flag stay readable.
    DeployParams p{"edgeone_cn", kToken, std::string("AKIDsecretid"), std::string("sk-secretkey"),
                   "prj",        false};
    const std::string text = toString(p);
    EXPECT_EQ(text, "DeployParams(platform: edgeone_cn, token: [redacted], secretId: [redacted], "
                    "secretKey: [redacted], remoteSiteId: prj, reExport: false)");
    // A secret that is not set reads "null", which keeps it apart from one that is set and hidden.
    p.token.reset();
    EXPECT_THAT(toString(p), HasSubstr("token: null, secretId: [redacted]"));
}

TEST(DeployDigest, KnownVectors) {
    // The tests above use sha1Hex to work out what they expect, so an error in it would go
    // unnoticed there. A known value from outside settles it, along with the form: 40 lower-case
    // hex digits for 20 bytes.
    EXPECT_EQ(corelib::publishing::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // RFC 2202, case 2.
    EXPECT_EQ(corelib::publishing::hmacSha1Hex("Jefe", "what do ya want for nothing?"),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

} // namespace
