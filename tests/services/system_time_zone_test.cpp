#include "services/system_time_zone.h"

#include "core_bridge/core_errors.h"
#include "core_bridge_generated.h"
#include "support/real_core.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using testing_support::runTask;

// Answers the time-zone call with `zone`, or fails it when there is none.
class TimeZoneCore final : public CoreLibApiUnimplemented {
public:
    explicit TimeZoneCore(std::optional<QString> zone) : m_zone(std::move(zone)) {}
    QCoro::Task<QString> getTimeZone() override {
        if (!m_zone)
            throw CoreCallError(QStringLiteral("no zone"));
        co_return QString(*m_zone); // a copy: co_return moves from a non-local lvalue
    }

private:
    std::optional<QString> m_zone;
};

TEST(SystemTimeZone, TimeZoneFromTheCoreElseUtc) {
    struct Case {
        const char* name;
        bool coreLoaded;
        std::optional<QString> answer;
        QString expected;
    } cases[] = {
        {"core answers", true, QStringLiteral("Asia/Shanghai"), QStringLiteral("Asia/Shanghai")},
        {"core fails", true, std::nullopt, QStringLiteral("UTC")},
        {"core not loaded", false, std::nullopt, QStringLiteral("UTC")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeZoneCore core(c.answer);
        ProviderContainer container;
        if (c.coreLoaded)
            testing_support::useCore(container, core);
        auto& timeZone = container.read(systemTimeZoneProvider);
        EXPECT_TRUE(timeZone.cachedTimeZone().isEmpty());
        runTask(timeZone.initTimeZone());
        EXPECT_EQ(timeZone.cachedTimeZone(), c.expected);
    }
}

} // namespace
