#include "services/preferences_file_check.h"

#include "platform/logger.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <optional>
#include <vector>

namespace {

using testing_support::makeTempDir;

TEST(PreferencesFileCheckTest, UnusableFileIsReportedBeforeASaveReplacesIt) {
    struct Case {
        const char* name;
        std::optional<QByteArray> content; // nullopt: a folder takes the name
        const char* expectedWarning;       // empty: no warning
    };
    const Case cases[] = {
        {"no file yet", QByteArray(), ""},
        {"a sound file", QByteArray("[General]\ndesktop_is_preview_open_v1=true\n"), ""},
        {"a folder in its place", std::nullopt,
         "the preferences file is not a regular file, settings cannot be read or saved: "},
        {"an unclosed section", QByteArray("[General\nkey=1\n"),
         "the preferences file is malformed, it is replaced when settings are saved: "},
    };
    std::vector<QString> warnings;
    Logger::instance().setObserver([&](LogLevel level, const QString& text) {
        if (level == LogLevel::Warning)
            warnings.push_back(text);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        const QString path = makeTempDir(QStringLiteral("prefs")) + "/TulmNote.conf";
        if (!c.content) {
            QDir().mkpath(path);
        } else if (!c.content->isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }

        const bool warned = warnIfPreferencesFileUnusable(Logger::instance(), path);

        const QString expected = QString::fromUtf8(c.expectedWarning);
        EXPECT_EQ(warned, !expected.isEmpty());
        if (expected.isEmpty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings.front(), expected + path);
        }
    }
    Logger::instance().setObserver({});
}

} // namespace
