#include "core_bridge/core_call_handler.h"

#include "core_bridge_generated.h"
#include "core_bridge/core_lib.h"
#include "core_bridge/fake_core.h"
#include "platform/logger.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

class CoreCallHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { FakeCore::reset(); }

    // Answers the most recent asynchronous dispatch with `reply`, as the core would.
    void answerLast(const QByteArray& reply)
    {
        ASSERT_FALSE(FakeCore::dispatches.isEmpty());
        const int64_t channel = FakeCore::dispatches.last().channel;
        ReplyChannels::postFromAnyThread(channel, reinterpret_cast<const uint8_t*>(reply.constData()),
                                         reply.size());
    }

    CoreLibWire wire{FakeCore::resolver()};
    CoreCallHandler handler{wire, ReplyChannels::instance()};
    CoreLibApiImpl api{handler};
};

TEST_F(CoreCallHandlerTest, ArgumentBytesOfCalls)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        int32_t funcId;
        QByteArray expected;
    } cases[] = {
        {"pin ab", [&] { api.noteMaskAsPinned(QStringLiteral("ab"), true); }, 48,
         bytesOf({2, 0, 0, 0, 'a', 'b', 1})},
        {"detail sends present-true flag then device",
         [&] { api.noteDetailWithDevice(QStringLiteral("n"), true, QStringLiteral("d")); }, 39,
         bytesOf({1, 0, 0, 0, 'n', 1, 1, 1, 0, 0, 0, 'd'})},
        {"getCommands sends path, index 0, present language",
         [&] { api.getCommands(QStringLiteral("/p"), CommandType::user, QStringLiteral("en")); }, 18,
         bytesOf({2, 0, 0, 0, '/', 'p', 0, 0, 0, 0, 1, 2, 0, 0, 0, 'e', 'n'})},
        {"getCommands wrapper supplies the user type itself",
         [&] { bridge::getCommands(api, QStringLiteral("/p"), QStringLiteral("en")); }, 18,
         bytesOf({2, 0, 0, 0, '/', 'p', 0, 0, 0, 0, 1, 2, 0, 0, 0, 'e', 'n'})},
        {"getCommands wrapper without a language", [&] { bridge::getCommands(api, QStringLiteral("/p"), std::nullopt); },
         18, bytesOf({2, 0, 0, 0, '/', 'p', 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore::reset();
        c.call();
        ASSERT_EQ(FakeCore::dispatches.size(), 1);
        EXPECT_EQ(FakeCore::dispatches[0].funcId, c.funcId);
        EXPECT_EQ(FakeCore::dispatches[0].args.toHex(' '), c.expected.toHex(' '));
    }

    FakeCore::reset();
    api.noteUpdate(QStringLiteral("n"), QString(), QStringLiteral("body"), std::nullopt, {},
                   QStringLiteral("{}"), QStringLiteral("dev"), QStringLiteral("h1"), std::nullopt,
                   std::nullopt);
    const QByteArray args = FakeCore::dispatches[0].args;
    EXPECT_TRUE(args.endsWith(bytesOf({'h', '1', 0, 0}))) << args.toHex(' ').constData();
}

TEST_F(CoreCallHandlerTest, ReplyActions)
{
    struct Case {
        const char* name;
        QByteArray reply;
        QString expectedError; // empty: success
    } cases[] = {
        {"success", bytesOf({0, 2, 0, 0, 0, 'i', 'd'}), {}},
        {"core error", bytesOf({1, 3, 0, 0, 0, 'b', 'a', 'd'}), QStringLiteral("CoreCallError(bad)")},
        {"panic", bytesOf({3, 4, 0, 0, 0, 'b', 'o', 'o', 'm'}), QStringLiteral("CorePanicError(boom)")},
        {"unsupported action", bytesOf({7}), QStringLiteral("Unsupported message (action=7)")},
        {"end of stream on a call", bytesOf({2}), QStringLiteral("CoreStreamEnd: end of stream")},
        {"reply shorter than its layout", bytesOf({0, 9, 0, 0, 0, 'x'}), QStringLiteral("RangeError")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = api.spaceCreate(QStringLiteral("s"));
        answerLast(c.reply);
        try {
            const SpaceCreateOut out = runTask(std::move(task));
            EXPECT_TRUE(c.expectedError.isEmpty());
            EXPECT_EQ(out.id, QStringLiteral("id"));
        } catch (const std::exception& e) {
            EXPECT_TRUE(errorText(e).startsWith(c.expectedError)) << errorText(e).toStdString();
        }
    }
}

TEST_F(CoreCallHandlerTest, ErrorReplyWithoutDecoderCarriesTheRawBytes)
{
    auto task = api.searchIndexRebuildInProgress();
    answerLast(bytesOf({1, 1, 0, 0, 0, 'x'}));
    try {
        runTask(std::move(task));
        FAIL() << "expected an error";
    } catch (const CoreCallError&) {
        FAIL() << "a call without an error decoder must not raise CoreCallError";
    } catch (const GenericError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("[1, 1, 0, 0, 0, 120]")))
            << e.message().toStdString();
    }
}

TEST_F(CoreCallHandlerTest, SynchronousCalls)
{
    FakeCore::syncReply = bytesOf({0, 7, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(api.getSharedBufferPtr(), 7);

    // A selection made right to left is sent smaller offset first by the caller; the call sends
    // exactly what it is given, as u64 then u32 u32.
    FakeCore::reset();
    FakeCore::syncReply = bytesOf({0, 1, 0, 0, 0, 5, 0, 0, 0});
    EXPECT_EQ(api.expandToParentRangeU16(quint64(-1), 2, 9), std::make_pair(qint32(1), qint32(5)));
    EXPECT_EQ(FakeCore::dispatches[0].args.toHex(' '),
              bytesOf({255, 255, 255, 255, 255, 255, 255, 255, 2, 0, 0, 0, 9, 0, 0, 0}).toHex(' '));

    FakeCore::syncReply = bytesOf({3, 1, 0, 0, 0, 'p'});
    EXPECT_THROW(api.getSharedBufferPtr(), CorePanicError);
}

TEST_F(CoreCallHandlerTest, SynchronousDispatchFailureIsAnExecuteSyncAbortPanic)
{
    CoreLibWire broken([](const char* name) -> void* {
        return std::string(name) == "core_dispatch_sync" ? nullptr : FakeCore::resolver()(name);
    });
    CoreCallHandler brokenHandler(broken, ReplyChannels::instance());
    CoreLibApiImpl brokenApi(brokenHandler);
    try {
        brokenApi.getSharedBufferPtr();
        FAIL() << "expected a panic";
    } catch (const CorePanicError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("EXECUTE_SYNC_ABORT ")));
    }
}

TEST_F(CoreCallHandlerTest, ArgumentBufferGoesBackWhenTheDispatchEntryPointIsMissing)
{
    struct Case {
        const char* missing;
        std::function<void(CoreLibApiImpl&)> call;
    } cases[] = {
        {"core_dispatch_sync", [](CoreLibApiImpl& a) { a.getSharedBufferPtr(); }},
        {"core_dispatch_async", [](CoreLibApiImpl& a) { a.spaceCreate(QStringLiteral("s")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        FakeCore::reset();
        const std::string missing = c.missing;
        CoreLibWire broken([missing](const char* name) -> void* {
            return name == missing ? nullptr : FakeCore::resolver()(name);
        });
        CoreCallHandler brokenHandler(broken, ReplyChannels::instance());
        CoreLibApiImpl brokenApi(brokenHandler);
        bool failed = false;
        try {
            c.call(brokenApi);
        } catch (...) {
            failed = true;
        }
        EXPECT_TRUE(failed);
        EXPECT_TRUE(FakeCore::dispatches.isEmpty());
        EXPECT_EQ(FakeCore::liveBuffers, 0);
    }
}

CoreEventStream<ExportEvent>* g_unused = nullptr;

QCoro::Task<QStringList> collect(CoreEventStream<ExportEvent> stream)
{
    QStringList seen;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            seen << toString(*it);
            co_await ++it;
        }
        seen << QStringLiteral("end");
    } catch (const std::exception& e) {
        seen << QStringLiteral("error: ") + errorText(e);
    }
    co_return seen;
}

QByteArray exportStarted(const char* tag)
{
    WireWriter w(CoreBufferAllocator::heap());
    w.writeU8(0);
    wireWrite(w, ExportEvent{ExportEvent::started{QString::fromLatin1(tag), QStringLiteral("log")}});
    return QByteArray(reinterpret_cast<const char*>(w.data()), w.length());
}

TEST_F(CoreCallHandlerTest, StreamDeliversItemsInOrderThenEnds)
{
    auto stream = api.publishExportSiteStream(3, QString(), true);
    ASSERT_EQ(FakeCore::dispatches.size(), 1);
    // The sink is written first, as the decimal text of its channel.
    WireReader r(reinterpret_cast<const uint8_t*>(FakeCore::dispatches[0].args.constData()),
                 size_t(FakeCore::dispatches[0].args.size()));
    const int64_t sink = r.readText().toLongLong();
    ASSERT_GT(sink, 0);
    for (const char* tag : {"a", "b"}) {
        const QByteArray m = exportStarted(tag);
        ReplyChannels::postFromAnyThread(sink, reinterpret_cast<const uint8_t*>(m.constData()), m.size());
    }
    const QByteArray end = bytesOf({2});
    ReplyChannels::postFromAnyThread(sink, reinterpret_cast<const uint8_t*>(end.constData()), 1);
    const QStringList seen = runTask(collect(std::move(stream)));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("ExportEvent.started(sessionTag: a, logPath: log)"),
                                 QStringLiteral("ExportEvent.started(sessionTag: b, logPath: log)"),
                                 QStringLiteral("end")}));
    EXPECT_FALSE(ReplyChannels::instance().isOpen(sink));
}

TEST_F(CoreCallHandlerTest, StreamErrorIsDeliveredThenTheStreamEnds)
{
    auto stream = api.publishExportSiteStream(3, QString(), true);
    WireReader r(reinterpret_cast<const uint8_t*>(FakeCore::dispatches[0].args.constData()),
                 size_t(FakeCore::dispatches[0].args.size()));
    const int64_t sink = r.readText().toLongLong();
    for (const QByteArray& m : {bytesOf({1, 1, 0, 0, 0, 'x'}), exportStarted("late")})
        ReplyChannels::postFromAnyThread(sink, reinterpret_cast<const uint8_t*>(m.constData()), m.size());
    const QStringList seen = runTask(collect(std::move(stream)));
    EXPECT_EQ(seen, QStringList{QStringLiteral("error: CoreCallError(x)")});
}

QByteArray listMessage(std::initializer_list<std::variant<int64_t, QString>> elements)
{
    WireWriter w(CoreBufferAllocator::heap());
    w.writeU32(uint32_t(elements.size()));
    for (const auto& e : elements) {
        if (std::holds_alternative<int64_t>(e)) {
            w.writeU8(0);
            w.writeI64(std::get<int64_t>(e));
        } else {
            w.writeU8(1);
            w.writeText(std::get<QString>(e));
        }
    }
    return QByteArray(reinterpret_cast<const char*>(w.data()), w.length());
}

TEST_F(CoreCallHandlerTest, CallbackAnswersSuccessAndFailure)
{
    const int64_t ok = handler.encodeCallback([](QString arg) -> QCoro::Task<std::optional<QString>> {
        co_return arg + QStringLiteral("!");
    });
    const int64_t failing = handler.encodeCallback([](QString) -> QCoro::Task<std::optional<QString>> {
        throw StateError(QStringLiteral("no editor"));
        co_return std::nullopt;
    });
    handler.handleCallbackMessage(listMessage({int64_t(2), ok, int64_t(11), QStringLiteral("hi")}));
    handler.handleCallbackMessage(listMessage({int64_t(2), failing, int64_t(12), QStringLiteral("x")}));
    ASSERT_TRUE(waitUntil([] { return FakeCore::callbackOutputs.size() == 2; }));

    EXPECT_EQ(FakeCore::callbackOutputs[0].first, 11);
    EXPECT_EQ(FakeCore::callbackOutputs[0].second.toHex(' '),
              bytesOf({0, 1, 3, 0, 0, 0, 'h', 'i', '!'}).toHex(' '));
    const QByteArray failure = FakeCore::callbackOutputs[1].second;
    EXPECT_EQ(FakeCore::callbackOutputs[1].first, 12);
    EXPECT_EQ(uint8_t(failure[0]), 1);
    WireReader r(reinterpret_cast<const uint8_t*>(failure.constData()) + 1, size_t(failure.size() - 1));
    const QString text = r.readText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("StateError: no editor\n\n"))) << text.toStdString();

    // Release, as the core asks once it drops a handle: each adapter leaves the core's registry.
    handler.handleCallbackMessage(listMessage({int64_t(0), ok}));
    handler.handleCallbackMessage(listMessage({int64_t(0), failing}));
    EXPECT_EQ(FakeCore::dropped, (QList<intptr_t>{intptr_t(ok), intptr_t(failing)}));
}

TEST_F(CoreCallHandlerTest, MalformedCallbackMessagesAreLoggedNotRun)
{
    QStringList errors;
    Logger::instance().setObserver([&](LogLevel level, const QString& line) {
        if (level == LogLevel::Error)
            errors << line;
    });
    handler.handleCallbackMessage(listMessage({int64_t(2), int64_t(1)}));
    handler.handleCallbackMessage(listMessage({int64_t(9)}));
    Logger::instance().setObserver({});
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Pattern matching error")));
    EXPECT_TRUE(errors[1].contains(QStringLiteral("Unsupported message: [9]")));
    EXPECT_TRUE(FakeCore::callbackOutputs.isEmpty());
}

} // namespace
