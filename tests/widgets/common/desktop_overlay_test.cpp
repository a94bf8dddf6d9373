#include "widgets/common/overlay/desktop_overlay.h"

#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "support/test_support.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace {

using testing_support::waitUntil;
using Reason = DesktopOverlayFocusRestoreReason;
using Action = DesktopOverlayFocusRestoreAction;

TEST(DesktopOverlayFocusRestore, ActionByReason) {
    struct Case {
        Reason reason;
        bool editor;
        Action action;
    } cases[] = {
        {Reason::barrierDismiss, true, Action::none},
        {Reason::escape, true, Action::priorFocus},
        {Reason::toggleClose, false, Action::priorFocus},
        {Reason::activate, true, Action::editorFocus},
        {Reason::activate, false, Action::priorFocus},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopOverlayFocusRestore::actionFor(c.reason, c.editor), c.action)
            << int(c.reason) << c.editor;
}

class DesktopOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        auto* layout = new QVBoxLayout(window.get());
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        page = new QWidget;
        auto* column = new QVBoxLayout(page);
        editorLike = new QLineEdit(page);
        other = new QLineEdit(page);
        column->addWidget(editorLike);
        column->addWidget(other);
        navigator->push(page, "/");
        window->show();
        QApplication::processEvents();
    }

    void open() {
        closed = false;
        running = openTask();
        QApplication::processEvents();
    }

    // A member coroutine: a lambda coroutine would outlive the closure it runs in.
    QCoro::Task<void> openTask() {
        DesktopOverlayOptions options;
        options.onClosed = [this] { ++closedCalls; };
        auto shown = showDesktopOverlay(
            page, container, AppModalSurfaceId::commandPalette,
            [this](std::shared_ptr<DesktopOverlayFocusRestore> r) {
                restore = r;
                content = new QLineEdit;
                return content.data();
            },
            options);
        co_await std::move(shown);
        closed = true;
    }

    void closeWith(Reason reason, std::function<void()> editorFocus = {}) {
        Navigator::closeRouteOf(content);
        restore->apply(reason, std::move(editorFocus));
    }

    ProviderContainer container;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    QWidget* page = nullptr;
    QLineEdit* editorLike = nullptr;
    QLineEdit* other = nullptr;
    QPointer<QLineEdit> content;
    std::shared_ptr<DesktopOverlayFocusRestore> restore;
    std::optional<QCoro::Task<void>> running;
    bool closed = false;
    int closedCalls = 0;
};

TEST_F(DesktopOverlayTest, EscapeGivesTheFocusBackAndActivateHandsItToTheEditor) {
    other->setFocus();
    QApplication::processEvents();
    open();
    ASSERT_TRUE(waitUntil([&] { return content != nullptr; }));
    content->setFocus();
    closeWith(Reason::escape);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    EXPECT_FALSE(container.read(appModalLayerCoordinatorProvider).state().openSurface);

    open();
    ASSERT_TRUE(waitUntil([&] { return content != nullptr; }));
    closeWith(Reason::activate, [this] { editorLike->setFocus(); });
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(waitUntil([&] { return editorLike->hasFocus(); }));
    EXPECT_EQ(closedCalls, 2);
}

TEST_F(DesktopOverlayTest, OpeningTheOpenOverlayAgainClosesIt) {
    open();
    ASSERT_TRUE(waitUntil([&] { return content != nullptr; }));
    EXPECT_EQ(navigator->dialogCount(), 1);
    auto again = showDesktopOverlay(page, container, AppModalSurfaceId::commandPalette,
                                    [](auto) { return new QWidget; });
    EXPECT_TRUE(waitUntil([&] { return navigator->dialogCount() == 0 && closed; }));
}

} // namespace
