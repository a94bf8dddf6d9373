#include "models/publish/deploy_format.h"
#include "models/publish/deploy_platform.h"

#include "l10n/app_localizations.h"
#include "support/test_support.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using testing_support::ScopedAppLanguage;

TEST(DeployFormat, Bytes) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {5LL << 30, "5120.0 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatDeployBytes(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(DeployFormat, DurationsInBothLanguages) {
    const struct {
        int64_t ms;
        const char* english;
        const char* chinese;
    } cases[] = {
        {0, "Duration: less than 1 second", "耗时：不足 1 秒"},
        {999, "Duration: less than 1 second", "耗时：不足 1 秒"},
        {59999, "Duration: 59 sec", "耗时：59 秒"},
        {60000, "Duration: 1 min", "耗时：1 分钟"},
        {61000, "Duration: 1 min 1 sec", "耗时：1 分 1 秒"},
        {3600000, "Duration: 1 hr", "耗时：1 小时"},
        {61 * 60000, "Duration: 1 hr 1 min", "耗时：1 小时 1 分"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDeployDurationHuman(c.ms), QString::fromUtf8(c.english)) << c.ms;
    const ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    for (const auto& c : cases)
        EXPECT_EQ(formatDeployDurationHuman(c.ms), QString::fromUtf8(c.chinese)) << c.ms;
}

TEST(DeployFormat, RelativeTimeAndUploadInBothLanguages) {
    const int64_t now = 1'700'000'000'000;
    const struct {
        int64_t ago;
        const char* english;
        const char* chinese;
    } cases[] = {
        {-5000, "Just now", "刚刚"},
        {59999, "Just now", "刚刚"},
        {60000, "1 min ago", "1 分钟前"},
        {5 * 60000, "5 min ago", "5 分钟前"},
        {3 * 3600000, "3 hr ago", "3 小时前"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDeployRelativeTime(now - c.ago, now), QString::fromUtf8(c.english)) << c.ago;
    EXPECT_EQ(formatDeployUploadProgress(512, 2048, 25), QStringLiteral("512 B / 2.0 KB (25%)"));
    const QDateTime at(QDate(2026, 3, 5), QTime(9, 7));
    EXPECT_EQ(formatDeployRelativeTime(at.toMSecsSinceEpoch(), at.toMSecsSinceEpoch() + 2 * 86400000LL),
              QStringLiteral("3/5 09:07"));
    const ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    for (const auto& c : cases)
        EXPECT_EQ(formatDeployRelativeTime(now - c.ago, now), QString::fromUtf8(c.chinese)) << c.ago;
    EXPECT_EQ(formatDeployUploadProgress(512, 2048, 25), QStringLiteral("512 B / 2.0 KB（25%）"));
}

TEST(DeployPlatform, WordsAndNames) {
    const struct {
        const char* text;
        std::optional<DeployPlatformKind> kind;
    } cases[] = {
        {" Vercel ", DeployPlatformKind::vercel},
        {"NETLIFY", DeployPlatformKind::netlify},
        {"EdgeOne", DeployPlatformKind::edgeoneCn},
        {"edgeone_cn", DeployPlatformKind::edgeoneCn},
        {"edgeone_global", DeployPlatformKind::edgeoneGlobal},
        {"edgeoneGlobal", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tryParseDeployPlatform(QString::fromUtf8(c.text)), c.kind) << c.text;
    EXPECT_EQ(deployPlatformWireValue(DeployPlatformKind::edgeoneGlobal), QStringLiteral("edgeone_global"));
    EXPECT_EQ(deployPlatformWireDisplayName(nullptr, QStringLiteral("edgeone")), QStringLiteral("EdgeOne (China)"));
    EXPECT_EQ(deployPlatformWireDisplayName(nullptr, QStringLiteral("edgeone_global")), QStringLiteral("EdgeOne (Global)"));
    EXPECT_EQ(deployPlatformWireDisplayName(nullptr, QStringLiteral("Surge")), QStringLiteral("Surge"));
    EXPECT_EQ(deployPlatformWireDisplayName(nullptr, std::nullopt), QString());
}

} // namespace
