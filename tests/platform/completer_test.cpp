#include "platform/completer.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QString>

namespace {

using testing_support::runTask;

QCoro::Task<QString> outcome(Completer<int> completer) {
    try {
        const int value = co_await completer.future();
        co_return QString::number(value);
    } catch (const std::exception& error) {
        co_return QStringLiteral("failed: ") + errorText(error);
    }
}

// Waiters that came before and after the outcome all see the first outcome, value or failure.
TEST(CompleterTest, EveryWaiterSeesTheFirstOutcome) {
    struct Case {
        const char* what;
        bool failFirst;
        QString seen;
    };
    for (const Case& c : {Case{"value first", false, QStringLiteral("7")},
                          Case{"failure first", true, QStringLiteral("failed: StateError: gone")}}) {
        SCOPED_TRACE(c.what);
        Completer<int> completer;
        auto early = outcome(completer);
        const auto value = [&] { completer.complete(7); };
        const auto failure = [&] {
            completer.fail(std::make_exception_ptr(StateError(QStringLiteral("gone"))));
        };
        if (c.failFirst) {
            failure();
            value();
        } else {
            value();
            failure();
        }
        EXPECT_TRUE(completer.isCompleted());
        EXPECT_EQ(runTask(std::move(early)), c.seen);
        EXPECT_EQ(runTask(outcome(completer)), c.seen);
    }
}

TEST(CompleterTest, CopiesShareOneOutcomeAndCompareEqual) {
    Completer<int> first;
    const Completer<int> copy = first;
    EXPECT_TRUE(copy == first);
    EXPECT_FALSE(Completer<int>() == first);
    first.complete(3);
    EXPECT_TRUE(copy.isCompleted());
    EXPECT_EQ(runTask(outcome(copy)), QStringLiteral("3"));
}

} // namespace
