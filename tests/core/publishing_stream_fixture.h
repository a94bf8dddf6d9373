#pragma once

// A publishing module over a library in a folder of its own, whose event streams are recorded
// as the application would receive them, and a site of `notes` notes in one space.
#include "library_fixture.h"
#include "publishing/publishing_module.h"
#include "wire.h"

#include "publishing/dist_zip.h"
#include "publishing/publish_files.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace publishing_fixture {

// The entries of a zip, name to bytes.
inline std::map<std::string, std::string> unzip(const std::vector<uint8_t>& bytes) {
    std::map<std::string, std::string> out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(za, nullptr) << "not a zip";
    if (!za) {
        zip_source_free(source);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out[st.name] = data;
    }
    zip_close(za);
    return out;
}

// Writes a theme zip of `files` (name, bytes) at `path`.
inline void writeThemeZip(const std::filesystem::path& path,
                          const std::vector<std::pair<std::string, std::string>>& files) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, data] : files) {
        // libzip reads the bytes at zip_close; the source frees its own copy.
        void* copy = malloc(data.size() + 1);
        memcpy(copy, data.data(), data.size());
        ASSERT_GE(zip_file_add(za, name.c_str(), zip_source_buffer(za, copy, data.size(), 1), 0),
                  0);
    }
    ASSERT_EQ(zip_close(za), 0);
}

// `{{#name}}` `depth` times around `inner`.
inline std::string nestedSections(const std::string& name, int depth, const std::string& inner) {
    std::string out;
    for (int i = 0; i < depth; ++i)
        out += "{{#" + name + "}}";
    out += inner;
    for (int i = 0; i < depth; ++i)
        out += "{{/" + name + "}}";
    return out;
}

inline std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder) {
    std::map<std::string, std::string> out;
    for (const std::string& name : corelib::publishing::listSiteFiles(folder))
        out[name] = corelib::publishing::readFileBytes(folder / name).value_or("");
    return out;
}


// What one stream delivered, decoded: its items and how it ended.
template <typename Item> struct Stream {
    std::vector<Item> items;
    bool ended = false;
    std::optional<std::string> error;

    template <typename V> std::vector<V> all() const {
        std::vector<V> out;
        for (const Item& item : items)
            if (const V* v = std::get_if<V>(&item.value))
                out.push_back(*v);
        return out;
    }
    template <typename V> std::optional<V> last() const {
        const std::vector<V> found = all<V>();
        return found.empty() ? std::nullopt : std::optional<V>(found.back());
    }
};

// Collects every message posted to each channel; waits for a stream's end.
class ChannelRecorder {
public:
    bool post(int64_t channel, const std::vector<uint8_t>& message) {
        std::function<void(int64_t, const std::vector<uint8_t>&)> hook;
        {
            std::lock_guard lock(m_mutex);
            m_messages[channel].push_back(message);
            hook = m_hook;
        }
        m_changed.notify_all();
        if (hook)
            hook(channel, message);
        return true;
    }

    // Runs on the posting thread after each message is kept.
    void onMessage(std::function<void(int64_t, const std::vector<uint8_t>&)> hook) {
        std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
    }

    // Waits for the stream's end (a failure guard, not a timing: a run that never ends fails).
    template <typename Item> Stream<Item> wait(int64_t channel) {
        std::unique_lock lock(m_mutex);
        const bool ended = m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
            const auto& list = m_messages[channel];
            return !list.empty() && !list.back().empty() && list.back()[0] != 0;
        });
        EXPECT_TRUE(ended) << "the stream on channel " << channel << " did not end";
        return decode<Item>(m_messages[channel]);
    }

    template <typename Item> Stream<Item> decodeNow(int64_t channel) {
        std::lock_guard lock(m_mutex);
        return decode<Item>(m_messages[channel]);
    }

private:
    template <typename Item> static Stream<Item> decode(const std::vector<std::vector<uint8_t>>& list) {
        Stream<Item> out;
        for (const auto& message : list) {
            corelib::WireReader r(message.data(), message.size());
            const uint8_t action = r.readU8();
            if (action == 0)
                out.items.push_back(corelib::wireRead<Item>(r));
            else if (action == 2)
                out.ended = true;
            else
                out.error = r.readText();
        }
        return out;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int64_t, std::vector<std::vector<uint8_t>>> m_messages;
    std::function<void(int64_t, const std::vector<uint8_t>&)> m_hook;
};

class PublishingStreamTest : public library_fixture::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Nothing leaves the machine: a platform a test did not fake is a closed loopback port.
        setup.endpoints = corelib::publishing::DeployEndpoints();
        for (std::string* base : {&setup.endpoints.vercel, &setup.endpoints.netlify,
                                  &setup.endpoints.edgeoneCn, &setup.endpoints.edgeoneGlobal,
                                  &setup.endpoints.edgeoneUpload})
            *base = "http://127.0.0.1:9";
        setup.progressInterval = std::chrono::milliseconds(0);
    }
    void TearDown() override {
        module.reset();
        LibraryTest::TearDown();
    }

    // Builds the module; tests change `setup` first, or reset the module after, when they need to.
    corelib::PublishingModule& publishing() {
        if (!module)
            module = std::make_unique<corelib::PublishingModule>(
                library_fixture::accessTo(library),
                [this](int64_t channel, const std::vector<uint8_t>& message) {
                    return recorder.post(channel, message);
                },
                setup);
        return *module;
    }

    // A site over a space of `count` notes, each with a tag.
    int32_t makeSite(int count) {
        const std::string space = spaces->spaceCreate("Blog").id;
        for (int i = 0; i < count; ++i)
            create("# Note " + std::to_string(i) + "\n\nBody of note " + std::to_string(i) + ".",
                   space, {"topic/t" + std::to_string(i % 5)});
        return publishing().publishSiteCreate({"Travel notes", space, "sitrox/paper", std::nullopt, "{}"}).id;
    }

    std::filesystem::path dist(int32_t siteId) const {
        return dir / "cache" / "publish" / std::to_string(siteId) / "dist";
    }

    corelib::EventSinkRef nextSink() { return {++m_lastChannel}; }

    ChannelRecorder recorder;
    corelib::PublishingDeploySetup setup;
    std::unique_ptr<corelib::PublishingModule> module;

private:
    int64_t m_lastChannel = 100;
};

} // namespace publishing_fixture
