/*
 * Checks the coordinator that closes a popup menu when the page of a web view is pressed. A fake
 * controller records what the coordinator registers and runs, and pagePressed plays the page by
 * calling the registered handler back. The usual path is bind, open, press: binding registers the
 * handler, opening sends the script that arms the listeners, and a press ends in the dismiss
 * callback that the fixture counts. Other tests take away a part of that path: the controller, its
 * ability to run scripts, or the open menu.
 */
#include "widgets/common/web_view/web_view_popup_menu_dismiss_coordinator.h"

#include <gtest/gtest.h>

#include <QList>

#include <stdexcept>

namespace {

// A controller that keeps what it is given; the test plays the page.
class FakeWebViewController final : public WebViewController {
public:
    void addJavaScriptHandler(const QString& name, Handler handler) override {
        // Counted apart from the hash, where a second registration under the same name would only
        // replace the first and go unnoticed.
        ++registrations;
        handlers.insert(name, std::move(handler));
    }

    void evaluateJavaScript(const QString& source, ResultCallback) override {
        // Throws before the append, so scripts holds only what the page accepted.
        if (failScripts)
            throw std::runtime_error("page is gone");
        scripts.append(source);
    }

    // What the page's listener does on a mouse press.
    void pagePressed() {
        // The handler stays registered after a press, so ignoring a repeated press is left to the
        // coordinator.
        if (handlers.contains(QStringLiteral("dismissPopupMenu")))
            handlers.value(QStringLiteral("dismissPopupMenu"))({});
    }

    QHash<QString, Handler> handlers;
    QStringList scripts;
    int registrations = 0;
    bool failScripts = false;
};

class WebViewPopupMenuDismissCoordinatorTest : public ::testing::Test {
protected:
    // Declared before the controller and so destroyed after it: a bound controller goes away first
    // at the end of a test.
    WebViewPopupMenuDismissCoordinator coordinator{[this] { ++dismissals; }};
    FakeWebViewController controller;
    int dismissals = 0;
};

TEST_F(WebViewPopupMenuDismissCoordinatorTest, PressInThePageClosesTheMenuOnce) {
    coordinator.bindWebViewController(&controller);
    QList<bool> changes;
    QObject::connect(&coordinator, &WebViewPopupMenuDismissCoordinator::menuOpenChanged,
                     [&](bool open) { changes.append(open); });
    coordinator.onPopupMenuOpened();
    ASSERT_TRUE(coordinator.menuOpen());
    ASSERT_EQ(controller.scripts.size(), 1);
    controller.pagePressed();
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(coordinator.menuOpen());
    // A second press (the touch listener, say) finds the menu closed.
    controller.pagePressed();
    EXPECT_EQ(dismissals, 1);
    // One true and one false: the second press must not announce a closing again.
    EXPECT_EQ(changes, (QList<bool>{true, false}));
}

TEST_F(WebViewPopupMenuDismissCoordinatorTest, PressAfterTheMenuClosedDoesNothing) {
    coordinator.bindWebViewController(&controller);
    coordinator.onPopupMenuOpened();
    // An item was chosen.
    coordinator.onPopupMenuClosed();
    controller.pagePressed();
    EXPECT_EQ(dismissals, 0);
    EXPECT_FALSE(coordinator.menuOpen());
}

TEST_F(WebViewPopupMenuDismissCoordinatorTest, EachOpeningArmsAfterRemovingTheLastListeners) {
    coordinator.bindWebViewController(&controller);
    coordinator.onPopupMenuOpened();
    coordinator.onPopupMenuOpened();
    ASSERT_EQ(controller.scripts.size(), 2);
    const QString script = controller.scripts.last();
    const qsizetype cleanup =
        script.indexOf(QStringLiteral("window.__quodoDismissPopupMenuCleanup()"));
    const qsizetype arm = script.indexOf(QStringLiteral("addEventListener('mousedown'"));
    // indexOf gives -1 for a missing text, which would pass as "before arm" below, so both
    // positions are checked first.
    ASSERT_GE(cleanup, 0);
    ASSERT_GE(arm, 0);
    EXPECT_LT(cleanup, arm);
    EXPECT_TRUE(script.contains(QStringLiteral("addEventListener('touchstart'")));
    EXPECT_TRUE(script.contains(QStringLiteral("capture: true, once: true")));
    EXPECT_TRUE(script.contains(QStringLiteral("callHandler('dismissPopupMenu')")));
    EXPECT_EQ(controller.registrations, 1);
}

TEST_F(WebViewPopupMenuDismissCoordinatorTest, NewControllerGetsTheHandlerAgain) {
    coordinator.bindWebViewController(&controller);
    coordinator.bindWebViewController(&controller);
    EXPECT_EQ(controller.registrations, 1);
    EXPECT_TRUE(coordinator.handlerRegistered());

    FakeWebViewController recreated;
    coordinator.bindWebViewController(&recreated);
    EXPECT_EQ(recreated.registrations, 1);
    coordinator.onPopupMenuOpened();
    EXPECT_EQ(recreated.scripts.size(), 1);
    EXPECT_TRUE(controller.scripts.isEmpty());
    recreated.pagePressed();
    EXPECT_EQ(dismissals, 1);
}

TEST_F(WebViewPopupMenuDismissCoordinatorTest, WithoutAWorkingPageOnlyTheMenuStateIsKept) {
    // No controller yet.
    coordinator.onPopupMenuOpened();
    EXPECT_TRUE(coordinator.menuOpen());
    coordinator.onPopupMenuClosed();

    // A controller whose page cannot run scripts.
    controller.failScripts = true;
    coordinator.bindWebViewController(&controller);
    // The exception thrown by the fake must stop inside the coordinator, with the menu still
    // counted as open.
    EXPECT_NO_THROW(coordinator.onPopupMenuOpened());
    EXPECT_TRUE(coordinator.menuOpen());
    EXPECT_EQ(dismissals, 0);
}

TEST_F(WebViewPopupMenuDismissCoordinatorTest, ControllerThatGoesAwayIsForgotten) {
    {
        FakeWebViewController shortLived;
        coordinator.bindWebViewController(&shortLived);
    }
    // A pointer kept past the scope above would dangle when the next opening runs its script.
    EXPECT_EQ(coordinator.webViewController(), nullptr);
    coordinator.onPopupMenuOpened();
    EXPECT_TRUE(coordinator.menuOpen());
    coordinator.bindWebViewController(&controller);
    EXPECT_EQ(controller.registrations, 1);
}

} // namespace
