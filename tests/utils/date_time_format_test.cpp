/*
 * Checks how a date text becomes a display text, with both the local time zone and the current
 * time pinned so that results do not depend on the machine. The fixture changes TZ for the whole
 * process and puts it back after each test.
 */
#include "utils/date_time_format.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <ctime>

namespace {

class DateTimeFormatTest : public ::testing::Test {
protected:
    // Local time is UTC+8 for these cases, as in the examples they come from.
    void SetUp() override {
        // An unset variable and an empty one both read as empty here, and TearDown unsets TZ for
        // either.
        m_oldTz = qgetenv("TZ");
        // POSIX counts offsets west of Greenwich as positive, so -8 means eight hours ahead of
        // UTC.
        qputenv("TZ", "CST-8");
        // The C library may keep the old zone until it is told to read TZ again.
        tzset();
    }
    void TearDown() override {
        if (m_oldTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_oldTz);
        tzset();
    }

    // 2025-06-10 12:00 local time.
    QDateTime now() const {
        return QDateTime(QDate(2025, 6, 10), QTime(12, 0), QTimeZone(8 * 3600));
    }

private:
    QByteArray m_oldTz;
};

TEST_F(DateTimeFormatTest, FormatsInLocalTimeWithTheRequestedParts) {
    struct Case {
        const char* input;
        FormatDateTimeOptions options;
        const char* expected;
    };
    // 08:05:09Z moves to 16:05:09, while a text without a zone is already local. With now() on
    // 2025-06-10, the day before keeps its date and 2025-03-04 loses just its year.
    const Case cases[] = {
        {"2025-06-10T08:05:09Z", {}, "2025-06-10 16:05:09"},
        {"2025-06-10T08:05:09Z", {true, true, false}, "16:05:09"},
        {"2025-06-10T08:05:09Z", {false, true, false}, "16:05"},
        {"2024-12-31T23:00:00", {false, false, true}, "2024-12-31 23:00"},
        {"2025-03-04 07:08:09", {true, false, true}, "03-04 07:08:09"},
        {"2025-06-09T23:59:59+08:00", {true, true, false}, "2025-06-09 23:59:59"},
        {"2025-06-10T01:02:03.456+08:00", {true, true, false}, "01:02:03"},
        {"0987-01-02T03:04:05", {}, "987-01-02 03:04:05"},
        {"yesterday", {}, "yesterday"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(formatDateTime(QString::fromLatin1(c.input), c.options, now()),
                  QString::fromLatin1(c.expected));
    }
}

} // namespace
