// The publishing calls and records: the bytes of each record and event, the bytes each call
// sends, and how a broken event reaches a stream's listener.
#include "bridge/publishing.h"
#include "bridge/publishing_hash.h"
#include "core_bridge/core_errors.h"
#include "core_bridge/fake_core.h"
#include "core_bridge/reply_channels.h"
#include "core_bridge_generated.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>

using testing_support::runTask;

namespace {

// Runs the encoder on a fresh heap-backed writer and returns its bytes. The QByteArray constructor
// with pointer and length copies the data, so the result stays valid after the writer is gone.
QByteArray written(const std::function<void(WireWriter&)>& encode)
{
    WireWriter w(CoreBufferAllocator::heap());
    encode(w);
    return QByteArray(reinterpret_cast<const char*>(w.data()), w.length());
}

// Decodes one value and demands that it uses up the whole input, so a reader that skips a trailing
// field is noticed even when the value compares equal. The check is an EXPECT because an ASSERT
// cannot be used in a function that returns a value. When decoding throws, the check is not
// reached and the exception goes to the caller, which the EXPECT_THROW tests rely on.
template <typename T>
T readBack(const QByteArray& bytes)
{
    WireReader r(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    T value = wireRead<T>(r);
    EXPECT_EQ(r.remaining(), 0u) << "bytes left after the value";
    return value;
}

// Encodes through the type's own wireWrite overload. Together with readBack it makes a round trip,
// which shows that the two directions agree but not that the layout is right; for that the tests
// compare with bytes laid out by hand.
template <typename T>
QByteArray bytesOfValue(const T& value)
{
    return written([&](WireWriter& w) { wireWrite(w, value); });
}

TEST(PublishingRecords, SiteRecordsKeepTheirFieldsInWireOrder)
{
    // The values are picked to tell the encodings apart: an empty text takes four zero bytes of
    // length, an absent optional takes a single 0, and -1 fills eight bytes with 0xFF, which shows
    // that the last number is 64 bits wide and signed.
    PublishSiteListItem item{7, QStringLiteral("B"), QString(), QStringLiteral("p"), std::nullopt,
                             1, -1};
    // Both sides are compared as spaced hex so that a failure prints readable bytes.
    EXPECT_EQ(bytesOfValue(item).toHex(' '),
              bytesOf({7, 0, 0, 0, 1, 0, 0, 0, 'B', 0, 0, 0, 0, 1, 0, 0, 0, 'p', 0,
                       1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})
                  .toHex(' '));
    EXPECT_EQ(readBack<PublishSiteListItem>(bytesOfValue(item)), item);

    PublishSitePayload payload{QStringLiteral("T"), QString(), QStringLiteral("sitrox/paper"),
                               QStringLiteral("ROOT"), QStringLiteral("{}")};
    EXPECT_EQ(readBack<PublishSitePayload>(bytesOfValue(payload)), payload);
    PublishSiteDetail detail{3, QStringLiteral("T"), QStringLiteral("s1"), QStringLiteral("x.zip"),
                             std::nullopt, QStringLiteral("{\"config\":{}}")};
    EXPECT_EQ(readBack<PublishSiteDetail>(bytesOfValue(detail)), detail);
    // Two different rows, so that the second one decodes properly only if the first consumed
    // exactly its own bytes.
    PublishSiteListOut list{{item, {8, QStringLiteral("C"), QStringLiteral("s"), QString(),
                                    QStringLiteral("a/b"), 0, 0}}};
    EXPECT_EQ(readBack<PublishSiteListOut>(bytesOfValue(list)), list);

    DeployParams params{QStringLiteral("netlify"), QStringLiteral("tok"), std::nullopt,
                        std::nullopt, QString(), true};
    // After "tok" come two absent flags, then the four length bytes of the empty text, then 1 for
    // true. The six zeros in a row are therefore 1 + 1 + 4 and belong to three fields.
    EXPECT_EQ(bytesOfValue(params).toHex(' '),
              bytesOf({7, 0, 0, 0, 'n', 'e', 't', 'l', 'i', 'f', 'y', 1, 3, 0, 0, 0, 't', 'o', 'k',
                       0, 0, 0, 0, 0, 0, 1})
                  .toHex(' '));
    EXPECT_EQ(readBack<DeployParams>(bytesOfValue(params)), params);
    const QList<RemoteSite> sites{{QStringLiteral("id"), QStringLiteral("name"), std::nullopt}};
    EXPECT_EQ(readBack<QList<RemoteSite>>(bytesOfValue(sites)), sites);
    DeployLogEntry entry{QStringLiteral("l"), 4, QStringLiteral("vercel"), QStringLiteral("lab"),
                         QStringLiteral("r"), QStringLiteral("success"), QStringLiteral("https://x"),
                         QString(), 1200, 4096, 1700000000000};
    EXPECT_EQ(readBack<DeployLogEntry>(bytesOfValue(entry)), entry);
    // The copy differs in the last field alone, so equality has to look as far as the timestamp.
    DeployLogEntry other = entry;
    other.timestampMs += 1;
    EXPECT_NE(other, entry);
}

TEST(PublishingRecords, EveryDeployEventRoundTripsWithItsTextForm)
{
    const struct {
        DeployEvent event;
        qsizetype payloadBytes; // after the 4-byte tag
        const char* text;
    } cases[] = {
        {{DeployEvent::started{QStringLiteral("a")}}, 5, "DeployEvent.started(logId: a)"},
        {{DeployEvent::exportStarted{QStringLiteral("l")}}, 5, "DeployEvent.exportStarted(logPath: l)"},
        {{DeployEvent::exporting{1, 2, 3, 4}}, 32,
         "DeployEvent.exporting(downloaded: 1, pending: 2, discovered: 3, failedCount: 4)"},
        {{DeployEvent::exportDone{5, 6, QStringLiteral("l")}}, 21,
         "DeployEvent.exportDone(pages: 5, durationMs: 6, logPath: l)"},
        {{DeployEvent::exportFailed{QStringLiteral("m"), QStringLiteral("l"), 2}}, 18,
         "DeployEvent.exportFailed(message: m, logPath: l, failedCount: 2)"},
        {{DeployEvent::preparing{}}, 0, "DeployEvent.preparing()"},
        {{DeployEvent::preparingDone{quint64(1) << 40}}, 8,
         "DeployEvent.preparingDone(totalBytes: 1099511627776)"},
        {{DeployEvent::uploading{10, 20, 50}}, 20,
         "DeployEvent.uploading(bytesSent: 10, totalBytes: 20, percent: 50)"},
        {{DeployEvent::deploying{}}, 0, "DeployEvent.deploying()"},
        {{DeployEvent::done{QStringLiteral("https://s"), 9}}, 21,
         "DeployEvent.done(deployUrl: https://s, durationMs: 9)"},
        {{DeployEvent::error{QStringLiteral("no")}}, 6, "DeployEvent.error(message: no)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QByteArray bytes = bytesOfValue(c.event);
        // The size is checked before decoding because a round trip would also pass if the writer
        // and the reader shared a wrong field width. An ASSERT leaves the whole test, so the rows
        // after a wrong size are not run.
        ASSERT_EQ(bytes.size(), 4 + c.payloadBytes);
        EXPECT_EQ(readBack<DeployEvent>(bytes), c.event);
        EXPECT_EQ(toString(c.event), QString::fromUtf8(c.text));
    }
    // The tag is the variant's place in the table.
    EXPECT_EQ(bytesOfValue(DeployEvent{DeployEvent::uploading{1, 2, 3}}).left(4).toHex(),
              bytesOf({7, 0, 0, 0}).toHex());
    // The four counters of this event take 4 bytes each, while the four of DeployEvent::exporting
    // above take 8 each. The two events look alike but must not share a layout.
    EXPECT_EQ(bytesOfValue(ExportEvent{ExportEvent::progress{1, 2, 3, 4}}).size(), 4 + 16);
    // The variant holds a whole record as its first field, so this covers a record nested in an
    // event, both in the bytes and in the text form, where the report prints itself inside the
    // event's brackets.
    const ExportEvent done{ExportEvent::done{{3, 0, QStringLiteral("/out"), 10}, QStringLiteral("l")}};
    EXPECT_EQ(readBack<ExportEvent>(bytesOfValue(done)), done);
    EXPECT_EQ(toString(done), QStringLiteral("ExportEvent.done(report: PublishExportReport(downloaded: 3, "
                                             "failed: 0, outputDir: /out, bytesWritten: 10), logPath: l)"));
}

TEST(PublishingRecords, EventsHashByTheirVariantAndEveryField)
{
    const PublishExportReport report{3, 0, QStringLiteral("/out"), 10};
    PublishExportReport otherValue = report;
    otherValue.bytesWritten = 11;
    // The pairs aim at the ways a hash can lose information: leaving out a field, mixing fields
    // without regard to their order, or leaving out the variant when two of them hold the same
    // text or nothing at all.
    const struct {
        const char* name;
        DeployEvent a, b;
        bool equal;
    } deploy[] = {
        {"equal counters", {DeployEvent::exporting{1, 2, 3, 4}},
         {DeployEvent::exporting{1, 2, 3, 4}}, true},
        {"one counter differs", {DeployEvent::exporting{1, 2, 3, 4}},
         {DeployEvent::exporting{1, 2, 3, 5}}, false},
        {"the same counters in another order", {DeployEvent::exporting{1, 2, 3, 4}},
         {DeployEvent::exporting{2, 1, 3, 4}}, false},
        {"two variants without fields", {DeployEvent::preparing{}}, {DeployEvent::deploying{}},
         false},
        {"the same text in two variants", {DeployEvent::started{QStringLiteral("x")}},
         {DeployEvent::exportStarted{QStringLiteral("x")}}, false},
        {"the largest byte count", {DeployEvent::uploading{~quint64(0), 1, 2}},
         {DeployEvent::uploading{~quint64(0), 1, 2}}, true},
    };
    for (const auto& c : deploy) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Equal events must hash alike, or a QSet would keep both. Different events hashing
        // differently is more than a container needs, but these pairs ask for it, so a change to
        // the hash has to keep them apart.
        EXPECT_EQ(qHash(c.a) == qHash(c.b), c.equal);
    }
    EXPECT_NE(report, otherValue);
    EXPECT_NE(qHash(report), qHash(otherValue));
    const ExportEvent done{ExportEvent::done{report, QStringLiteral("l")}};
    EXPECT_EQ(qHash(done), qHash(ExportEvent{ExportEvent::done{report, QStringLiteral("l")}}));
    EXPECT_NE(qHash(done), qHash(ExportEvent{ExportEvent::done{otherValue, QStringLiteral("l")}}));
    // Usable as set members: equal events collapse, different ones stay.
    const QSet<DeployEvent> set{DeployEvent{DeployEvent::preparing{}},
                                DeployEvent{DeployEvent::preparing{}},
                                DeployEvent{DeployEvent::deploying{}}};
    // Neither variant has fields, so only the variant itself can keep preparing and deploying
    // apart. Three insertions leave two members.
    EXPECT_EQ(set.size(), 2);
}

TEST(PublishingRecords, DeployParamsTextFormNeverShowsTheSecrets)
{
    // All three credentials are set to distinct texts, and the full string is compared, so any of
    // them leaking into the text form fails the test. The platform and the remote site id stay
    // readable.
    DeployParams params{QStringLiteral("edgeone_cn"), QStringLiteral("tok_SECRET_1"),
                        QStringLiteral("AKIDsecretid"), QStringLiteral("sk-secretkey"),
                        QStringLiteral("prj"), true};
    EXPECT_EQ(toString(params),
              QStringLiteral("DeployParams(platform: edgeone_cn, token: [redacted], secretId: "
                             "[redacted], secretKey: [redacted], remoteSiteId: prj, reExport: true)"));
    // An absent credential prints as null and not as redacted, so the text still tells whether one
    // was set.
    params.secretId.reset();
    params.secretKey.reset();
    EXPECT_TRUE(toString(params).contains(QStringLiteral("secretId: null, secretKey: null")));
    // The bytes still carry them.
    EXPECT_EQ(readBack<DeployParams>(bytesOfValue(params)).token, params.token);
}

TEST(PublishingRecords, AnUnknownEventTagFailsToDecode)
{
    // The table above has eleven variants with tags 0 to 10, so 11 is the first value past the
    // end. It has to move when a variant is added. Four 0xFF bytes are out of range whether the
    // tag is read as signed or unsigned.
    EXPECT_THROW(readBack<DeployEvent>(bytesOf({11, 0, 0, 0})), UnimplementedError);
    EXPECT_THROW(readBack<DeployEvent>(bytesOf({0xFF, 0xFF, 0xFF, 0xFF})), UnimplementedError);
    EXPECT_THROW(readBack<ExportEvent>(bytesOf({4, 0, 0, 0})), UnimplementedError);
    // A known tag whose fields are cut short is a range error, not a shorter event.
    EXPECT_THROW(readBack<DeployEvent>(bytesOf({7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})), RangeError);
}

// Builds the bridge on top of the fake core. Members are initialised in the order of their
// declaration and each one is made from the one before, so wire, handler and api must stay in this
// order.
class PublishingCallBytes : public ::testing::Test {
protected:
    // The recorded dispatches are static and outlive a test, so they are cleared before each one.
    void SetUp() override { FakeCore::reset(); }

    CoreLibWire wire{FakeCore::resolver()};
    CoreCallHandler handler{wire, ReplyChannels::instance()};
    CoreLibApiImpl api{handler};
};

TEST_F(PublishingCallBytes, ArgumentsInWireOrderWithTheFixedValues)
{
    const PublishSitePayload payload{QStringLiteral("T"), QString(), QStringLiteral("p"), std::nullopt,
                                     QStringLiteral("{}")};
    const DeployParams params{QStringLiteral("vercel"), std::nullopt, std::nullopt, std::nullopt,
                              QString(), false};
    // The record bytes come from the codec and are not spelled out again, since the record tests
    // already pin their layout. What matters here is where they stand among the other arguments.
    const QByteArray payloadBytes = bytesOfValue(payload);
    const QByteArray paramsBytes = bytesOfValue(params);
    // One row for each call: its function id and exact argument bytes. A row also shows values the
    // caller does not pass, such as the 100 that deployLogPrune adds as 100, 0, 0, 0. An optional
    // argument starts with a flag, so a missing theme zip is one 0 after the site id. The 1000
    // given to deployLogMarkInterruptedStale becomes 0xE8, 0x03 and six zeros, as 3 * 256 + 232 =
    // 1000.
    const struct Case {
        const char* name;
        std::function<void()> call;
        int32_t funcId;
        QByteArray expected; // after the sink, for streams
        bool stream = false;
    } cases[] = {
        {"publishSiteList", [&] { bridge::publishSiteList(api); }, 76, {}},
        {"publishSiteGet", [&] { bridge::publishSiteGet(api, 5); }, 75, bytesOf({5, 0, 0, 0})},
        {"publishSiteCreate", [&] { bridge::publishSiteCreate(api, payload); }, 73, payloadBytes},
        {"publishSiteUpdate sends the id before the payload",
         [&] { bridge::publishSiteUpdate(api, 5, payload); }, 77, bytesOf({5, 0, 0, 0}) + payloadBytes},
        {"publishSiteDelete", [&] { bridge::publishSiteDelete(api, 5); }, 74, bytesOf({5, 0, 0, 0})},
        {"publishPreviewUrl without a theme zip",
         [&] { bridge::publishPreviewUrl(api, 5, std::nullopt); }, 71, bytesOf({5, 0, 0, 0, 0})},
        {"publishPreviewColdRestart with a theme zip",
         [&] { bridge::publishPreviewColdRestart(api, 5, QStringLiteral("/t.zip")); }, 67,
         bytesOf({5, 0, 0, 0, 1, 6, 0, 0, 0, '/', 't', '.', 'z', 'i', 'p'})},
        {"publishPreviewRestart", [&] { bridge::publishPreviewRestart(api, 5); }, 69, bytesOf({5, 0, 0, 0})},
        {"publishPreviewStop", [&] { bridge::publishPreviewStop(api); }, 70, {}},
        {"publishPreviewLogPath", [&] { bridge::publishPreviewLogPath(api); }, 68, {}},
        {"publishExportLogPath", [&] { bridge::publishExportLogPath(api); }, 63, {}},
        {"publishExportCancel", [&] { bridge::publishExportCancel(api, 5); }, 61, bytesOf({5, 0, 0, 0})},
        {"publishDistHasArtifacts", [&] { bridge::publishDistHasArtifacts(api, 5); }, 60, bytesOf({5, 0, 0, 0})},
        {"publishExportDistZipBytes", [&] { bridge::publishExportDistZipBytes(api, 5); }, 62,
         bytesOf({5, 0, 0, 0})},
        {"publishExportSiteStream sends \"\" and true after the site id",
         [&] { auto stream = bridge::publishExportSiteStream(api, 5); }, 65, bytesOf({5, 0, 0, 0, 0, 0, 0, 0, 1}), true},
        {"deployRun sends the params before the site id", [&] { auto stream = bridge::deployRun(api, params, 5); }, 13,
         paramsBytes + bytesOf({5, 0, 0, 0}), true},
        {"deployValidate", [&] { bridge::deployValidate(api, params); }, 14, paramsBytes},
        {"deployListRemoteSites", [&] { bridge::deployListRemoteSites(api, params); }, 8, paramsBytes},
        {"deployLogList with a site id", [&] { bridge::deployLogList(api, 5); }, 10, bytesOf({1, 5, 0, 0, 0})},
        {"deployLogPrune keeps 100", [&] { bridge::deployLogPrune(api, 5); }, 12,
         bytesOf({5, 0, 0, 0, 100, 0, 0, 0})},
        {"deployLogMarkInterruptedStale", [&] { bridge::deployLogMarkInterruptedStale(api, 5, 1000); }, 11,
         bytesOf({5, 0, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row as well, so that the single dispatch expected below belongs to this
        // row.
        FakeCore::reset();
        // Nothing is awaited here, so the call must have sent its request by the time it returns.
        c.call();
        // Has to be an ASSERT, because the next lines index the first entry.
        ASSERT_EQ(FakeCore::dispatches.size(), 1);
        EXPECT_EQ(FakeCore::dispatches[0].funcId, c.funcId);
        QByteArray args = FakeCore::dispatches[0].args;
        // A stream call puts its sink in front as a text holding a number. That number is set at
        // run time and cannot stand in the table, so it is only checked to be positive and then
        // cut off; what the reader has left are the real arguments.
        if (c.stream) {
            WireReader r(reinterpret_cast<const uint8_t*>(args.constData()), size_t(args.size()));
            EXPECT_GT(r.readText().toLongLong(), 0) << "the sink comes first";
            args = args.right(qsizetype(r.remaining()));
        }
        EXPECT_EQ(args.toHex(' '), c.expected.toHex(' '));
    }
}

// Drains a stream into a list of event texts and closes it with "end" or "error", so one
// comparison covers the events, their order and the way the stream finished. The stream is taken
// by value so that it lives in the coroutine's frame across the suspensions.
QCoro::Task<QStringList> collect(CoreEventStream<DeployEvent> stream)
{
    QStringList seen;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            seen << toString(*it);
            // Waiting for the next event can throw as well, which is why the whole loop stands
            // inside the try. Events already seen stay in the list.
            co_await ++it;
        }
        seen << QStringLiteral("end");
    } catch (const std::exception& e) {
        seen << QStringLiteral("error");
    }
    co_return seen;
}

TEST_F(PublishingCallBytes, ADeployEventWithAnUnknownTagReachesTheListenerAsAnError)
{
    auto stream = bridge::deployRun(api, DeployParams{}, 1);
    // The sink exists only inside the bytes that were sent, so it is read back from them to know
    // where to post the replies.
    const QByteArray args = FakeCore::dispatches[0].args;
    WireReader r(reinterpret_cast<const uint8_t*>(args.constData()), size_t(args.size()));
    const int64_t sink = r.readText().toLongLong();
    // Each message is one leading 0 byte followed by the event. The bad one carries tag 12, beyond
    // the last known tag 10.
    const QByteArray good = bytesOf({0}) + bytesOfValue(DeployEvent{DeployEvent::preparing{}});
    const QByteArray bad = bytesOf({0, 12, 0, 0, 0});
    // Both messages are posted before anyone listens to the stream, so they must be held, in
    // order, until collect starts to read.
    for (const QByteArray& m : {good, bad})
        ReplyChannels::postFromAnyThread(sink, reinterpret_cast<const uint8_t*>(m.constData()), m.size());
    // The good event must still arrive before the failure, and the list must close with "error"
    // and not "end": a broken event may neither vanish nor look like a normal finish.
    EXPECT_EQ(runTask(collect(std::move(stream))),
              (QStringList{QStringLiteral("DeployEvent.preparing()"), QStringLiteral("error")}));
}

} // namespace
