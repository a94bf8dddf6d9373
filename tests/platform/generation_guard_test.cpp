#include "platform/generation_guard.h"

#include "platform/async_task.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>

namespace {

TEST(GenerationGuardTest, OnlyTheLatestTicketIsCurrent) {
    GenerationGuard loads;
    EXPECT_EQ(loads.current(), 0u);
    const auto first = loads.next();
    EXPECT_TRUE(first.isCurrent());
    EXPECT_EQ(first.generation(), 1u);

    const auto second = loads.next();
    EXPECT_FALSE(first.isCurrent());
    EXPECT_TRUE(second.isCurrent());
    EXPECT_TRUE(loads.isCurrent(second.generation()));
    EXPECT_FALSE(loads.isCurrent(first.generation()));

    loads.bump();
    EXPECT_FALSE(second.isCurrent());
    EXPECT_EQ(loads.current(), 3u);
    EXPECT_FALSE(GenerationGuard::Ticket().isCurrent());
}

// A save takes a ticket of the session that runs; opening another note must make it stale.
TEST(GenerationGuardTest, CurrentTicketJoinsTheRunningGenerationUntilTheNextStarts) {
    GenerationGuard sessions;
    const auto beforeAny = sessions.currentTicket();
    EXPECT_TRUE(beforeAny.isCurrent());
    const auto opened = sessions.next();
    EXPECT_FALSE(beforeAny.isCurrent());
    const auto save = sessions.currentTicket();
    EXPECT_EQ(save.generation(), opened.generation());
    EXPECT_TRUE(save.isCurrent());
    EXPECT_TRUE(sessions.currentTicket().isCurrent()); // taking one starts nothing
    EXPECT_TRUE(save.isCurrent());
    sessions.bump();
    EXPECT_FALSE(save.isCurrent());
    EXPECT_FALSE(opened.isCurrent());
}

TEST(GenerationGuardTest, TicketIsStaleOnceItsGuardIsGone) {
    auto guard = std::make_unique<GenerationGuard>();
    const auto ticket = guard->next();
    guard.reset();
    EXPECT_FALSE(ticket.isCurrent());
}

// Two overlapping loads where the older one finishes last: only the newer result is applied.
struct PageView {
    GenerationGuard loads;
    QStringList applied;

    QCoro::Task<void> load(QString page, int latencyMs) {
        const auto ticket = loads.next();
        co_await delay(latencyMs);
        if (!ticket.isCurrent())
            co_return;
        applied << page;
    }
};

TEST(GenerationGuardTest, OvertakenLoadDropsItsResult) {
    PageView view;
    auto slow = view.load(QStringLiteral("first"), 40);
    auto fast = view.load(QStringLiteral("second"), 5);
    testing_support::runTask(std::move(fast));
    testing_support::runTask(std::move(slow));
    EXPECT_EQ(view.applied, QStringList{QStringLiteral("second")});
}

} // namespace
