// Log levels: the second token of a line, inherited by the lines below without one.
#include "models/publish/publish_log_level.h"

#include <gtest/gtest.h>

namespace {

using L = PublishLogLevel;

TEST(PublishLogLevel, TheSecondTokenIsTheLevel) {
    const struct {
        const char* line;
        std::optional<L> level;
    } cases[] = {
        {"2024-05-01T10:00:00Z INFO started", L::info},
        {"  12:00 warning disk", L::warn},
        {"t WARNING x", L::warn},
        {"t error", L::error},
        {"t DEBUG", L::debug},
        {"2024-05-01 10:00:00 INFO split date", std::nullopt},
        {"ERROR", std::nullopt},
        {"", std::nullopt},
        {"    ", std::nullopt},
        {"t\tINFO tabbed", L::info},
        {"t INFORMATION long", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(PublishLogLevels::parseLine(QString::fromUtf8(c.line)), c.level);
    }
    EXPECT_EQ(PublishLogLevels::fromToken(QStringLiteral(" warn ")), L::warn);
    EXPECT_EQ(PublishLogLevels::fromToken(QStringLiteral("WARNING")), std::nullopt);
}

TEST(PublishLogLevel, LinesWithoutALevelFollowTheLineAbove) {
    const QStringList lines{QStringLiteral("banner without level"),
                            QStringLiteral("t INFO a"),
                            QStringLiteral("  at frame 1"),
                            QStringLiteral("t ERROR b"),
                            QStringLiteral("  at frame 2"),
                            QStringLiteral("t DEBUG c")};
    const auto levels = PublishLogLevels::resolveEffectiveLevels(lines);
    EXPECT_EQ(levels, (QList<std::optional<L>>{std::nullopt, L::info, L::info, L::error, L::error, L::debug}));
    EXPECT_EQ(PublishLogLevels::filterLines(lines, {L::error}),
              (QStringList{lines[0], lines[3], lines[4]}));
    const QStringList all = PublishLogLevels::filterLines(lines, PublishLogLevels::all());
    EXPECT_TRUE(all.constData() == lines.constData()) << "every level: the list itself";
}

} // namespace
