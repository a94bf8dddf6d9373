/*
 * Shows toasts with short and long messages in a 1000 by 700 window, judges from the height of the
 * message label whether the text wrapped, and checks that the toast stays within 420 in width.
 */
#include "widgets/common/toast_host.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QWidget>

namespace {

// A short message keeps to one line, a long one wraps within the toast's width.
TEST(ToastLayout, AShortMessageStaysOnOneLine) {
    QWidget window;
    window.resize(1000, 700);
    window.show();
    ToastHost host(&window);
    struct Case {
        const char* message;
        bool oneLine;
    } cases[] = {
        {"Search index rebuilt (12345 notes)", true},
        {"搜索索引已重建（12345 条笔记）", true},
        {"The zip could not be saved because the folder you chose cannot be written to. Choose "
         "another folder and try again.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        QWidget* toast = host.showToast(QString::fromUtf8(c.message), ToastType::Success, 60000);
        auto* text = toast->findChild<QLabel*>(QStringLiteral("appToastMessage"));
        ASSERT_TRUE(text);
        const int line = text->fontMetrics().lineSpacing();
        // Less than twice the line spacing counts as one line: with a spacing of 16, a height of
        // 31 is one line and 32 is wrapped.
        EXPECT_EQ(text->height() < 2 * line, c.oneLine) << text->height() << " " << line;
        EXPECT_LE(toast->width(), 420);
        toast->close();
    }
}

} // namespace
