#include "platform/portal_host.h"
#include "support/test_support.h"
#include "widgets/common/drawer/horizontal_edge_drawer_scaffold.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPointingDevice>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <memory>

namespace {

using testing_support::waitUntil;

TEST(HorizontalEdgeDrawer, WidthsAndSettling) {
    EXPECT_DOUBLE_EQ(HorizontalEdgeDrawerScaffold::drawnWidth(1000), 304);
    EXPECT_DOUBLE_EQ(HorizontalEdgeDrawerScaffold::dragWidth(1000), 304);
    EXPECT_DOUBLE_EQ(HorizontalEdgeDrawerScaffold::drawnWidth(400), 304);
    EXPECT_DOUBLE_EQ(HorizontalEdgeDrawerScaffold::dragWidth(400), 300);
    EXPECT_DOUBLE_EQ(HorizontalEdgeDrawerScaffold::drawnWidth(300), 240);

    struct Case {
        double progress;
        double velocity;
        bool open;
    } cases[] = {{0.5, 0, false},   {0.51, 0, true},    {0.1, -301, true},
                 {0.9, 301, false}, {0.1, -300, false}, {0.9, 300, true}};
    for (const Case& c : cases)
        EXPECT_EQ(HorizontalEdgeDrawerScaffold::settlesOpen(c.progress, c.velocity), c.open)
            << c.progress << " " << c.velocity;
}

class DrawerTest : public ::testing::Test {
protected:
    void make(int width, double edgeShare) {
        window = std::make_unique<QWidget>();
        window->resize(width, 600);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        body = new QLineEdit;
        drawerField = new QLineEdit;
        HorizontalEdgeDrawerScaffold::Options options;
        options.edgeDragWidth = [edgeShare](double w) { return w * edgeShare; };
        options.onControllerCreated = [this](auto c) { controller = c; };
        options.onRightDrawerOpenChanged = [this](bool open) { reports << open; };
        scaffold = new HorizontalEdgeDrawerScaffold(body, drawerField, options);
        portal = new PortalHost(scaffold);
        layout->addWidget(portal);
        window->show();
        QApplication::processEvents();
    }

    std::shared_ptr<HorizontalEdgeDrawerController> controller;
    QList<bool> reports;
    // Declared last so the window, whose drawer reports into the members above, goes first.
    std::unique_ptr<QWidget> window;
    PortalHost* portal = nullptr;
    HorizontalEdgeDrawerScaffold* scaffold = nullptr;
    QLineEdit* body = nullptr;
    QLineEdit* drawerField = nullptr;
};

TEST_F(DrawerTest, ControllerArrivesAfterTheFrameAndOpensOnlyWhenFinished) {
    make(1000, 0);
    ASSERT_TRUE(waitUntil([&] { return controller != nullptr; }));
    controller->openRight();
    EXPECT_FALSE(controller->isRightOpen()) << "still moving";
    ASSERT_TRUE(waitUntil([&] { return controller->isRightOpen(); }));
    EXPECT_EQ(reports, QList<bool>{true});
    QWidget* panel = window->findChild<QWidget*>("edgeDrawerPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 304);
    EXPECT_EQ(panel->geometry().right(), window->width() - 1);

    controller->toggleRight();
    ASSERT_TRUE(waitUntil([&] { return scaffold->progress() == 0.0; }));
    EXPECT_EQ(reports, (QList<bool>{true, false}));
}

TEST_F(DrawerTest, ToggleDuringTheOpeningAnimationOpens) {
    make(1000, 0);
    scaffold->openRight();
    ASSERT_TRUE(scaffold->isAnimating());
    scaffold->controller()->toggleRight();
    EXPECT_TRUE(waitUntil([&] { return scaffold->isRightOpen(); }));
}

TEST_F(DrawerTest, EdgeGestureDirectionDecides) {
    make(400, 0.4);
    struct Case {
        const char* name;
        QPointF move;
        bool drags;
    } cases[] = {{"12 down, 5 left: a scroll", {-5, 12}, false},
                 {"10 left, 3 down: a drag", {-10, 3}, true},
                 {"both under 10: waits", {-6, 6}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF start(390, 300);
        scaffold->edgePointerDown(start);
        scaffold->edgePointerMove(start + c.move);
        EXPECT_EQ(scaffold->isEdgeDragging(), c.drags);
        scaffold->edgePointerCancel();
        scaffold->forceCloseAndReset();
    }
}

TEST_F(DrawerTest, ADragPastHalfOpensAndAShortOneCloses) {
    make(400, 0.4);
    // Drag width on a 400-wide window is 300: 150 pixels is exactly half.
    for (const auto& [distance, open] : {std::pair{150.0, false}, std::pair{160.0, true}}) {
        SCOPED_TRACE(distance);
        scaffold->edgePointerDown({390, 300});
        scaffold->edgePointerMove({380, 300});
        scaffold->edgePointerMove({390 - distance, 300});
        EXPECT_NEAR(scaffold->progress(), distance / 300, 1e-9);
        scaffold->edgePointerUp();
        ASSERT_TRUE(waitUntil([&] { return !scaffold->isAnimating(); }));
        EXPECT_EQ(scaffold->isRightOpen(), open);
        scaffold->forceCloseAndReset();
    }
}

TEST_F(DrawerTest, TouchInTheEdgeZoneOpensButAMouseDragSelectsText) {
    make(400, 0.4);
    body->setText("some text to select in the body");
    const QPoint start(390, 10);
    QTest::mousePress(body, Qt::LeftButton, {}, body->mapFrom(window.get(), start));
    QTest::mouseMove(body, body->mapFrom(window.get(), start - QPoint(200, 0)));
    QTest::mouseRelease(body, Qt::LeftButton, {},
                        body->mapFrom(window.get(), start - QPoint(200, 0)));
    QApplication::processEvents();
    EXPECT_EQ(scaffold->progress(), 0.0) << "a mouse drag never moves the drawer";

    static QPointingDevice* touch = QTest::createTouchDevice();
    QTest::touchEvent(window.get(), touch).press(0, start, window.get());
    QTest::touchEvent(window.get(), touch).move(0, start - QPoint(20, 0), window.get());
    QTest::touchEvent(window.get(), touch).move(0, start - QPoint(250, 0), window.get());
    QTest::touchEvent(window.get(), touch).release(0, start - QPoint(250, 0), window.get());
    EXPECT_TRUE(waitUntil([&] { return scaffold->isRightOpen(); }));
}

TEST_F(DrawerTest, ATouchDragOnTheOpenDrawerClosesIt) {
    make(1000, 0);
    scaffold->openRight();
    ASSERT_TRUE(waitUntil([&] { return scaffold->isRightOpen(); }));
    QWidget* panel = window->findChild<QWidget*>("edgeDrawerPanel");
    static QPointingDevice* touch = QTest::createTouchDevice();
    const QPoint start = panel->mapTo(window.get(), QPoint(20, 200));
    QTest::touchEvent(window.get(), touch).press(0, start, window.get());
    QTest::touchEvent(window.get(), touch).move(0, start + QPoint(20, 0), window.get());
    QTest::touchEvent(window.get(), touch).move(0, start + QPoint(220, 0), window.get());
    QTest::touchEvent(window.get(), touch).release(0, start + QPoint(220, 0), window.get());
    EXPECT_TRUE(waitUntil([&] { return scaffold->progress() == 0.0; }));
}

TEST_F(DrawerTest, WithoutAnEdgeZoneOnlyCodeOpensIt) {
    make(1000, 0);
    EXPECT_EQ(scaffold->edgeZoneWidth(), 0);
    static QPointingDevice* touch = QTest::createTouchDevice();
    const QPoint start(995, 10);
    QTest::touchEvent(window.get(), touch).press(0, start, window.get());
    QTest::touchEvent(window.get(), touch).move(0, start - QPoint(300, 0), window.get());
    QTest::touchEvent(window.get(), touch).release(0, start - QPoint(300, 0), window.get());
    QApplication::processEvents();
    EXPECT_EQ(scaffold->progress(), 0.0);
}

TEST_F(DrawerTest, AScrimClickClosesAndTakesTheFocusOutOfTheDrawer) {
    make(1000, 0);
    scaffold->openRight();
    ASSERT_TRUE(waitUntil([&] { return scaffold->isRightOpen(); }));
    drawerField->setFocus();
    QApplication::processEvents();
    QWidget* overlay = window->findChild<QWidget*>("edgeDrawerPanel")->parentWidget();
    ui_events::mouseClick(overlay, QPoint(100, 100));
    EXPECT_FALSE(drawerField->hasFocus());
    EXPECT_TRUE(waitUntil([&] { return scaffold->progress() == 0.0; }));
}

TEST_F(DrawerTest, EscapeWithTheFocusNowhereClosesAndTheKeysGoBackToThePage) {
    make(1000, 0);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    body->setFocus();
    scaffold->openRight();
    ASSERT_TRUE(waitUntil([&] { return scaffold->isRightOpen(); }));
    // A field of the drawer that gave up the focus (the tag input after Escape does).
    drawerField->setFocus();
    drawerField->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);

    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return scaffold->progress() == 0.0; }));
    EXPECT_TRUE(body->hasFocus());
    // Closed, Escape is the page's again.
    reports.clear();
    QTest::keyClick(body, Qt::Key_Escape);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(DrawerTest, AClosingDrawerLetsTheNextClickThroughToThePage) {
    make(1000, 0);
    scaffold->openRight();
    ASSERT_TRUE(waitUntil([&] { return scaffold->isRightOpen(); }));
    QWidget* overlay = window->findChild<QWidget*>("edgeDrawerPanel")->parentWidget();
    const QPoint onPage = body->mapTo(window.get(), QPoint(20, body->height() / 2));
    EXPECT_EQ(window->childAt(onPage), overlay);

    ui_events::mouseClick(overlay, overlay->mapFrom(window.get(), onPage));
    ASSERT_GT(scaffold->progress(), 0.0); // still sliding away
    EXPECT_EQ(window->childAt(onPage), body);
    EXPECT_TRUE(waitUntil([&] { return scaffold->progress() == 0.0; }));
    // Opened again, the scrim takes clicks again.
    scaffold->openRight();
    ASSERT_TRUE(waitUntil([&] { return scaffold->isRightOpen(); }));
    EXPECT_EQ(window->childAt(onPage), overlay);
}

// A mouse click on the scrim that closes the drawer is the page's click as well: on the editor
// beside the drawer it puts the caret where it landed. A finger's tap only closes it (it may be
// the start of a drag on the scrim).
TEST(HorizontalEdgeDrawerScrim, TheMouseClickThatClosesTheDrawerReachesThePageBeneath) {
    struct Case {
        const char* name;
        bool touch;
        int caret;
    } cases[] = {{"mouse", false, 4}, {"finger", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(1000, 600);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* editor = new QPlainTextEdit(QStringLiteral("one two three"));
        auto* field = new QLineEdit;
        auto* scaffold = new HorizontalEdgeDrawerScaffold(editor, field, {});
        layout->addWidget(new PortalHost(scaffold));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        editor->setTextCursor(QTextCursor(editor->document()));
        editor->setFocus();
        scaffold->openRight();
        ASSERT_TRUE(waitUntil([&] { return scaffold->isRightOpen(); }));
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());

        QTextCursor at(editor->document());
        at.setPosition(4); // before "two"
        const QPoint onText = editor->viewport()->mapTo(&window, editor->cursorRect(at).center());
        QWidget* overlay = window.findChild<QWidget*>("edgeDrawerPanel")->parentWidget();
        ASSERT_EQ(window.childAt(onText), overlay);
        if (c.touch) {
            static QPointingDevice* finger = QTest::createTouchDevice();
            QTest::touchEvent(&window, finger).press(0, onText, &window);
            QTest::touchEvent(&window, finger).release(0, onText, &window);
        } else {
            ui_events::mouseClick(overlay, overlay->mapFrom(&window, onText));
        }
        EXPECT_TRUE(waitUntil([&] { return scaffold->progress() == 0.0; }));
        EXPECT_TRUE(editor->hasFocus());
        EXPECT_EQ(editor->textCursor().position(), c.caret);
        EXPECT_FALSE(editor->textCursor().hasSelection());
    }
}

TEST_F(DrawerTest, TheScrimDarkensThePageByTheColoursAlphaTimesItsOpacityAndTheProgress) {
    make(1000, 0);
    body->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: none; }"));
    QApplication::processEvents();
    const QPoint under(100, 300);
    const auto sample = [&] { return window->grab().toImage().pixelColor(under); };
    ASSERT_EQ(sample(), QColor(Qt::white));
    struct Case {
        double drag;
        double progress;
    } cases[] = {{-152, 0.5}, {-304, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        scaffold->dragUpdate(c.drag);
        ASSERT_DOUBLE_EQ(scaffold->progress(), c.progress);
        // Black at 54 % through a layer at 54 % of the progress: about 29 % when open.
        const double dark = 0.54 * 0.54 * c.progress;
        EXPECT_NEAR(sample().redF(), 1.0 - dark, 0.01);
        scaffold->dragUpdate(-c.drag);
        ASSERT_EQ(scaffold->progress(), 0.0);
    }
}

TEST_F(DrawerTest, HidingThePageResetsAHalfOpenDrawer) {
    make(1000, 0);
    scaffold->dragUpdate(-150);
    EXPECT_GT(scaffold->progress(), 0.0);
    scaffold->hide();
    EXPECT_EQ(scaffold->progress(), 0.0);
}

TEST_F(DrawerTest, AReplacedDrawerGoesWithTheScaffoldBeforeItsDeferredDelete) {
    // Replaced by another drawer, or by none (the window became wide).
    for (const bool withNext : {true, false}) {
        make(1000, 0);
        QPointer<QLineEdit> old = drawerField;
        scaffold->setRightDrawer(withNext ? new QLineEdit : nullptr);
        ASSERT_TRUE(old);
        EXPECT_FALSE(old->isWindow()) << withNext;
        // No event-loop turn ran, so its deferred delete did not either.
        window.reset();
        EXPECT_TRUE(old.isNull()) << withNext;
    }
}

} // namespace
