#include "platform/logger.h"
#include "platform/ui_stall_watchdog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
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
    QSignalSpy ended(&watchdog, &UiStallWatchdog::stallEnded);
    QTimer::singleShot(0, [] { blockInterfaceThreadForTest(400); });
    ASSERT_TRUE(ended.wait(5000));
    appLog().setObserver({});

    EXPECT_GE(ended.at(0).at(0).toInt(), 300);
    EXPECT_TRUE(ended.at(0).at(1).toString().contains("blockInterfaceThreadForTest"))
        << ended.at(0).at(1).toString().toStdString();
    // Reported while stuck (at the threshold and once more as it doubled) and once when over.
    EXPECT_GE(warnings.filter("has not answered").size(), 1);
    EXPECT_EQ(warnings.filter("stalled for").size(), 1);
}

TEST(UiStallWatchdog, ShortPausesAreNotStalls)
{
    // Far apart, so that a busy machine's own hiccups cannot pass for a stall.
    UiStallWatchdog watchdog(400);
    QSignalSpy ended(&watchdog, &UiStallWatchdog::stallEnded);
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
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(ended.size(), 1);
    EXPECT_GE(ended.at(0).at(0).toInt(), 900);
}
