/*
 * Sends real key events to a window and checks that keys typed during a hold wait, then reach the
 * focused widget in the order typed. In the fixture a chord takes a hold and shows a field 50 ms
 * later; Enter in that field takes another hold for 30 ms while the focus returns to the text.
 * Releases by timer need a running event loop, so the tests poll for the final text instead of
 * reading it at once.
 */
#include "widgets/common/key_input_hold.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// A window with a text and a field that Ctrl+P shows 50 ms later, holding the keys meanwhile,
// as a switcher does; Enter in the field hides it and holds the keys while it goes.
class KeyInputHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        text = new QPlainTextEdit;
        field = new QLineEdit;
        layout->addWidget(text);
        layout->addWidget(field);
        field->hide();
        auto* chord = new QShortcut(QKeySequence(QStringLiteral("Ctrl+P")), &window);
        QObject::connect(chord, &QShortcut::activated, [this] {
            ++opened;
            // The shared pointer carries the hold past the end of this slot and lets the timer's
            // lambda, whose captures are const, still call reset() on the handle.
            auto keys = std::make_shared<KeyInputHold::Handle>(
                KeyInputHold::hold(&window, QStringLiteral("the field")));
            QTimer::singleShot(50, field, [this, keys] {
                field->clear();
                field->show();
                field->setFocus();
                // The hold ends last: the field must already have the focus, or the waiting keys
                // would go to the text.
                keys->reset();
            });
        });
        QObject::connect(field, &QLineEdit::returnPressed, [this] {
            submitted << field->text();
            // Taken before the focus moves, so that keys typed right after Enter wait through the
            // 30 ms as well.
            auto keys = std::make_shared<KeyInputHold::Handle>(
                KeyInputHold::hold(&window, QStringLiteral("closing the field")));
            field->hide();
            text->setFocus();
            QTimer::singleShot(30, field, [keys] { keys->reset(); });
        });
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        text->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasFocus(); }));
    }

    // Keys go to the window's native handle and not to a widget, so Qt gives them to whatever has
    // the focus when they are delivered.
    void type(const char* keys) {
        for (const char* c = keys; *c; ++c)
            QTest::keyClick(window.windowHandle(), *c);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }

    QWidget window;
    QPlainTextEdit* text = nullptr;
    QLineEdit* field = nullptr;
    int opened = 0;
    QStringList submitted;
};

TEST_F(KeyInputHoldTest, HeldKeysArriveInOrderOnceTheHoldEnds) {
    KeyInputHold::Handle keys = KeyInputHold::hold(&window, QStringLiteral("a test"));
    type("abc");
    EXPECT_EQ(text->toPlainText(), QString());
    // Three clicks count as 3, although each click sends a press and a release.
    EXPECT_EQ(KeyInputHold::waitingKeys(&window), 3);
    keys.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return text->toPlainText() == QStringLiteral("abc"); }));
    EXPECT_FALSE(KeyInputHold::isHolding(&window));
    type("d");
    EXPECT_EQ(text->toPlainText(), QStringLiteral("abcd")) << "no hold: keys go straight on";
}

// Ctrl+P, keys, Enter, Ctrl+P, keys, Enter typed before anything shows: the field opens twice
// and gets each time the keys typed after its chord; the text gets none.
TEST_F(KeyInputHoldTest, ChordsHandedOnStartTheirOwnHoldAndTheKeysAfterThemWait) {
    press(Qt::Key_P, Qt::ControlModifier);
    type("xy");
    press(Qt::Key_Return);
    press(Qt::Key_P, Qt::ControlModifier);
    type("uv");
    press(Qt::Key_Return);
    // The first hold keeps everything after the first chord. The field then takes "xy" and Enter,
    // the closing hold keeps the rest for 30 ms, and the second chord opens the field again for
    // "uv" and Enter.
    EXPECT_TRUE(QTest::qWaitFor([&] { return submitted.size() == 2; }));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(submitted, (QStringList{QStringLiteral("xy"), QStringLiteral("uv")}));
    EXPECT_EQ(text->toPlainText(), QString());
}

TEST_F(KeyInputHoldTest, AHoldNobodyEndsLetsTheKeysGoAtItsTimeLimit) {
    // The handle lives until the test returns, so only the 30 ms limit can let the "z" through.
    KeyInputHold::Handle keys =
        KeyInputHold::hold(&window, QStringLiteral("a slow part"), std::chrono::milliseconds(30));
    type("z");
    EXPECT_TRUE(QTest::qWaitFor([&] { return text->toPlainText() == QStringLiteral("z"); }, 2000));
}

} // namespace
