#include "platform/logger.h"
#include "platform/ui_stall_watchdog.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <thread>

// Outside any anonymous namespace, so that the stack shows its name.
__attribute__((noinline)) void blockInterfaceThreadForTest(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    asm volatile("" ::: "memory");
}

TEST(UiStallWatchdog, ReportsAStallWithTheStuckStack)
{
    QStringList warnings;
    appLog().setObserver([&](LogLevel level, const QString& line) {
        if (level == LogLevel::Warning)
            warnings << line;
    });
    UiStallWatchdog watchdog(100);
    QList<std::pair<int, QString>> ended;
    watchdog.onStallEnded = [&](int ms, const QString& stack) { ended.append({ms, stack}); };
    QTimer::singleShot(0, [] { blockInterfaceThreadForTest(400); });
    ASSERT_TRUE(testing_support::waitUntil([&] { return !ended.isEmpty(); }));
    appLog().setObserver({});

    EXPECT_GE(ended.at(0).first, 300);
    EXPECT_TRUE(ended.at(0).second.contains("blockInterfaceThreadForTest"))
        << ended.at(0).second.toStdString();
    // Reported while stuck (at the threshold and once more as it doubled) and once when over.
    EXPECT_GE(warnings.filter("has not answered").size(), 1);
    EXPECT_EQ(warnings.filter("stalled for").size(), 1);
}

TEST(UiStallWatchdog, ShortPausesAreNotStalls)
{
    // Far apart, so that a busy machine's own hiccups cannot pass for a stall.
    UiStallWatchdog watchdog(400);
    QList<int> ended;
    watchdog.onStallEnded = [&](int ms, const QString&) { ended.append(ms); };
    // Many short pauses add up to far more than the threshold; none is a stall on its own.
    // The long one at the end proves the watchdog was listening all along.
    QTimer pauses;
    int count = 0;
    QObject::connect(&pauses, &QTimer::timeout, [&] {
        blockInterfaceThreadForTest(++count < 10 ? 60 : 1000);
        if (count == 10)
            pauses.stop();
    });
    pauses.start(40);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended.size(), 1);
    EXPECT_GE(ended.at(0), 900);
}
