/*
 * Tests SharingModule end to end, with a small HTTP server inside the test process standing in for
 * the sharing service. The fixture creates one note with an embedded image and hands the module a
 * secret store held in memory. A test makes a call on the module, then looks at the requests the
 * server recorded, the token column in the notes database and the contents of the secret store.
 * Together these show where a share token lives at each moment. Tests that reopen the library
 * release the module first and build a new one over the same secret store.
 */
#include "images/image_service.h"
#include "library_fixture.h"
#include "memory_secret_store.h"
#include "sharing/sharing_module.h"
#include "wire.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <vips/vips8>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using corelib::CallError;
using corelib::SharingModule;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Plain copies of the request fields, because the httplib request does not outlive its handler.
// The order of the fields matters: the recording lambda fills them by position.
struct Recorded {
    std::string method;
    std::string path;
    std::string authorization;
    std::string body;
};

// A sharing service on 127.0.0.1 that records what it gets.
class FakeSharePeer {
public:
    // Handlers run on the server's own threads, so recording goes through the mutex. The port is
    // picked by the system and stored before the thread starts, so baseUrl() is usable as soon as
    // the constructor returns.
    FakeSharePeer() {
        auto record = [this](const httplib::Request& req) {
            std::lock_guard lock(mutex);
            requests.push_back({req.method, req.path, req.get_header_value("Authorization"), req.body});
        };
        server.Post("/v1/shares", [this, record](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = postStatus;
            res.set_content(R"({"id":"s1","url":"https://share.example/s1","created_at":100,)"
                            R"("expires_at":0,"token":"tok-1"})",
                            "application/json");
        });
        server.Put(R"(/v1/shares/([A-Za-z0-9_-]+))",
                   [this, record](const httplib::Request& req, httplib::Response& res) {
                       record(req);
                       res.status = putStatus;
                       // The success body carries no token, unlike the POST reply, so a later
                       // request can only be authorised with the token from the first answer. Its
                       // address ends in s1v2 rather than s1, which lets a test see that the
                       // record was refreshed.
                       if (putStatus == 200)
                           res.set_content(R"({"id":"s1","url":"https://share.example/s1v2",)"
                                           R"("created_at":100,"expires_at":0})",
                                           "application/json");
                   });
        server.Delete(R"(/v1/shares/([A-Za-z0-9_-]+))",
                      [this, record](const httplib::Request& req, httplib::Response& res) {
                          record(req);
                          res.status = deleteStatus;
                      });
        port = server.bind_to_any_port("127.0.0.1");
        // Bound and listening already: requests wait in the backlog until the loop runs.
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    // Stopping the server ends the listening loop, without which the join would wait forever. The
    // join is required too: destroying a std::thread that is still joinable terminates the
    // process.
    ~FakeSharePeer() {
        server.stop();
        thread.join();
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }
    // Hands over the recorded requests and leaves the list empty, so each call returns just what
    // arrived since the one before.
    std::vector<Recorded> take() {
        std::lock_guard lock(mutex);
        return std::exchange(requests, {});
    }

    // Statuses for the next answers. Change them only between calls on the module, since the
    // handlers read them without taking the mutex.
    int postStatus = 201;
    int putStatus = 200;
    int deleteStatus = 204;

private:
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::vector<Recorded> requests;
};

class SharingModuleTest : public library_fixture::LibraryTest {
protected:
    // The base class goes first because dir, library and notes come from it, and docs must be set
    // before storeImage() builds its path. The angle brackets in the title are there to exercise
    // HTML escaping.
    void SetUp() override {
        LibraryTest::SetUp();
        docs = dir;
        sharing = std::make_unique<SharingModule>(library_fixture::accessTo(library), secrets);
        noteId = notes->noteCreate("Shared <title>", "# Hello\n\n![img](" + storeImage() + ")\n",
                                   std::nullopt, {}, "{}", "test")
                     .id;
    }
    // The module works on the library, so it is released before the base class takes that down.
    void TearDown() override {
        sharing.reset();
        LibraryTest::TearDown();
    }

    // Writes an 8 by 8 PNG and returns the link a note uses for it. The file name is 12 characters
    // plus 52 ones, 64 in all, under folders named after its first two pairs, aa and bb. The link
    // has only the first 12 characters, so resolving it means finding the file by prefix.
    std::string storeImage() {
        corelib::ensureImageLibrary();
        const fs::path folder = docs / "uploads" / "aa" / "bb";
        fs::create_directories(folder);
        vips::VImage::black(8, 8).cast(VIPS_FORMAT_UCHAR).write_to_file(
            (folder / ("aabbccddeeff" + std::string(52, '1') + ".png")).c_str());
        return "quodo://assets/aabbccddeeff.png";
    }

    // What the notes store itself holds as the note's token.
    std::optional<std::string> storedToken() {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db(), "SELECT token FROM note_shares WHERE note_id = ?1", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, noteId.c_str(), -1, SQLITE_TRANSIENT);
        std::optional<std::string> token;
        // No row leaves the result as nullopt, while a row with a blank token gives an empty
        // string. The tests rely on that difference to tell "not shared" from "shared, token kept
        // elsewhere".
        if (sqlite3_step(stmt) == SQLITE_ROW)
            token = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return token;
    }
    // A record as versions that kept the token with it wrote it.
    void storeLegacyRecord(const std::string& token) {
        // The values go in by position, so they must follow the column order of note_shares, with
        // the token last.
        const std::string sql = "INSERT INTO note_shares VALUES ('" + noteId +
                                "', 's1', 'https://share.example/s1', 100, 0, '" + token + "')";
        // A failed ASSERT here returns from this helper only; the calling test carries on.
        ASSERT_EQ(sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }

    fs::path docs;
    // Shared with the module, so the secrets survive when a test drops the module and builds
    // another.
    std::shared_ptr<core_testing::MemorySecretStore> secrets =
        std::make_shared<core_testing::MemorySecretStore>();
    std::unique_ptr<SharingModule> sharing;
    std::string noteId;
};

TEST_F(SharingModuleTest, CreateGetUpdateDelete) {
    FakeSharePeer peer;
    // The trailing slash is deliberate: the request path checked further down must still come out
    // as /v1/shares/s1, without a doubled slash.
    sharing->setBaseUrl(peer.baseUrl() + "/");

    EXPECT_FALSE(sharing->tivaraShareGet(noteId));
    const auto created = sharing->tivaraSharePost(docs.string(), noteId);
    EXPECT_EQ(created.url, "https://share.example/s1");
    EXPECT_EQ(created.shareId, "s1");
    auto sent = peer.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // No token exists before the first answer, so the creating request carries no authorization.
    EXPECT_EQ(sent[0].authorization, "");
    const auto body = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(body["note_id"], noteId);
    EXPECT_EQ(body["title"], "Shared <title>");
    const std::string html = body["html"];
    EXPECT_THAT(html, HasSubstr("<title>Shared &lt;title&gt;</title>"));
    EXPECT_THAT(html, HasSubstr("src=\"data:image/png;base64,"));
    EXPECT_THAT(html, ::testing::Not(HasSubstr("quodo://")));
    // The token went to the credential store; the notes store keeps none.
    EXPECT_EQ(secrets->snapshot(), (std::map<std::string, std::string>{{"share-token/s1", "tok-1"}}));
    EXPECT_EQ(storedToken(), "");

    // Answered from the store, without the peer.
    const auto got = sharing->tivaraShareGet(noteId);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, created);
    EXPECT_TRUE(peer.take().empty());

    // The same call as before, but a record now exists, so it becomes a PUT on the stored share id
    // instead of a second POST.
    const auto updated = sharing->tivaraSharePost(docs.string(), noteId);
    EXPECT_EQ(updated.url, "https://share.example/s1v2");
    sent = peer.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PUT");
    EXPECT_EQ(sent[0].path, "/v1/shares/s1");
    EXPECT_EQ(sent[0].authorization, "Bearer tok-1");
    EXPECT_EQ(sharing->tivaraShareGet(noteId)->url, "https://share.example/s1v2");

    sharing->tivaraShareDelete(noteId);
    sent = peer.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "DELETE");
    EXPECT_EQ(sent[0].authorization, "Bearer tok-1");
    EXPECT_FALSE(sharing->tivaraShareGet(noteId));
    EXPECT_TRUE(secrets->snapshot().empty());
}

TEST_F(SharingModuleTest, TokensStoredByOlderVersionsMoveToTheCredentialStoreOnce) {
    FakeSharePeer peer;
    sharing->setBaseUrl(peer.baseUrl());
    storeLegacyRecord("old-tok");

    // A locked credential store: the record answers as before and keeps its token.
    secrets->setUnavailable(true);
    ASSERT_TRUE(sharing->tivaraShareGet(noteId));
    EXPECT_EQ(storedToken(), "old-tok");
    secrets->setUnavailable(false);

    // The next opening of the folder moves it, answering still from the store alone.
    sharing.reset();
    // The module is already released here, because it must not outlive the library it was given.
    // Its replacement starts without an address, hence the second setBaseUrl().
    close();
    open();
    sharing = std::make_unique<SharingModule>(library_fixture::accessTo(library), secrets);
    sharing->setBaseUrl(peer.baseUrl());
    const auto got = sharing->tivaraShareGet(noteId);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->url, "https://share.example/s1");
    EXPECT_TRUE(peer.take().empty());
    EXPECT_EQ(storedToken(), "");
    EXPECT_EQ(secrets->snapshot().at("share-token/s1"), "old-tok");

    // The moved token still opens the share.
    sharing->tivaraSharePost(docs.string(), noteId);
    auto sent = peer.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].authorization, "Bearer old-tok");
    EXPECT_EQ(storedToken(), "");
}

// The POST succeeds but its token cannot be stored, so the module deletes the new share using the
// token straight from the reply, then throws.
TEST_F(SharingModuleTest, AShareWhoseTokenCannotBeKeptSafelyIsWithdrawn) {
    FakeSharePeer peer;
    sharing->setBaseUrl(peer.baseUrl());
    secrets->setUnavailable(true);
    try {
        sharing->tivaraSharePost(docs.string(), noteId);
        ADD_FAILURE() << "shared";
    } catch (const CallError& e) {
        EXPECT_THAT(e.what(), HasSubstr("credential store"));
    }
    const auto sent = peer.take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "DELETE");
    EXPECT_EQ(sent[1].path, "/v1/shares/s1");
    EXPECT_EQ(sent[1].authorization, "Bearer tok-1");
    EXPECT_FALSE(sharing->tivaraShareGet(noteId));
    // nullopt, not an empty string: no row was left behind at all.
    EXPECT_EQ(storedToken(), std::nullopt);

    // A token gone from the credential store: nothing is sent and the record stays.
    secrets->setUnavailable(false);
    const auto created = sharing->tivaraSharePost(docs.string(), noteId);
    // Discards the creating POST, so the check for an empty list below covers just the two failing
    // calls.
    peer.take();
    secrets->remove("share-token/s1");
    for (auto call : std::vector<std::function<void()>>{
             [&] { sharing->tivaraSharePost(docs.string(), noteId); },
             [&] { sharing->tivaraShareDelete(noteId); }}) {
        try {
            call();
            ADD_FAILURE() << "sent without a token";
        } catch (const CallError& e) {
            EXPECT_THAT(e.what(), HasSubstr("token"));
        }
    }
    EXPECT_TRUE(peer.take().empty());
    EXPECT_EQ(sharing->tivaraShareGet(noteId), created);
}

TEST_F(SharingModuleTest, FailedAnswersKeepTheRecord) {
    FakeSharePeer peer;
    sharing->setBaseUrl(peer.baseUrl());
    peer.postStatus = 500;
    EXPECT_THROW(sharing->tivaraSharePost(docs.string(), noteId), CallError);
    EXPECT_FALSE(sharing->tivaraShareGet(noteId));

    peer.postStatus = 201;
    const auto created = sharing->tivaraSharePost(docs.string(), noteId);
    peer.putStatus = 500;
    EXPECT_THROW(sharing->tivaraSharePost(docs.string(), noteId), CallError);
    // Comparing with the whole earlier result shows that a failed update changes no part of the
    // record.
    EXPECT_EQ(sharing->tivaraShareGet(noteId), created);
    peer.deleteStatus = 500;
    EXPECT_THROW(sharing->tivaraShareDelete(noteId), CallError);
    EXPECT_EQ(sharing->tivaraShareGet(noteId), created);

    // Already gone at the service: the record goes too.
    peer.deleteStatus = 404;
    sharing->tivaraShareDelete(noteId);
    EXPECT_FALSE(sharing->tivaraShareGet(noteId));
}

TEST_F(SharingModuleTest, AStoreFromBeforeSharingGainsTheRecordsAndKeepsItsNotes) {
    const int shareStep = corelib::Store::schemaStepCreating("note_shares");
    ASSERT_GT(shareStep, 0);
    // Winds the database back to just before the step that creates the table. If that were step 7,
    // the version would be set to 6, and the next opening would run step 7 again.
    sqlite3_exec(db(), ("DROP TABLE note_shares; PRAGMA user_version=" +
                        std::to_string(shareStep - 1) + ";").c_str(),
                 nullptr, nullptr, nullptr);
    sharing.reset();
    close();
    open();
    EXPECT_EQ(library->store().schemaVersion(), corelib::Store::currentSchemaVersion());
    sharing = std::make_unique<SharingModule>(library_fixture::accessTo(library), secrets);
    FakeSharePeer peer;
    sharing->setBaseUrl(peer.baseUrl());
    EXPECT_FALSE(sharing->tivaraShareGet(noteId));
    const auto created = sharing->tivaraSharePost(docs.string(), noteId);
    EXPECT_EQ(sharing->tivaraShareGet(noteId), created);
}

TEST_F(SharingModuleTest, WithoutAnAddressEveryCallSaysSharingIsNotConfigured) {
    sharing->setBaseUrl("");
    const std::string message = "Sharing is not configured in this build";
    // The get is included although it normally answers without contacting the service: it too
    // needs a configured address.
    for (auto call : std::vector<std::function<void()>>{
             [&] { sharing->tivaraSharePost(docs.string(), noteId); },
             [&] { sharing->tivaraShareGet(noteId); },
             [&] { sharing->tivaraShareDelete(noteId); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const CallError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // Only https leaves the machine.
    sharing->setBaseUrl("http://share.example");
    EXPECT_THROW(sharing->tivaraShareGet(noteId), CallError);
}

} // namespace
