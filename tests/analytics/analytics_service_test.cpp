#include "analytics/analytics_service.h"

#include "platform/app_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <memory>

using namespace testing_support;

namespace {

class RecordingClient final : public AnalyticsClient {
public:
    QCoro::Task<bool> sendEvent(QString name, QVariantMap data) override {
        events.append({name, data});
        co_return accept;
    }

    bool accept = true;
    QList<QPair<QString, QVariantMap>> events;
};

class AnalyticsThrottleTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().remove(QLatin1String(AnalyticsThrottle::kPreferenceKey));
        m_now = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
    }
    void TearDown() override {
        QSettings().remove(QLatin1String(AnalyticsThrottle::kPreferenceKey));
    }

    std::unique_ptr<AnalyticsService> makeService() {
        auto service = std::make_unique<AnalyticsService>();
        service->setClient(m_client, [this] { return m_now; });
        return service;
    }
    void report(AnalyticsService& service, const QString& reason) {
        const qsizetype before = m_client->events.size();
        service.trackFailureThrottled({{QStringLiteral("reason"), reason}},
                                      QStringLiteral("  at /Users/ann/notes:3 noteId=42  "));
        // Sending runs in the background; a blocked report sends nothing, so give it a turn.
        waitUntil([&] { return m_client->events.size() > before; }, 50);
    }

    std::shared_ptr<RecordingClient> m_client = std::make_shared<RecordingClient>();
    QDateTime m_now;
};

TEST_F(AnalyticsThrottleTest, OneEventAnHourSurvivingARestart) {
    auto service = makeService();
    report(*service, QStringLiteral("ffi"));
    ASSERT_EQ(m_client->events.size(), 1);
    EXPECT_EQ(m_client->events[0].first, QStringLiteral("md_highlight_fail"));
    EXPECT_EQ(m_client->events[0].second,
              (QVariantMap{{"reason", "ffi"}, {"message", "at <path>:3 noteId=<redacted>"}}));

    m_now = m_now.addSecs(59 * 60);
    report(*service, QStringLiteral("fbs_parse"));
    EXPECT_EQ(m_client->events.size(), 1);

    // A new service (a restart) reads the persisted time.
    auto restarted = makeService();
    report(*restarted, QStringLiteral("fbs_parse"));
    EXPECT_EQ(m_client->events.size(), 1);

    m_now = m_now.addSecs(60);
    report(*restarted, QStringLiteral("null_ptr"));
    EXPECT_EQ(m_client->events.size(), 2);
}

TEST_F(AnalyticsThrottleTest, AQueuedSendDoesNotStartTheHour) {
    m_client->accept = false;
    auto service = makeService();
    report(*service, QStringLiteral("ffi"));
    report(*service, QStringLiteral("ffi"));
    EXPECT_EQ(m_client->events.size(), 2);
    EXPECT_FALSE(QSettings().contains(QLatin1String(AnalyticsThrottle::kPreferenceKey)));
}

TEST_F(AnalyticsThrottleTest, WithoutAClientNothingIsSent) {
    AnalyticsService service;
    EXPECT_FALSE(service.hasClient());
    service.trackFailureThrottled({{QStringLiteral("reason"), "x"}});
    service.setClient(m_client, [this] { return m_now; });
    service.setClient(nullptr);
    service.trackFailureThrottled({{QStringLiteral("reason"), "x"}});
    waitUntil([] { return false; }, 20);
    EXPECT_TRUE(m_client->events.isEmpty());
}

TEST(AnalyticsInitFailure, KeptUntilTakenOnceAndOnlyByItsOwnService) {
    AnalyticsService service;
    AnalyticsService other;
    EXPECT_FALSE(service.takePendingInitLibraryFailure());
    service.queueInitLibraryFailure(std::make_exception_ptr(StateError(QStringLiteral("locked"))),
                                    StackTrace());
    EXPECT_FALSE(other.takePendingInitLibraryFailure());
    const auto taken = service.takePendingInitLibraryFailure();
    ASSERT_TRUE(taken);
    EXPECT_THROW(std::rethrow_exception(taken->error), StateError);
    EXPECT_FALSE(service.takePendingInitLibraryFailure());
}

TEST(AnalyticsSanitize, Messages) {
    struct Case {
        QString input;
        QString expected;
    } cases[] = {
        // A path runs to the end of its clause: a folder or file name may hold blanks.
        {QStringLiteral("  /Users/ann/a b: NOTEID: 42 end "),
         QStringLiteral("<path>: noteId=<redacted> end")},
        {QStringLiteral("open C:\\Users\\ann\\x.md failed"), QStringLiteral("open <path>")},
        {QStringLiteral("open c:/Users/ann/x.md failed"), QStringLiteral("open <path>")},
        {QStringLiteral("open C:\\Users\\ann\\x.md: failed"),
         QStringLiteral("open <path>: failed")},
        {QStringLiteral("open c:/Users/ann/x.md, failed"), QStringLiteral("open <path>, failed")},
        {QStringLiteral("read /home/ann/Documents/n.md: denied"),
         QStringLiteral("read <path>: denied")},
        {QStringLiteral("see ~/notes/a.md"), QStringLiteral("see <path>")},
        // "a~/b" is no absolute path, but a relative one.
        {QStringLiteral("a~/b and /srv/data go"), QStringLiteral("<path>")},
        {QStringLiteral("a~/b goes; /srv/data: gone"), QStringLiteral("<path>; <path>: gone")},
        {QStringLiteral("/home/Alice Smith"), QStringLiteral("<path>")},
        {QStringLiteral("/root/notes/a.md: denied"), QStringLiteral("<path>: denied")},
        {QStringLiteral("/root/My Notes/a.yaml:3:5 bad"), QStringLiteral("<path>:3:5 bad")},
        {QStringLiteral("copy (/media/usb/My Notes/a.md) failed"),
         QStringLiteral("copy (<path>) failed")},
        {QStringLiteral("cannot open '/mnt/data/Alice Smith/x.md' now"),
         QStringLiteral("cannot open '<path>' now")},
        {QStringLiteral("path=/var/home/alice/Documents/TulmNote/data/core.sqlite3; locked"),
         QStringLiteral("path=<path>; locked")},
        {QStringLiteral("C:\\Users\\Alice Smith\\Documents\\x.md: denied"),
         QStringLiteral("<path>: denied")},
        {QStringLiteral("\\\\server\\share\\x.md: denied"), QStringLiteral("<path>: denied")},
        {QStringLiteral("load file:///home/alice/x.md: gone"), QStringLiteral("load <path>: gone")},
        {QStringLiteral("first\n/home/a b\nlast"), QStringLiteral("first\n<path>\nlast")},
        // Relative paths and file names: the clause that holds one goes whole, as a name may
        // hold blanks.
        {QStringLiteral("cannot import: Diary/My affair with Bob.md"),
         QStringLiteral("cannot import: <path>")},
        {QStringLiteral("entry \"Diary/My affair with Bob.md\" (zip) is damaged"),
         QStringLiteral("entry \"<path>\" (zip) is damaged")},
        {QStringLiteral("skipped (Travel\\Lisbon trip.md), kept"),
         QStringLiteral("skipped (<path>), kept")},
        {QStringLiteral("key=Travel/Lisbon, next"), QStringLiteral("key=<path>, next")},
        {QStringLiteral("Diary/a.md:3 bad"), QStringLiteral("<path>:3 bad")},
        {QStringLiteral("open Bob and Alice.md"), QStringLiteral("<path>")},
        {QStringLiteral("read failed: photo.JPEG; retry"), QStringLiteral("read failed: <path>; retry")},
        // E-mail addresses.
        {QStringLiteral("share with ann.lee+notes@example.com failed"),
         QStringLiteral("share with <email> failed")},
        {QStringLiteral("no reply from bob@mail.example.org."),
         QStringLiteral("no reply from <email>.")},
        {QStringLiteral("@mention and a@b stay"), QStringLiteral("@mention and a@b stay")},
        // Not paths.
        {QStringLiteral("https://example.com/a/b failed"),
         QStringLiteral("https://example.com/a/b failed")},
        {QStringLiteral("50/50, and/or, 3 / 4"), QStringLiteral("50/50, and/or, 3 / 4")},
        {QStringLiteral("version 1.2.3, e.g. 3.5x faster at 10:30"),
         QStringLiteral("version 1.2.3, e.g. 3.5x faster at 10:30")},
        // Ids.
        {QStringLiteral("noteId=abc-1 noteid:\tx"),
         QStringLiteral("noteId=<redacted> noteId=<redacted>")},
        {QStringLiteral("note not found: n0123456789abcdef01234567"),
         QStringLiteral("note not found: <redacted>")},
        {QStringLiteral("Note not found: an imported id\nnext"),
         QStringLiteral("Note not found: <redacted>\nnext")},
        {QStringLiteral("share 123e4567-E89B-12d3-a456-426614174000 failed"),
         QStringLiteral("share <redacted> failed")},
        {QStringLiteral("{0123456789ABCDEF0123456789abcdef}"), QStringLiteral("{<redacted>}")},
        {QStringLiteral("history h0123456789abcdef01234567 lost"),
         QStringLiteral("history <redacted> lost")},
        {QStringLiteral("error 404 at 0xdeadbeef"), QStringLiteral("error 404 at 0xdeadbeef")},
        {QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
         QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")},
        {QStringLiteral("   "), QString()},
        {QString(80, QLatin1Char('a')), QString(80, QLatin1Char('a'))},
        {QString(81, QLatin1Char('a')), QString(80, QLatin1Char('a')) + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(AnalyticsService::sanitizeErrorMessage(c.input), c.expected);
    }
}

TEST(AnalyticsOpenReason, MapsWhyANoteOpenedToTheEventSource) {
    const std::pair<const char*, const char*> cases[] = {
        {"new_note", "new"},       {"app_restore", "app_restore"},
        {"share", "share"},        {"share_intent", "share"},
        {"quick_action", "quick_action"}, {"open_note", "list"},
        {"", "list"},              {"NEW_NOTE", "list"},
    };
    for (const auto& [reason, source] : cases)
        EXPECT_EQ(AnalyticsService::mapOpenReasonSource(QString::fromUtf8(reason)),
                  QString::fromUtf8(source))
            << reason;
}

} // namespace
