#include "platform/quit_signal_bridge.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Counts the quit requests the application object receives, and keeps them from ending the test.
class QuitCounter final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            ++count;
            return true;
        }
        return false;
    }
};

TEST(QuitSignalBridge, TerminationSignalsBecomeQuitRequests) {
    QuitCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    {
        QuitSignalBridge bridge;
        ASSERT_TRUE(bridge.isInstalled());
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(signal);
            const int before = counter.count;
            std::raise(signal);
            EXPECT_TRUE(testing_support::waitUntil([&] { return counter.count == before + 1; }));
        }
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    // Once the bridge is gone its handlers are too: a second bridge can take them again.
    QuitSignalBridge again;
    EXPECT_TRUE(again.isInstalled());
}

} // namespace
