#include "platform/app_error.h"
#include "platform/navigator.h"
#include "platform/router.h"
#include "platform/router_view.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

using testing_support::waitUntil;

// A page that shows what it was built with.
QWidget* labelPage(const RouteState& state) {
    auto* label = new QLabel(state.name + QLatin1Char(' ') + state.matchedLocation);
    label->setObjectName(state.name);
    return label;
}

struct RecordingObserver final : RouteObserver {
    QStringList events;
    void didPush(const NavigatorRoute& route, const NavigatorRoute*) override {
        events << QStringLiteral("push:") + route.name;
    }
    void didPop(const NavigatorRoute& route, const NavigatorRoute*) override {
        events << QStringLiteral("pop:") + route.name;
    }
    void didRemove(const NavigatorRoute& route, const NavigatorRoute*) override {
        events << QStringLiteral("remove:") + route.name;
    }
};

class RouterTest : public ::testing::Test {
protected:
    RouterConfig config() {
        using R = RouteDefinition;
        RouterConfig c;
        c.rootNavigatorKey = &rootKey;
        c.observers.push_back(observer);
        c.routes = {R::shell(&shellKey, [](const RouteState&, QWidget* child) { return child; },
                             {R::page("/", "home", labelPage,
                                      {R::page("note/:noteId", "note", labelPage),
                                       R::page("settings", "settings", labelPage,
                                               {R::page("theme", "theme", labelPage)}),
                                       R::page("a/:x/b/:y", "pair", labelPage)})})};
        return c;
    }

    NavigatorKey rootKey{QStringLiteral("root")};
    NavigatorKey shellKey;
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
};

TEST_F(RouterTest, ResolvesLocationsToTheirRouteChains) {
    struct Case {
        const char* location;
        QStringList names; // pages from the top route down; empty: no match
        QMap<QString, QString> params;
        QMap<QString, QString> query;
        const char* leafMatched;
    };
    const Case cases[] = {
        {"/", {"home"}, {}, {}, "/"},
        {"", {"home"}, {}, {}, "/"},
        {"/note/42", {"home", "note"}, {{"noteId", "42"}}, {}, "/note/42"},
        {"/note/42/", {"home", "note"}, {{"noteId", "42"}}, {}, "/note/42"},
        {"/note/a%2Fb%20c", {"home", "note"}, {{"noteId", "a/b c"}}, {}, "/note/a%2Fb%20c"},
        {"/settings/theme?x=1&x=2&y=%E4%B8%AD",
         {"home", "settings", "theme"},
         {},
         {{"x", "1"}, {"y", QStringLiteral("中")}},
         "/settings/theme"},
        {"/a/1/b/2", {"home", "pair"}, {{"x", "1"}, {"y", "2"}}, {}, "/a/1/b/2"},
        {"/note", {}, {}, {}, ""},
        {"/note/1/2", {}, {}, {}, ""},
        {"/Settings", {}, {}, {}, ""},
        {"/nowhere", {}, {}, {}, ""},
    };
    Router router(config());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const RouteMatchList list = router.match(QString::fromUtf8(c.location));
        QStringList names;
        for (const auto& match : list.matches) {
            if (!match.route->isShell())
                names << match.route->name;
        }
        EXPECT_EQ(names, c.names);
        if (c.names.isEmpty()) {
            EXPECT_TRUE(list.isError());
            EXPECT_TRUE(list.error.startsWith(QStringLiteral("no routes for location")));
            continue;
        }
        EXPECT_EQ(list.leaf()->state.pathParameters, c.params);
        EXPECT_EQ(list.leaf()->state.queryParameters, c.query);
        EXPECT_EQ(list.leaf()->state.matchedLocation, QString::fromUtf8(c.leafMatched));
    }
}

TEST_F(RouterTest, NamedLocationsEncodeParametersAndRefuseWhatIsMissing) {
    Router router(config());
    EXPECT_EQ(router.namedLocation("note", {{"noteId", "a b/c"}}), "/note/a%20b%2Fc");
    EXPECT_EQ(router.namedLocation("theme"), "/settings/theme");
    EXPECT_EQ(router.namedLocation("home", {}, {{"q", "x&y"}}), "/?q=x%26y");
    EXPECT_THROW(router.namedLocation("note"), ArgumentError);
    EXPECT_THROW(router.namedLocation("nothing"), ArgumentError);

    router.goNamed("note", {{"noteId", "a b/c"}});
    EXPECT_EQ(router.pages().last().state.pathParameters.value("noteId"), "a b/c");
}

TEST_F(RouterTest, GoPushAndPopMoveThePageStack) {
    Router router(config());
    EXPECT_EQ(router.location(), "/");
    EXPECT_FALSE(router.canPop());

    router.go("/settings/theme");
    EXPECT_EQ(router.pages().size(), 3);
    router.push("/note/7", QStringLiteral("share_intent"));
    EXPECT_EQ(router.location(), "/note/7");
    ASSERT_EQ(router.pages().size(), 4);
    EXPECT_EQ(router.pages().last().state.extra.toString(), "share_intent");

    router.pop(); // the pushed page
    EXPECT_EQ(router.location(), "/settings/theme");
    router.pop(); // one level up the matched location
    EXPECT_EQ(router.location(), "/settings");
    router.pop();
    EXPECT_EQ(router.location(), "/");
    router.pop(); // nothing left to pop
    EXPECT_EQ(router.location(), "/");
    EXPECT_EQ(router.state().pageCount, 1);
}

TEST_F(RouterTest, ViewKeepsPagesThatStayAndRebuildsThePageWhoseArgumentsChanged) {
    Router router(config());
    RouterView view(router);
    view.resize(400, 300);
    view.show();
    Navigator* shell = shellKey.currentNavigator();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(rootKey.currentNavigator(), view.rootNavigator());

    QPointer<QWidget> home = shell->topWidget();
    router.go("/note/1");
    EXPECT_EQ(shell->routes().size(), 2);
    EXPECT_EQ(shell->routes().first().widget, home); // "/" stayed
    EXPECT_FALSE(home->isVisible());                 // hidden under the note page
    QPointer<QWidget> note = shell->topWidget();
    EXPECT_EQ(note->objectName(), "note");
    EXPECT_TRUE(note->isVisible());

    router.go("/note/1", QStringLiteral("again")); // same page, new extra: built again
    EXPECT_NE(shell->topWidget(), note);
    router.go("/");
    EXPECT_EQ(shell->topWidget(), home);
    EXPECT_TRUE(home->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(note.isNull());
}

TEST_F(RouterTest, UnknownLocationShowsTheDefaultErrorPageWithAWayHome) {
    Router router(config());
    RouterView view(router);
    view.resize(400, 300);
    view.show();
    router.go("/nowhere");
    QPushButton* home = nullptr;
    for (auto* button : view.findChildren<QPushButton*>()) {
        if (button->isVisible())
            home = button;
    }
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->text(), "Home");
    ui_events::mouseClick(home);
    EXPECT_EQ(router.location(), "/");
}

TEST_F(RouterTest, RootDialogReturnsItsResultAndHonoursItsDismissRules) {
    Router router(config());
    RouterView view(router);
    view.resize(400, 300);
    view.show();
    view.activateWindow();
    Navigator* root = rootKey.currentNavigator();
    ASSERT_NE(root, nullptr);

    DialogOptions locked;
    locked.name = "locked";
    locked.barrierDismissible = false;
    locked.canPop = false;
    auto* content = new QPushButton("Agree");
    QObject::connect(content, &QPushButton::clicked,
                     [content] { Navigator::closeRouteOf(content, true); });
    bool finished = false;
    QVariant result;
    auto showLocked = [&]() -> QCoro::Task<void> {
        auto dialog = root->showDialog(content, locked);
        result = co_await dialog;
        finished = true;
    };
    auto task = showLocked();
    EXPECT_EQ(root->dialogCount(), 1);
    EXPECT_TRUE(observer->events.contains("push:locked"));

    // Escape, back and a click on the barrier leave it open.
    ui_events::keyClick(root->topWidget()->parentWidget(), Qt::Key_Escape);
    EXPECT_FALSE(root->maybePop());
    ui_events::mouseClick(root->topWidget()->parentWidget(), QPoint(2, 2));
    EXPECT_EQ(root->dialogCount(), 1);

    ui_events::mouseClick(content);
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(result, QVariant(true));
    EXPECT_EQ(root->dialogCount(), 0);
    EXPECT_TRUE(observer->events.contains("pop:locked"));

    // An ordinary dialog closes with Escape, with a null result.
    finished = false;
    auto showPlain = [&]() -> QCoro::Task<void> {
        auto dialog = root->showDialog(new QLabel("hello"), DialogOptions{});
        result = co_await dialog;
        finished = true;
    };
    auto open = showPlain();
    ui_events::keyClick(root->topWidget()->parentWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(result.isValid());
}

// Keys follow the routes: a page that leaves gives them back to where they were when it came,
// and while a dialog shows no page beneath it can take them.
TEST_F(RouterTest, TheKeysFollowThePagesAndStayInADialog) {
    Navigator navigator;
    navigator.resize(400, 300);
    auto field = [](const char* name) {
        auto* edit = new QLineEdit;
        edit->setObjectName(QLatin1String(name));
        return edit;
    };
    QPointer<QLineEdit> list = field("list");
    navigator.setPages({NavigatorPage{"/", 0, "home", [&] { return list.data(); }}});
    navigator.show();
    navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    list->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));

    QPointer<QLineEdit> page = field("page");
    const NavigatorPage home{"/", 0, "home", {}};
    navigator.setPages({home, NavigatorPage{"/pdf", 0, "pdf", [&] { return page.data(); }}});
    page->setFocus();
    ASSERT_TRUE(waitUntil([&] { return page->hasFocus(); }));
    navigator.setPages({home});
    EXPECT_TRUE(list->hasFocus()) << "back on the page it came from";

    auto* button = new QPushButton(QStringLiteral("OK"));
    auto dialog = navigator.showDialog(button, DialogOptions{});
    button->setFocus();
    ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); }));
    list->setFocus(); // the page asks, as an editor whose note arrived does
    EXPECT_TRUE(button->hasFocus());
    EXPECT_FALSE(list->hasFocus());
    Navigator::closeRouteOf(button);
    EXPECT_TRUE(list->hasFocus()) << "the dialog gives the keys back";
}

} // namespace
