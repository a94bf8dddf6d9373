#include "widgets/common/down_fling_hide_keyboard.h"

#include <gtest/gtest.h>

namespace {

TEST(DownFlingCloseHelperTest, OnlyQuickDownwardFlingsCount) {
    struct Case {
        const char* what;
        bool down;
        double dy;
        qint64 elapsedMs;
        bool fling;
    };
    const Case cases[] = {
        {"40 px in 50 ms", true, 40, 50, true},    {"39 px in 10 ms", true, 39, 10, false},
        {"40 px in 51 ms", true, 40, 51, false},   {"upward", true, -200, 20, false},
        {"same millisecond", true, 100, 0, false}, {"up without down", false, 100, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownFlingCloseHelper helper;
        int flings = 0;
        if (c.down)
            helper.handlePointerDown(QPointF(10, 100), 1000);
        helper.handlePointerUp(QPointF(12, 100 + c.dy), 1000 + c.elapsedMs, [&] { ++flings; });
        EXPECT_EQ(flings, c.fling ? 1 : 0);
        // The start is forgotten after an up.
        helper.handlePointerUp(QPointF(12, 100 + c.dy), 1000 + c.elapsedMs, [&] { ++flings; });
        EXPECT_EQ(flings, c.fling ? 1 : 0);
    }
}

} // namespace
