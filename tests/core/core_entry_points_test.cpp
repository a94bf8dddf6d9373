// The core library's C entry points, called as the application calls them, on edges a careless
// or hostile caller reaches: missing buffers, lengths past their buffer, calls in the wrong mode,
// forged list counts, and calls after the shutdown callback.
#include "core_api/notes.h"
#include "core_api/pdf.h"
#include "pdf/pdf_module.h"
#include "core_api/publishing.h"
#include "library/library.h"
#include "slow_http_clients.h"
#include "store/store.h"
#include "wire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SyncReply {
    uint8_t* ptr;
    int32_t len;
};

// Replies posted by the core, per channel.
struct Posted {
    static inline std::mutex mutex;
    static inline std::condition_variable arrived;
    static inline std::map<int64_t, std::vector<uint8_t>> replies;

    static bool post(int64_t channel, const uint8_t* data, intptr_t length)
    {
        {
            std::lock_guard lock(mutex);
            replies[channel].assign(data, data + length);
        }
        arrived.notify_all();
        return true;
    }

    static std::vector<uint8_t> waitFor(int64_t channel, std::chrono::milliseconds wait = 20s)
    {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, wait, [&] { return replies.count(channel) > 0; }))
            return {};
        return replies[channel];
    }
};

fs::path freshDir(const std::string& name)
{
    static int serial = 0;
    auto dir = fs::temp_directory_path() / ("tulm-entry-" + name + "-" +
                                            std::to_string(::getpid()) + "-" +
                                            std::to_string(serial++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A private copy of the built core library. A copy under another path is a separate instance,
// so each test starts with a runtime of its own (a shut-down core stays shut down).
class CoreLibrary {
public:
    CoreLibrary() : m_dir(freshDir("lib"))
    {
        const fs::path copy = m_dir / "libcore_copy.so";
        fs::copy_file(TULM_TEST_CORE_LIBRARY, copy);
        // Never closed: the copy's code must stay mapped for as long as the process runs.
        m_handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            throw std::runtime_error(dlerror());
        resolve(m_bufferNew, "core_buffer_new");
        resolve(m_dispatchAsync, "core_dispatch_async");
        resolve(m_dispatchSync, "core_dispatch_sync");
        resolve(m_freeSyncReply, "core_free_sync_reply");
        resolve(m_deliverCallbackOutput, "core_deliver_callback_output");
        void (*storePost)(bool (*)(int64_t, const uint8_t*, intptr_t));
        resolve(storePost, "core_store_post_message");
        storePost(&Posted::post);
        void (*(*createShutdown)())(void*);
        resolve(createShutdown, "core_create_shutdown_callback");
        m_shutdown = createShutdown();
    }
    // Shutting down joins the copy's workers, so none is left posting as the process ends.
    ~CoreLibrary()
    {
        shutdown();
        fs::remove_all(m_dir);
    }

    // A buffer from the core's allocator holding `bytes`, as the application hands over.
    uint8_t* buffer(const std::vector<uint8_t>& bytes, int32_t capacity = -1)
    {
        if (capacity < 0)
            capacity = int32_t(bytes.size());
        uint8_t* p = m_bufferNew(capacity);
        // No buffer for a capacity of 0: nothing to copy, and memcpy may not be handed null.
        if (const size_t n = std::min(bytes.size(), size_t(capacity)); n > 0)
            std::memcpy(p, bytes.data(), n);
        return p;
    }

    std::vector<uint8_t> callSync(int32_t funcId, uint8_t* ptr, int32_t capacity, int32_t len)
    {
        const SyncReply reply = m_dispatchSync(funcId, ptr, capacity, len);
        std::vector<uint8_t> bytes(reply.ptr, reply.ptr + reply.len);
        m_freeSyncReply(reply);
        return bytes;
    }
    std::vector<uint8_t> callSync(int32_t funcId, const std::vector<uint8_t>& args)
    {
        return callSync(funcId, buffer(args), int32_t(args.size()), int32_t(args.size()));
    }

    std::vector<uint8_t> callAsync(int32_t funcId, uint8_t* ptr, int32_t capacity, int32_t len)
    {
        const int64_t channel = nextChannel();
        m_dispatchAsync(funcId, channel, ptr, capacity, len);
        return Posted::waitFor(channel);
    }
    // Starts an asynchronous call and answers the channel its reply will come to.
    int64_t startAsync(int32_t funcId, const std::vector<uint8_t>& args)
    {
        const int64_t channel = nextChannel();
        m_dispatchAsync(funcId, channel, buffer(args), int32_t(args.size()), int32_t(args.size()));
        return channel;
    }
    std::vector<uint8_t> callAsync(int32_t funcId, const std::vector<uint8_t>& args)
    {
        return callAsync(funcId, buffer(args), int32_t(args.size()), int32_t(args.size()));
    }

    void deliverCallbackOutput(int32_t callId, uint8_t* ptr, int32_t capacity, int32_t len)
    {
        m_deliverCallbackOutput(callId, ptr, capacity, len);
    }

    void shutdown() { m_shutdown(nullptr); }
    // Where the copy lies, and so where it looks for its helper programs (typst).
    const fs::path& folder() const { return m_dir; }

private:
    template <typename Fn>
    void resolve(Fn& slot, const char* name)
    {
        slot = reinterpret_cast<Fn>(dlsym(m_handle, name));
        if (!slot)
            throw std::runtime_error(std::string("missing entry point ") + name);
    }
    static int64_t nextChannel()
    {
        static std::atomic<int64_t> next{1};
        return next++;
    }

    fs::path m_dir;
    void* m_handle = nullptr;
    uint8_t* (*m_bufferNew)(int32_t) = nullptr;
    void (*m_dispatchAsync)(int32_t, int64_t, uint8_t*, int32_t, int32_t) = nullptr;
    SyncReply (*m_dispatchSync)(int32_t, uint8_t*, int32_t, int32_t) = nullptr;
    void (*m_freeSyncReply)(SyncReply) = nullptr;
    void (*m_deliverCallbackOutput)(int32_t, uint8_t*, int32_t, int32_t) = nullptr;
    void (*m_shutdown)(void*) = nullptr;
};

std::vector<uint8_t> textArg(const std::string& text)
{
    corelib::WireWriter w;
    w.writeText(text);
    return w.take();
}

// The action byte (0 result, 1 error, 3 panic) and the message of an error or a panic.
std::pair<int, std::string> outcome(const std::vector<uint8_t>& reply)
{
    if (reply.empty())
        return {-1, "no reply"};
    corelib::WireReader r(reply.data(), reply.size());
    const int action = r.readU8();
    return {action, action == 1 || action == 3 ? r.readText() : std::string()};
}

bool startsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

template <typename... Args>
std::vector<uint8_t> args(const Args&... values)
{
    corelib::WireWriter w;
    (corelib::wireWrite(w, values), ...);
    return w.take();
}

// The result of a successful reply.
template <typename T>
T resultOf(const std::vector<uint8_t>& reply)
{
    corelib::WireReader r(reply.data(), reply.size());
    if (r.readU8() != 0)
        throw std::runtime_error("the call failed: " + outcome(reply).second);
    return corelib::wireRead<T>(r);
}

// A peer that takes connections and never answers.
class SilentPeer {
public:
    SilentPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 16);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentPeer()
    {
        for (int fd : m_taken)
            ::close(fd);
        ::close(m_listen);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Takes the next connection and reads its request head; empty when none came within 5 s.
    std::string takeRequest()
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return {};
        const int fd = ::accept(m_listen, nullptr, nullptr);
        m_taken.push_back(fd);
        return slow_http::receive(fd, 5s, "\r\n\r\n").bytes;
    }

private:
    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_taken;
};

constexpr int32_t kExpandToParent = 15; // synchronous: u64, u32, u32
constexpr int32_t kGetTimeZone = 21;    // asynchronous, no arguments
constexpr int32_t kInitLibrary = 26;    // asynchronous: text
constexpr int32_t kNoteDelete = 35;     // asynchronous: list<text>
constexpr int32_t kNoteCreate = 34;
constexpr int32_t kDeployValidate = 14;
constexpr int32_t kPublishSiteCreate = 73;
constexpr int32_t kPublishPreviewUrl = 71;
constexpr int32_t kCompileTypstToPdf = 6;
constexpr int32_t kCancelTypesetting = 1006; // synchronous: u64
constexpr int32_t kRebuildSearchIndex = 78;
constexpr int32_t kSearchIndexRebuildInProgress = 84;

const std::vector<uint8_t> kExpandArgs(16, 0);

TEST(CoreEntryPoints, ArgumentBuffersThatDoNotHoldTheirLengthAnswerAPanic)
{
    CoreLibrary core;
    struct Case {
        const char* what;
        bool withBuffer;
        int32_t capacity;
        int32_t len;
    };
    const Case cases[] = {
        {"no buffer, some bytes", false, 16, 16},
        {"length past the capacity", true, 8, 16},
        {"negative length", true, 16, -1},
    };
    for (const auto& c : cases) {
        uint8_t* ptr = c.withBuffer ? core.buffer(kExpandArgs, c.capacity) : nullptr;
        const auto sync = outcome(core.callSync(kExpandToParent, ptr, c.capacity, c.len));
        EXPECT_EQ(sync.first, 3) << c.what;
        EXPECT_TRUE(startsWith(sync.second, "the argument buffer is missing")) << c.what << ": " << sync.second;

        ptr = c.withBuffer ? core.buffer(kExpandArgs, c.capacity) : nullptr;
        const auto async = outcome(core.callAsync(kGetTimeZone, ptr, c.capacity, c.len));
        EXPECT_EQ(async.first, 3) << c.what;
        EXPECT_TRUE(startsWith(async.second, "the argument buffer is missing")) << c.what << ": " << async.second;
    }
    // No buffer and no bytes is how a call without arguments travels.
    EXPECT_EQ(outcome(core.callAsync(kGetTimeZone, nullptr, 0, 0)).first, 0);
    // A buffer larger than what was written is fine: the arguments reach the service, which
    // answers that it has analysed no text under that hash.
    const auto larger = outcome(core.callSync(kExpandToParent, core.buffer(kExpandArgs, 64), 64, 16));
    EXPECT_EQ(larger.first, 1);
    EXPECT_FALSE(startsWith(larger.second, "malformed")) << larger.second;
}

TEST(CoreEntryPoints, CallsInTheWrongModeAnswerAPanicAndDoNothing)
{
    CoreLibrary core;
    const fs::path documents = freshDir("documents");
    // initLibrary through the synchronous entry point must not open (or create) the store.
    const auto init = outcome(core.callSync(kInitLibrary, textArg(documents.string())));
    EXPECT_EQ(init.first, 3);
    EXPECT_EQ(init.second, "initLibrary is asynchronous and cannot be called synchronously");
    EXPECT_FALSE(fs::exists(documents / "data"));

    const auto expand = outcome(core.callAsync(kExpandToParent, kExpandArgs));
    EXPECT_EQ(expand.first, 3);
    EXPECT_EQ(expand.second, "expandToParentRangeU16 is synchronous and cannot be called asynchronously");
    fs::remove_all(documents);
}

TEST(CoreEntryPoints, ListCountsAreCheckedAgainstTheSmallestElement)
{
    CoreLibrary core;
    // noteDelete(ids: list<text>): each text takes at least its 4-byte length.
    struct Case {
        const char* what;
        uint32_t count;
        size_t bytesAfterCount;
    };
    const Case cases[] = {
        {"a count of a billion texts in 8 bytes", 1'000'000'000u, 8},
        {"one text per byte left", 16, 16},
        {"the largest count", 0xFFFFFFFFu, 64},
    };
    for (const auto& c : cases) {
        corelib::WireWriter w;
        w.writeU32(c.count);
        for (size_t i = 0; i < c.bytesAfterCount; ++i)
            w.writeU8(0);
        const auto reply = outcome(core.callAsync(kNoteDelete, w.take()));
        EXPECT_EQ(reply.first, 1) << c.what;
        EXPECT_EQ(reply.second, "malformed arguments: list count larger than the bytes left") << c.what;
    }
    // A count that fits reaches the service (which answers that no store is open).
    corelib::WireWriter w;
    w.writeU32(2);
    w.writeText("a");
    w.writeText("b");
    const auto fits = outcome(core.callAsync(kNoteDelete, w.take()));
    EXPECT_EQ(fits.first, 1);
    EXPECT_FALSE(startsWith(fits.second, "malformed")) << fits.second;
}

TEST(CoreEntryPoints, EveryCallAfterTheShutdownCallbackAnswersThatTheCoreHasShutDown)
{
    CoreLibrary core;
    const fs::path documents = freshDir("documents");
    ASSERT_EQ(outcome(core.callAsync(kInitLibrary, textArg(documents.string()))).first, 0);
    const fs::path store = documents / "data" / "core.sqlite3";
    ASSERT_TRUE(fs::exists(store));
    core.shutdown();
    // The store was closed (the last connection folds the log back into the file).
    EXPECT_FALSE(fs::exists(store.string() + "-wal"));

    // Nothing reopens or recreates it.
    fs::remove_all(documents);
    const std::pair<int, std::string> shutDown{3, "the core library has shut down"};
    EXPECT_EQ(outcome(core.callAsync(kInitLibrary, textArg(documents.string()))), shutDown);
    EXPECT_EQ(outcome(core.callSync(kInitLibrary, textArg(documents.string()))).first, 3);
    EXPECT_EQ(outcome(core.callAsync(kGetTimeZone, {})), shutDown);
    EXPECT_EQ(outcome(core.callSync(kExpandToParent, kExpandArgs)), shutDown);
    EXPECT_FALSE(fs::exists(documents));
    core.shutdown(); // a second shutdown is harmless
    EXPECT_EQ(outcome(core.callAsync(kGetTimeZone, {})), shutDown);
}

// Quitting runs the shutdown callback, which waits for the calls on the core's workers. A
// credentials check against a peer that never answers, and a preview held by clients that never
// finish a request, once kept it waiting for minutes. A note saved meanwhile is still stored.
TEST(CoreEntryPoints, TheShutdownEndsWithinTwoSecondsWhateverSlowPeersAndClientsDo)
{
    SilentPeer vercel;
    ::setenv("TULM_DEPLOY_VERCEL_URL", vercel.base().c_str(), 1);
    CoreLibrary core; // its modules read the platforms' addresses now
    ::unsetenv("TULM_DEPLOY_VERCEL_URL");
    const fs::path documents = freshDir("documents");
    ASSERT_EQ(outcome(core.callAsync(kInitLibrary, textArg(documents.string()))).first, 0);

    const auto site = resultOf<corelib::PublishSiteListItem>(core.callAsync(
        kPublishSiteCreate,
        args(corelib::PublishSitePayload{"Blog", "", "sitrox/paper", std::nullopt, "{}"})));
    const auto url = resultOf<std::string>(core.callAsync(
        kPublishPreviewUrl, args(uint32_t(site.id), std::optional<std::string>())));
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    const std::string path = url.substr(url.find('/', 7));
    slow_http::SlowClients slow(port, 50,
                                "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(port) + "\r\nX-Slow: 1\r\n");

    const int64_t validation = core.startAsync(
        kDeployValidate, args(corelib::DeployParams{"vercel", "tok", std::nullopt, std::nullopt,
                                                    "", false}));
    EXPECT_THAT(vercel.takeRequest(), ::testing::HasSubstr("GET /v10/projects"));
    // The editor's save on quitting still finds a worker.
    const int64_t save = core.startAsync(
        kNoteCreate, args(std::string("Kept"), std::string("# Kept\n\nbody"),
                          std::optional<std::string>(), std::vector<std::string>(),
                          std::string("{}"), std::string("dev")));
    EXPECT_EQ(resultOf<corelib::NoteCreateOut>(Posted::waitFor(save, 5s)).title, "Kept");

    const auto started = std::chrono::steady_clock::now();
    core.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(outcome(Posted::waitFor(validation, 1s)).first, 1) << "the check was not ended";
    EXPECT_TRUE(slow.allClosedWithin(2s)) << "the preview's connections stay open";
    fs::remove_all(documents);
}

// Whether the process has ended within `bound` (a zombie no one reaps yet counts as ended).
bool goneWithin(pid_t pid, std::chrono::milliseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (!stat || (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z'))
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

// PDF typesetting once ran on the workers note calls need and kept the shutdown waiting for
// typst: with four exports of a large note running, a save got no answer for 15 s, and quitting
// took 44.7 s. Here the typesetter is a stand-in that runs for 30 s in a process group of two.
TEST(CoreEntryPoints, TypesettingLeavesTheWorkersToNoteCallsAndEndsWithTheShutdown)
{
    CoreLibrary core;
    const fs::path documents = freshDir("documents");
    const fs::path pids = documents / "typesetter.pids";
    const fs::path typst = core.folder() / "typst";
    std::ofstream(typst) << "#!/bin/sh\necho $$ >> '" << pids.string() << "'\nsleep 30 &\necho $! >> '"
                         << pids.string() << "'\nwait\n";
    fs::permissions(typst, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_EQ(outcome(core.callAsync(kInitLibrary, textArg(documents.string()))).first, 0);

    corelib::PdfRenderOptions options;
    options.pagePreset = corelib::PdfPagePreset::a4;
    const std::string note = "# Long\n\n" + std::string(600 * 1024, 'a');
    std::vector<int64_t> exports;
    for (int i = 0; i < 5; ++i) // more than the core has general workers
        exports.push_back(core.startAsync(
            kCompileTypstToPdf, args(documents.string(), note, options)));
    auto typesetters = [&] {
        std::ifstream in(pids);
        std::vector<pid_t> found;
        for (pid_t pid = 0; in >> pid;)
            found.push_back(pid);
        return found;
    };
    const auto waitUntil = std::chrono::steady_clock::now() + 20s;
    while (typesetters().size() < 2 && std::chrono::steady_clock::now() < waitUntil)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(typesetters().size(), 2u) << "the typesetter never started";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(typesetters().size(), 2u) << "more than one typesetting at a time";

    // A save answers while the typesetter runs (the bound only shows it did not wait for it).
    const auto saving = std::chrono::steady_clock::now();
    const int64_t save = core.startAsync(
        kNoteCreate, args(std::string("Kept"), std::string("# Kept\n\nbody"),
                          std::optional<std::string>(), std::vector<std::string>(),
                          std::string("{}"), std::string("dev")));
    EXPECT_EQ(resultOf<corelib::NoteCreateOut>(Posted::waitFor(save, 5s)).title, "Kept");
    const auto saved = std::chrono::steady_clock::now() - saving;
    ::testing::Test::RecordProperty(
        "save_during_typesetting_us",
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(saved).count()));
    EXPECT_LT(saved, 2s);

    const auto started = std::chrono::steady_clock::now();
    core.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // Every export answered: the running one stopped, the queued ones never begun.
    for (const int64_t channel : exports)
        EXPECT_NE(outcome(Posted::waitFor(channel, 1s)).first, 0);
    for (const pid_t pid : typesetters())
        EXPECT_TRUE(goneWithin(pid, 1s)) << "typesetter " << pid << " outlived the shutdown";
    fs::remove_all(documents);
}

// Resident memory of this process now, from /proc/self/statm.
double residentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Leaving the PDF page or quitting while an 8 MB note of inline formulas was turned into a
// document once waited for the whole conversion (5.3-6.6 s), and the process kept what the
// conversion took (526 MB after one stopped job). A stop now ends the conversion at once, and
// the memory goes back.
TEST(CoreEntryPoints, AStopEndsALargeNotesConversionAtOnceAndItsMemoryGoesBack)
{
    CoreLibrary core;
    const fs::path documents = freshDir("documents");
    // Reached only when a conversion was not stopped.
    const fs::path typst = core.folder() / "typst";
    std::ofstream(typst) << "#!/bin/sh\nfor a; do last=$a; done\nprintf '%PDF-1.4\\n' > \"$last\"\n";
    fs::permissions(typst, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_EQ(outcome(core.callAsync(kInitLibrary, textArg(documents.string()))).first, 0);

    std::string note;
    for (size_t line = 0; note.size() < 8300000; ++line)
        note += line % 6 == 5 ? "$x^{2}+y_{i}$ and $\\frac{a}{b}$ word\n\n"
                              : "$x^{2}+y_{i}$ and $\\frac{a}{b}$ word\n";
    corelib::PdfRenderOptions options;
    options.pagePreset = corelib::PdfPagePreset::a4;
    options.jobId = 41;
    const double before = residentMb();
    int64_t exporting = core.startAsync(kCompileTypstToPdf, args(documents.string(), note, options));
    std::this_thread::sleep_for(1500ms);
    auto stopped = std::chrono::steady_clock::now();
    core.callSync(kCancelTypesetting, args(uint64_t(41)));
    const auto reply = Posted::waitFor(exporting, 60s);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s) << "the conversion went on";
    EXPECT_EQ(outcome(reply), std::make_pair(1, std::string(corelib::PdfModule::kCancelled)));
    EXPECT_LT(residentMb() - before, 50.0) << "MB kept after the stopped job";

    // Quitting part way through the next one.
    options.jobId = 42;
    exporting = core.startAsync(kCompileTypstToPdf, args(documents.string(), note, options));
    std::this_thread::sleep_for(1500ms);
    stopped = std::chrono::steady_clock::now();
    core.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s) << "quitting waited for it";
    EXPECT_EQ(outcome(Posted::waitFor(exporting, 1s)).first, 1);
    fs::remove_all(documents);
}

// Quitting while the search index is being rebuilt: the rebuild stops between two of its short
// transactions, and the next start goes on from there. It once ran to its end first (a quit
// waited beyond 590 s).
TEST(CoreEntryPoints, TheShutdownStopsASearchIndexRebuildWhichTheNextStartFinishes)
{
    const fs::path documents = freshDir("documents");
    constexpr int kNotes = 6000;
    {
        // Notes of random words, many of them, written straight into a store.
        corelib::Store store;
        store.open(documents);
        const std::string fill =
            "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < " +
            std::to_string(kNotes - 1) +
            ") INSERT INTO notes(id, pinned, updated_ms, created_at, updated_at, title, summary, "
            "history_id) SELECT 'note-' || n, 0, 1000 + n, '2026-01-01T00:00:00.000Z', "
            "'2026-01-01T00:00:00.000Z', 'Note ' || n, '', 'h' || n FROM k;"
            "INSERT INTO note_bodies(note_seq, device, meta_json, content) SELECT seq, '', '', "
            "'needle ' || replace(hex(randomblob(3000)), 'A', ' ') FROM notes;";
        ASSERT_EQ(sqlite3_exec(store.db(), fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    {
        CoreLibrary core;
        ASSERT_EQ(outcome(core.callAsync(kInitLibrary, textArg(documents.string()))).first, 0);
        const int64_t rebuild = core.startAsync(kRebuildSearchIndex, {});
        const auto asked = std::chrono::steady_clock::now();
        while (!resultOf<bool>(core.callAsync(kSearchIndexRebuildInProgress, {})) &&
               std::chrono::steady_clock::now() - asked < 20s)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms);

        const auto started = std::chrono::steady_clock::now();
        core.shutdown();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        EXPECT_NE(outcome(Posted::waitFor(rebuild, 1s)).first, -1) << "the rebuild never answered";
    }
    auto count = [](sqlite3* db, const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
        int64_t value = -1;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return value;
    };
    {
        corelib::Store store;
        store.open(documents);
        const int64_t indexed =
            count(store.db(), "SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH 'needle'");
        EXPECT_LT(indexed, kNotes) << "the rebuild ran to its end before the shutdown returned";
        EXPECT_EQ(count(store.db(), "SELECT COUNT(*) FROM core_meta WHERE key LIKE 'search%'"), 1);
    }
    // The next start finishes the rebuild in the background.
    auto library = std::make_shared<corelib::Library>(documents);
    for (int k = 0; k < 6000 && library->searchIndex().rebuilding(); ++k)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(library->searchIndex().rebuilding());
    EXPECT_EQ(count(library->store().db(),
                    "SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH 'needle'"),
              kNotes);
    library.reset();
    fs::remove_all(documents);
}

} // namespace
