#include "widgets/common/overlay/window_escape_closer.h"

#include "support/test_support.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/modal_confirm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// A field that uses Escape itself, as the tag input does: it drops what was typed, leaves the
// field and keeps the press from everything around it.
class CancellingField final : public QLineEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            clear();
            clearFocus();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// Escape is pressed as a keyboard does: to the focused widget of the active window, or to the
// window when no widget has the focus.
void pressEscape(QWidget* window) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, Qt::Key_Escape);
}

TEST(WindowEscapeCloser, EscapeAnywhereInTheWindowClosesWhatAFieldOfTheSurfaceLeavesIt) {
    struct Case {
        const char* name;
        // Where the focus is when Escape is pressed, given the page and the surface's fields.
        std::function<void(QWidget* page, QWidget* plain, QWidget* cancelling)> focus;
        int pressesToClose;
    };
    const Case cases[] = {
        {"a plain field of the surface", [](auto*, auto* plain, auto*) { plain->setFocus(); }, 1},
        {"a field that uses Escape itself",
         [](auto*, auto*, auto* cancelling) { cancelling->setFocus(); }, 2},
        {"the page beneath", [](auto* page, auto*, auto*) { page->setFocus(); }, 1},
        {"nowhere",
         [](auto*, auto*, auto*) {
             if (QWidget* focus = QApplication::focusWidget())
                 focus->clearFocus();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* page = new QLineEdit(&window);
        auto* surface = new QWidget(&window);
        auto* fields = new QVBoxLayout(surface);
        auto* plain = new QLineEdit(surface);
        auto* cancelling = new CancellingField;
        fields->addWidget(plain);
        fields->addWidget(cancelling);
        column->addWidget(page);
        column->addWidget(surface);
        int closes = 0;
        auto* closer = new WindowEscapeCloser(surface, [&] { ++closes; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        closer->setArmed(true);
        c.focus(page, plain, cancelling);

        for (int press = 1; press < c.pressesToClose; ++press)
            pressEscape(&window);
        EXPECT_EQ(closes, 0);
        pressEscape(&window);
        EXPECT_EQ(closes, 1);

        // Disarmed (the surface closing or closed), Escape is nobody's business here.
        closer->setArmed(false);
        page->setFocus();
        pressEscape(&window);
        EXPECT_EQ(closes, 1);
    }
}

QCoro::Task<void> askInto(QWidget* context, std::optional<bool>* answer) {
    ModalConfirm::Request request;
    request.title = QStringLiteral("Replace?");
    request.confirmLabel = QStringLiteral("OK");
    *answer = co_await ModalConfirm::ask(context, request);
}

// A card the surface opens (a confirmation) takes its own Escape: the surface stays open.
TEST(WindowEscapeCloser, EscapeInACardAboveTheSurfaceOnlyClosesTheCard) {
    QWidget window;
    window.resize(800, 600);
    auto* column = new QVBoxLayout(&window);
    auto* surface = new QLineEdit(&window);
    column->addWidget(surface);
    int closes = 0;
    auto* closer = new WindowEscapeCloser(surface, [&] { ++closes; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    closer->setArmed(true);

    std::optional<bool> answer;
    auto asking = askInto(surface, &answer);
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return AdaptiveModal::holdsFocus();
    }));
    pressEscape(&window);
    ASSERT_TRUE(testing_support::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(closes, 0);

    // With the card gone, Escape closes the surface again.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !AdaptiveModal::holdsFocus(); }));
    window.setFocus();
    pressEscape(&window);
    EXPECT_EQ(closes, 1);
}

} // namespace
