#include "platform/async_task.h"
#include "platform/future_answer.h"
#include "platform/signal_or_gone.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QPromise>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace {

class FireAndForgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::instance().setObserver([this](LogLevel level, const QString& line) {
            if (level == LogLevel::Error)
                errors << line;
        });
    }
    void TearDown() override { Logger::instance().setObserver({}); }

    QStringList errors;
};

QCoro::Task<void> failAfter(int ms) {
    co_await delay(ms);
    throw StateError(QStringLiteral("late failure"));
}

QCoro::Task<void> failAtOnce() {
    throw std::runtime_error("early failure");
    co_return;
}

QCoro::Task<int> answerAfter(int ms, bool& finished) {
    co_await delay(ms);
    finished = true;
    co_return 42;
}

QCoro::Task<int> throwForeign() {
    co_await delay(1);
    throw 7;
}

TEST_F(FireAndForgetTest, ExceptionAfterSuspensionIsLoggedWithItsText) {
    fireAndForget(failAfter(5), QStringLiteral("[NOTE] autosave"));
    EXPECT_TRUE(errors.isEmpty()); // still running
    ASSERT_TRUE(testing_support::waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors,
              QStringList{QStringLiteral("[NOTE] autosave failed: StateError: late failure")});
}

TEST_F(FireAndForgetTest, ExceptionBeforeAnySuspensionIsLogged) {
    fireAndForget(failAtOnce(), QStringLiteral("start"));
    EXPECT_EQ(errors, QStringList{QStringLiteral("start failed: early failure")});
}

TEST_F(FireAndForgetTest, TaskWithAResultRunsToTheEndAndLogsNothing) {
    bool finished = false;
    fireAndForget(answerAfter(5, finished), QStringLiteral("answer"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return finished; }));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(FireAndForgetTest, ExceptionOfAnyTypeIsLogged) {
    fireAndForget(throwForeign(), QStringLiteral("foreign"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList{QStringLiteral("foreign failed: unknown exception")});
}

TEST(DelayTest, CompletesAfterTheGivenTime) {
    QElapsedTimer clock;
    clock.start();
    testing_support::runTask(delay(30));
    EXPECT_GE(clock.elapsed(), 29);
}

// Work on another thread may finish before its asker awaits it, or long after: either way the
// answer comes from the event loop once the asking call has returned, and is never lost.
TEST(AnswerFromEventLoopTest, AnAnswerComesAfterTheAskingCallWhetherReadyBeforeOrLater) {
    for (const bool readyBefore : {true, false}) {
        SCOPED_TRACE(readyBefore ? "ready before" : "ready later");
        QPromise<int> promise;
        promise.start();
        if (readyBefore) {
            promise.addResult(42);
            promise.finish();
        }
        std::optional<int> got;
        auto asking = [&]() -> QCoro::Task<void> {
            auto answer = answerFromEventLoop(promise.future());
            got = co_await answer;
        };
        auto running = asking();
        EXPECT_FALSE(got) << "answered inside the call that asked";
        if (!readyBefore) {
            promise.addResult(42);
            promise.finish();
        }
        ASSERT_TRUE(testing_support::waitUntil([&] { return got.has_value(); }));
        EXPECT_EQ(*got, 42);
    }
}

// A wait on a signal ends once: with the signal's arguments, or with nothing when the sender is
// destroyed first, and then only after its destructor has returned.
TEST(SignalOrGoneTest, EndsWithTheSignalOrWithTheSendersEnd) {
    for (const bool signalFirst : {true, false}) {
        SCOPED_TRACE(signalFirst ? "signal" : "destroyed");
        auto* sender = new QFutureWatcher<int>();
        int resumes = 0;
        std::optional<std::optional<std::tuple<int>>> got;
        auto waiting = [&]() -> QCoro::Task<void> {
            auto answer = signalOrGone(sender, &QFutureWatcherBase::resultReadyAt);
            got = co_await answer;
            ++resumes;
        };
        auto running = waiting();
        EXPECT_FALSE(got);
        if (signalFirst) {
            emit sender->resultReadyAt(7);
            ASSERT_TRUE(got);
            ASSERT_TRUE(*got);
            EXPECT_EQ(std::get<0>(**got), 7);
        }
        delete sender;
        if (!signalFirst) {
            EXPECT_FALSE(got) << "resumed inside the sender's destructor";
            ASSERT_TRUE(testing_support::waitUntil([&] { return got.has_value(); }));
            EXPECT_FALSE(*got);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(resumes, 1);
    }
}

} // namespace
