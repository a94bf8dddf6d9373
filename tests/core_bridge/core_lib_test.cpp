/*
 * Covers the way from finding the core library on disk, through loading it and checking its
 * content hash, to calls and replies that cross between the core and the interface thread. The
 * loader tests each build their own CoreLib or container, so a refused or missing library stays
 * local to one test. The RealBridge tests start a real core before their first call, because
 * realCore() is used only after that. Replies and posted messages arrive through the shared
 * ReplyChannels instance while runTask or waitUntil is waiting, so the channel tests close what
 * they open.
 */
#include "core_bridge/core_lib.h"

#include "core_bridge_generated.h"
#include "platform/native_library.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <thread>

using testing_support::realCore;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

const QString kCoreDir = QStringLiteral(TULM_TEST_CORE_DIR);
const QString kBadHashDir = QStringLiteral(TULM_TEST_BADHASH_CORE_DIR);

// Sets the variable for one scope. The destructor removes it instead of restoring an earlier
// value, so two guards must not overlap: the end of the inner one would leave the outer scope
// without its setting.
struct EnvGuard {
    explicit EnvGuard(const QByteArray& value) { qputenv(CoreLib::kLibraryDirEnv, value); }
    ~EnvGuard() { qunsetenv(CoreLib::kLibraryDirEnv); }
};

TEST(CoreLibLookup, EnvironmentFolderFirstThenBareName)
{
    const QString fileName = NativeLibrary::fileNameFor(QStringLiteral("core_lib_quodo_app"));
    {
        EnvGuard env(kCoreDir.toUtf8()); // no trailing separator: one is added
        // The first field lets the environment be consulted. The library exists in that folder, so
        // the configured folder "/elsewhere" must not appear in the result.
        const auto lookup = CoreLib::lookUp({true, QStringLiteral("/elsewhere"), 0});
        EXPECT_EQ(lookup.pathOrName, kCoreDir + u'/' + fileName);
        EXPECT_EQ(lookup.description, QStringLiteral("by open(") + lookup.pathOrName + u')');
    }
    {
        const QString empty = testing_support::makeTempDir();
        EnvGuard env(empty.toUtf8());
        // The environment folder is empty here, and kCoreDir holds a library but is passed over as
        // well: with the flag set, a failed environment lookup falls back to the bare file name,
        // which leaves the search to the platform's loader.
        const auto lookup = CoreLib::lookUp({true, kCoreDir, 0});
        EXPECT_EQ(lookup.pathOrName, fileName);
        // The description must keep the path that was tried first, since the bare name alone would
        // not tell a reader why the environment folder was not used.
        EXPECT_TRUE(lookup.description.endsWith(QStringLiteral("(after trying ") + empty + u'/' +
                                                fileName + QStringLiteral(" but it does not exist)")))
            << lookup.description.toStdString();
    }
    {
        // A release build ignores the environment: a planted library there is never loaded.
        EnvGuard env(kBadHashDir.toUtf8());
        // With the flag off the configured folder is used, although the environment names a
        // different one.
        const auto lookup = CoreLib::lookUp({false, kCoreDir, 0});
        EXPECT_EQ(lookup.pathOrName, kCoreDir + u'/' + fileName);
    }
}

TEST(CoreLibInit, RefusesACoreBuiltFromAnotherDescription)
{
    CoreLib lib;
    try {
        // The last field is the hash the caller expects. The library in this folder reports
        // another one, and the message has to carry both numbers so that the mismatch can be read
        // from it.
        runTask(lib.init({false, kBadHashDir, kCoreContentHash}));
        FAIL() << "expected the content hash check to fail";
    } catch (const StateError& e) {
        EXPECT_TRUE(e.message().contains(QString::number(kCoreContentHash)));
        EXPECT_TRUE(e.message().contains(QStringLiteral("12345")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("out of sync")));
    }
    // A failed check must leave the loader as if init had never run, so api() throws instead of
    // giving access to a core whose calls may be laid out differently.
    EXPECT_FALSE(lib.isInitialized());
    EXPECT_THROW(lib.api(), StateError);
}

TEST(CoreLibInit, MissingLibraryLeavesTheBridgeUninitialised)
{
    CoreLib lib;
    // The folder exists but holds no library. That is an ArgumentError, unlike the StateError for
    // a library that was found and then refused.
    EXPECT_THROW(runTask(lib.init({false, testing_support::makeTempDir(), kCoreContentHash})),
                 ArgumentError);
    EXPECT_FALSE(lib.isInitialized());
    try {
        lib.api();
        FAIL();
    } catch (const StateError& e) {
        // The text names the call that has to come first, so the error tells the caller what to
        // do.
        EXPECT_TRUE(e.message().contains(QStringLiteral("CoreLib.init()")));
    }
}

TEST(CoreLibInit, SecondInitFailsAndKeepsTheFirst)
{
    CoreLib lib;
    runTask(lib.init({false, kCoreDir, kCoreContentHash}));
    // The arguments are the same as in the first call, which shows that any second init is
    // refused, not just one that asks for another library.
    EXPECT_THROW(runTask(lib.init({false, kCoreDir, kCoreContentHash})), StateError);
    EXPECT_TRUE(lib.isInitialized());
}

// The container's calls go through its own loader once start-up has initialised it; a read
// before that fails with the not-initialised error and is tried afresh later.
TEST(CoreLibService, CallsGoThroughTheContainersLoaderOnceItIsInitialised)
{
    ProviderContainer container;
    try {
        container.read(coreLibApiProvider);
        FAIL() << "expected the not-initialised error";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), coreLibNotInitializedMessage());
    }
    CoreLib& lib = container.read(coreLibProvider);
    runTask(lib.init({false, kCoreDir, kCoreContentHash}));
    CoreLibApi& api = container.read(coreLibApiProvider);
    // Comparing addresses shows that the provider hands out the loader's own api object and not a
    // second one.
    EXPECT_EQ(&api, &lib.api());
    EXPECT_FALSE(runTask(api.getTimeZone()).isEmpty());
}

TEST(RealBridge, AsynchronousSynchronousAndStreamCalls)
{
    const QString documents = testing_support::startRealCore();
    EXPECT_TRUE(QFileInfo::exists(documents + QStringLiteral("/data/core.sqlite3")));
    EXPECT_FALSE(runTask(realCore().getTimeZone()).isEmpty());
    // A feature the core lacks is answered here with an ordinary text, not with an exception.
    EXPECT_TRUE(runTask(realCore().localApiStart()).contains(QStringLiteral("not offered")));
    // No runTask here: this call returns its value directly, which makes it the synchronous one of
    // the three kinds.
    EXPECT_NE(realCore().getSharedBufferPtr(), 0);

    // A relative path is the core's error, decoded as CoreCallError.
    try {
        runTask(realCore().initLibrary(QStringLiteral("relative")));
        FAIL();
    } catch (const CoreCallError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("absolute")));
    }

    // The export stream of a site that does not exist ends with its failed event.
    auto stream = realCore().publishExportSiteStream(1, QString(), true);
    QStringList seen;
    // The coroutine reaches its captures through the lambda object, which is a temporary. That
    // works because runTask finishes the coroutine inside the same full expression; keeping the
    // task for later would leave the captures dangling.
    runTask([&]() -> QCoro::Task<void> {
        try {
            auto it = co_await stream.begin();
            while (it != stream.end()) {
                seen << toString(*it);
                co_await ++it;
            }
            seen << QStringLiteral("end");
        } catch (const CoreCallError& e) {
            seen << e.toString();
        }
    }());
    // The failure comes as an event, after which the stream ends normally: started, failed, "end".
    // Had it come as an exception, the last entry would be the error's text in place of "end".
    ASSERT_EQ(seen.size(), 3) << seen.join(u'\n').toStdString();
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("ExportEvent.started(")));
    EXPECT_TRUE(seen[1].startsWith(QStringLiteral("ExportEvent.failed(message: ")));
    EXPECT_TRUE(seen[1].contains(QStringLiteral("does not exist")));
    EXPECT_EQ(seen[2], QStringLiteral("end"));
}

TEST(RealBridge, UnknownFunctionAndMalformedArgumentsAnswerWithoutCrashing)
{
    testing_support::startRealCore();
    auto library = NativeLibrary::open(kCoreDir + u'/' +
                                       NativeLibrary::fileNameFor(QStringLiteral("core_lib_quodo_app")));
    // A wire and handler built by hand can send function numbers and raw bytes that the generated
    // api has no call for. The resolver captures the library by value, so it holds its own handle
    // while the wire uses it.
    CoreLibWire wire([library](const char* name) { return library->resolve(name); });
    CoreCallHandler handler(wire, ReplyChannels::instance());

    try {
        // An unknown number surfaces as CorePanicError even though a CoreCallError decoder was
        // given; the synchronous call below has no decoder and ends the same way.
        runTask(CoreCallHandler::awaitReply<void>(handler.sendAsync(9999, [](WireWriter&) {}),
                                                  CoreErrorDecoder::CoreCallError));
        FAIL();
    } catch (const CorePanicError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("unknown function id 9999")));
    }
    EXPECT_THROW(handler.executeSync<void>(9999, [](WireWriter&) {}, CoreErrorDecoder::None),
                 CorePanicError);

    // initLibrary with a text whose length runs past the buffer.
    try {
        // The length claims 1,000,000 bytes but a single 'x' follows. The core must answer with an
        // ordinary error and not read past the end.
        runTask(CoreCallHandler::awaitReply<void>(
            handler.sendAsync(26, [](WireWriter& w) { w.writeU32(1000000); w.writeU8('x'); }),
            CoreErrorDecoder::CoreCallError));
        FAIL();
    } catch (const CoreCallError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("malformed arguments")));
    }
    // Invalid UTF-8 in a text argument.
    EXPECT_THROW(runTask(CoreCallHandler::awaitReply<void>(
                     handler.sendAsync(26, [](WireWriter& w) { w.writeU32(2); w.writeU8(0xC3); w.writeU8(0x28); }),
                     CoreErrorDecoder::CoreCallError)),
                 CoreCallError);
}

TEST(ReplyChannels, MessagesFromAnotherThreadArriveInOrderOnTheInterfaceThread)
{
    QList<int> received;
    bool wrongThread = false;
    const int64_t channel = ReplyChannels::instance().open([&](const QByteArray& message) {
        // The |= keeps the flag set once a single message has arrived on the wrong thread, however
        // many correct ones follow.
        wrongThread |= QThread::currentThread() != qApp->thread();
        received << message.toInt();
    });
    std::thread poster([channel] {
        for (int i = 0; i < 2000; ++i) {
            const QByteArray bytes = QByteArray::number(i);
            ReplyChannels::postFromAnyThread(channel, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                             bytes.size());
        }
    });
    // Joining first means that all 2000 messages are posted before the interface thread waits for
    // them, so none may be lost while they queue up.
    poster.join();
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2000; }));
    // The handler refers to locals of this test, so the channel has to be closed before they go
    // out of scope.
    ReplyChannels::instance().close(channel);
    EXPECT_FALSE(wrongThread);
    for (int i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], i);
}

// A handler may run a nested event loop (a coroutine a reply resumed opens a dialog); the
// messages that arrive meanwhile, on its own channel and on others, still reach their handlers
// inside it, in the order posted.
TEST(ReplyChannels, MessagesArriveInOrderWhileAHandlerRunsANestedEventLoop)
{
    auto& channels = ReplyChannels::instance();
    QList<int> received;
    QList<int> onceReceived;
    bool allArrivedInside = false;
    const int64_t once = channels.openOnce([&](const QByteArray& m) { onceReceived << m.toInt(); });
    const int64_t channel = channels.open([&](const QByteArray& message) {
        // Recorded before the nested wait starts, so 0 keeps the first place ahead of everything
        // that arrives inside it.
        received << message.toInt();
        if (message.toInt() != 0)
            return;
        // Message 0 is still being handled while the thread posts 1 to 200. Because of the join,
        // the nested loop starts with the whole batch waiting, including both messages for the
        // one-shot channel, so the second of those can only be dropped when its turn comes.
        std::thread poster([&] {
            for (int i = 1; i <= 200; ++i) {
                const QByteArray bytes = QByteArray::number(i);
                const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
                ReplyChannels::postFromAnyThread(i == 100 ? once : channel, data, bytes.size());
                if (i == 150) // a second message on the one-shot channel is dropped
                    ReplyChannels::postFromAnyThread(once, data, bytes.size());
            }
        });
        poster.join();
        // The target is 200 entries: message 0 plus the 199 numbers left when 100 goes to the
        // other channel.
        allArrivedInside = waitUntil([&] { return received.size() == 200; });
    });
    const QByteArray first = QByteArray::number(0);
    ReplyChannels::postFromAnyThread(channel, reinterpret_cast<const uint8_t*>(first.constData()), 1);
    // This wait would also succeed if the messages came only after the handler had returned;
    // allArrivedInside is what tells the two cases apart.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 200; }));
    channels.close(channel);
    EXPECT_TRUE(allArrivedInside);
    EXPECT_EQ(onceReceived, QList<int>{100});
    EXPECT_FALSE(channels.isOpen(once));
    // The expected value skips 100, so it runs one ahead of the index from there on: index 99
    // holds 99, index 100 holds 101 and index 199 holds 200.
    for (int i = 0, expected = 0; i < received.size(); ++i, ++expected) {
        if (expected == 100)
            ++expected;
        ASSERT_EQ(received[i], expected);
    }
}

TEST(RealBridge, ManyConcurrentCallsAllComplete)
{
    testing_support::startRealCore();
    // QCoro tasks start running when they are created, so all 200 calls are under way before the
    // first one is awaited. Waiting in creation order then works whatever order the replies come
    // in.
    std::vector<QCoro::Task<QString>> tasks;
    for (int i = 0; i < 200; ++i)
        tasks.push_back(realCore().getTimeZone());
    for (auto& task : tasks)
        EXPECT_FALSE(runTask(std::move(task)).isEmpty());
}

} // namespace
