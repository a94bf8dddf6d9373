#include "images/image_service.h"
#include "library_fixture.h"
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

struct Recorded {
    std::string method;
    std::string path;
    std::string authorization;
    std::string body;
};

// A sharing service on 127.0.0.1 that records what it gets.
class FakeSharePeer {
public:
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
    ~FakeSharePeer() {
        server.stop();
        thread.join();
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::vector<Recorded> take() {
        std::lock_guard lock(mutex);
        return std::exchange(requests, {});
    }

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
    void SetUp() override {
        LibraryTest::SetUp();
        docs = dir;
        sharing = std::make_unique<SharingModule>(library_fixture::accessTo(library));
        noteId = notes->noteCreate("Shared <title>", "# Hello\n\n![img](" + storeImage() + ")\n",
                                   std::nullopt, {}, "{}", "test")
                     .id;
    }
    void TearDown() override {
        sharing.reset();
        LibraryTest::TearDown();
    }

    std::string storeImage() {
        corelib::ensureImageLibrary();
        const fs::path folder = docs / "uploads" / "aa" / "bb";
        fs::create_directories(folder);
        vips::VImage::black(8, 8).cast(VIPS_FORMAT_UCHAR).write_to_file(
            (folder / ("aabbccddeeff" + std::string(52, '1') + ".png")).c_str());
        return "quodo://assets/aabbccddeeff.png";
    }

    fs::path docs;
    std::unique_ptr<SharingModule> sharing;
    std::string noteId;
};

TEST_F(SharingModuleTest, CreateGetUpdateDelete) {
    FakeSharePeer peer;
    sharing->setBaseUrl(peer.baseUrl() + "/");

    EXPECT_FALSE(sharing->tivaraShareGet(noteId));
    const auto created = sharing->tivaraSharePost(docs.string(), noteId);
    EXPECT_EQ(created.url, "https://share.example/s1");
    EXPECT_EQ(created.shareId, "s1");
    auto sent = peer.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].authorization, "");
    const auto body = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(body["note_id"], noteId);
    EXPECT_EQ(body["title"], "Shared <title>");
    const std::string html = body["html"];
    EXPECT_THAT(html, HasSubstr("<title>Shared &lt;title&gt;</title>"));
    EXPECT_THAT(html, HasSubstr("src=\"data:image/png;base64,"));
    EXPECT_THAT(html, ::testing::Not(HasSubstr("quodo://")));

    // Answered from the store, without the peer.
    const auto got = sharing->tivaraShareGet(noteId);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, created);
    EXPECT_TRUE(peer.take().empty());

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
    sqlite3_exec(db(), ("DROP TABLE note_shares; PRAGMA user_version=" +
                        std::to_string(shareStep - 1) + ";").c_str(),
                 nullptr, nullptr, nullptr);
    sharing.reset();
    close();
    open();
    EXPECT_EQ(library->store().schemaVersion(), corelib::Store::currentSchemaVersion());
    sharing = std::make_unique<SharingModule>(library_fixture::accessTo(library));
    FakeSharePeer peer;
    sharing->setBaseUrl(peer.baseUrl());
    EXPECT_FALSE(sharing->tivaraShareGet(noteId));
    const auto created = sharing->tivaraSharePost(docs.string(), noteId);
    EXPECT_EQ(sharing->tivaraShareGet(noteId), created);
}

TEST_F(SharingModuleTest, WithoutAnAddressEveryCallSaysSharingIsNotConfigured) {
    sharing->setBaseUrl("");
    const std::string message = "Sharing is not configured in this build";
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
