/*
 * Runs services through real ProviderContainers to check lazy creation, overrides, failing
 * factories and the order of destruction. The stamper reads the clock and the counter while it is
 * built, so reading it alone sets off the whole chain. Destructors append to one global list, and
 * constructions and attempts are counted in shared variables, which the fixture resets before each
 * test.
 */
#include "platform/service_provider.h"

#include "platform/app_error.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <vector>

namespace {

// Records the order in which services go.
std::vector<QString> g_destroyed;

class Clock {
public:
    // Runs for FixedClock as well, so a fake leaves the same entry as a plain clock.
    virtual ~Clock() { g_destroyed.push_back(QStringLiteral("clock")); }
    virtual int now() const { return 100; }
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(int value) : m_value(value) {}
    int now() const override { return m_value; }

private:
    int m_value;
};

class CounterNotifier final : public StateNotifier<int> {
public:
    CounterNotifier() : StateNotifier(7) {}
};

const NotifierProvider<CounterNotifier> counterProvider;
const ServiceProvider<Clock> clockProvider;

// Reads the clock and a holder while it is built, and uses the clock until it goes.
class Stamper {
public:
    explicit Stamper(Ref& ref)
        : m_clock(ref.read(clockProvider)), m_offset(ref.read(counterProvider).state()) {
        ++constructed;
    }
    // stamp() goes through m_clock, so the clock has to be alive at this point.
    ~Stamper() { g_destroyed.push_back(QStringLiteral("stamper at %1").arg(stamp())); }
    int stamp() const { return m_clock.now() + m_offset; }

    static inline int constructed = 0;

private:
    Clock& m_clock;
    // Copied once, so later changes of the counter do not reach stamp().
    int m_offset;
};

const ServiceProvider<Stamper> stamperProvider;

int g_flakyAttempts = 0;
const ServiceProvider<Clock> flakyClockProvider{[](Ref&) -> std::shared_ptr<Clock> {
    // Counts before it decides: attempt 1 throws, attempt 2 returns a clock that stands at 5.
    if (++g_flakyAttempts == 1)
        throw StateError(QStringLiteral("not ready yet"));
    return std::make_shared<FixedClock>(5);
}};

class ServiceProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_destroyed.clear();
        g_flakyAttempts = 0;
        Stamper::constructed = 0;
    }
};

TEST_F(ServiceProviderTest, CreatedOnFirstReadAndKeptForTheContainersLife) {
    ProviderContainer container;
    EXPECT_EQ(Stamper::constructed, 0);
    Stamper& first = container.read(stamperProvider);
    EXPECT_EQ(&container.read(stamperProvider), &first);
    EXPECT_EQ(Stamper::constructed, 1);
    // 100 from the clock plus the counter's 7.
    EXPECT_EQ(first.stamp(), 107);

    // Each container has its own.
    ProviderContainer other;
    EXPECT_NE(&other.read(stamperProvider), &first);
}

TEST_F(ServiceProviderTest, AnOverrideReachesEveryoneWhoReadsTheService) {
    ProviderContainer container;
    auto fake = std::make_shared<FixedClock>(1000);
    container.overrideWith(clockProvider, [fake](Ref&) { return fake; });
    // The same address shows that the container hands out the factory's own object, with no copy
    // or wrapper.
    EXPECT_EQ(&container.read(clockProvider), fake.get());
    EXPECT_EQ(container.read(stamperProvider).stamp(), 1007);
}

TEST_F(ServiceProviderTest, OverridingAfterTheFirstReadIsRefusedAndKeepsTheService) {
    ProviderContainer container;
    Clock& clock = container.read(clockProvider);
    // A refused override must leave the first clock in place: same address, still 100 and not 1.
    EXPECT_THROW(
        container.overrideWith(clockProvider, [](Ref&) { return std::make_shared<FixedClock>(1); }),
        StateError);
    EXPECT_EQ(&container.read(clockProvider), &clock);
    EXPECT_EQ(clock.now(), 100);
}

TEST_F(ServiceProviderTest, AFailedCreationIsTriedAgainOnTheNextRead) {
    ProviderContainer container;
    EXPECT_THROW(container.read(flakyClockProvider), StateError);
    EXPECT_EQ(container.read(flakyClockProvider).now(), 5);
    EXPECT_EQ(g_flakyAttempts, 2);
}

TEST_F(ServiceProviderTest, AFactoryThatReturnsNothingIsAnError) {
    ProviderContainer container;
    // An empty pointer cannot back the reference that read returns, so the read throws instead.
    container.overrideWith(clockProvider, [](Ref&) { return std::shared_ptr<Clock>(); });
    EXPECT_THROW(container.read(clockProvider), StateError);
}

TEST_F(ServiceProviderTest, AServiceGoesBeforeTheServicesItReadWhileBeingBuilt) {
    {
        ProviderContainer container;
        // The stamper's node is made first; the clock it reads while being built comes later
        // and must still outlive it.
        container.read(stamperProvider);
    }
    const std::vector<QString> expected{QStringLiteral("stamper at 107"), QStringLiteral("clock")};
    EXPECT_EQ(g_destroyed, expected);
}

} // namespace
