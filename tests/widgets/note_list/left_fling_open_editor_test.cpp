#include "widgets/note_list/left_fling_open_editor.h"

#include "app/app_routes.h"
#include "app/feature_links.h"
#include "models/filter_state.h"
#include "platform/router.h"
#include "platform/state_container.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_selection_mode_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "providers/selected_note_ids_notifier.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using testing_support::waitUntil;

namespace {

TEST(LeftFlingOpenEditor, RevealFollowsTheFingerThenSlowsPastThePanel) {
    struct Case {
        double dx;
        double reveal;
    } cases[] = {{-1, 1}, {-50, 50}, {-119, 119}, {-124, 124}, {-134, 127.5}, {-300, 185.6}};
    for (const Case& c : cases)
        EXPECT_NEAR(LeftFlingOpenEditorWrapper::revealForDrag(c.dx), c.reveal, 1e-9) << c.dx;
}

class LeftFlingTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<ProviderContainer>();
        provideAppRoutes(*container);
        provideFeatureLinks(*container);
    }
    void TearDown() override {
        window.reset();
        container.reset();
    }

    void show(int width) {
        window = std::make_unique<QWidget>();
        window->resize(width, 500);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        search = new QLineEdit(window.get());
        layout->addWidget(search);
        list = new QListWidget;
        for (int i = 0; i < 20; ++i)
            list->addItem(QStringLiteral("row %1").arg(i));
        wrapper = new LeftFlingOpenEditorWrapper(*container, list, search);
        layout->addWidget(wrapper, 1);
        window->show();
        QApplication::processEvents();
    }

    QString location() { return container->read(routerProvider).location(); }

    // A drag through `moves` (offsets from a start in the middle of the list), without letting go.
    void drag(const QList<QPointF>& moves) {
        const QPointF start = wrapper->mapToGlobal(QPointF(300, 250));
        wrapper->pointerDown(start);
        for (const QPointF& move : moves)
            wrapper->pointerMove(start + move);
    }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    QLineEdit* search = nullptr;
    QListWidget* list = nullptr;
    LeftFlingOpenEditorWrapper* wrapper = nullptr;
};

TEST_F(LeftFlingTest, LettingGoFromARevealOfOneHundredTwentyOpensShorterSlidesBack) {
    struct Case {
        const char* name;
        QList<QPointF> moves;
        double reveal;
        bool opens;
    } cases[] = {
        {"119 slides back", {{-20, 0}, {-119, 0}}, 119, false},
        {"120 opens", {{-20, 0}, {-120, 5}}, 120, true},
        {"300 past the panel", {{-300, 10}}, 185.6, true},
        {"turning vertical drops the reveal", {{-150, 0}, {-150, 200}}, 0, false},
        {"back to the right of the start drops it", {{-150, 0}, {10, 0}}, 0, false},
        {"a vertical drag never reveals", {{-10, 40}, {-30, 120}}, 0, false},
    };
    for (const Case& c : cases) {
        show(400);
        drag(c.moves);
        EXPECT_NEAR(wrapper->reveal(), c.reveal, 0.51) << c.name;
        EXPECT_EQ(list->x(), -int(std::lround(wrapper->reveal()))) << c.name;
        wrapper->pointerUp();
        if (c.opens) {
            EXPECT_TRUE(wrapper->isOpening()) << c.name;
            EXPECT_EQ(location(), Routes::newNote()) << c.name;
        } else {
            EXPECT_FALSE(wrapper->isOpening()) << c.name;
            EXPECT_NE(location(), Routes::newNote()) << c.name;
            EXPECT_TRUE(waitUntil([&] { return wrapper->reveal() == 0; })) << c.name;
        }
        container->read(routerProvider).go(Routes::home());
    }
}

TEST_F(LeftFlingTest, OffOnAWideWindowInSelectionModeAndInTheTrash) {
    struct Case {
        const char* name;
        int width;
        bool selection;
        bool trash;
    } cases[] = {
        {"wide window", 600, false, false},
        {"selection mode", 400, true, false},
        {"trash", 400, false, true},
    };
    for (const Case& c : cases) {
        container->read(noteSelectionModeProvider).disable();
        if (c.selection)
            container->read(noteSelectionModeProvider).enable();
        if (c.trash)
            container->read(filterStateProvider).setFilter(QStringLiteral("trash"));
        else
            container->read(filterStateProvider).resetToAll();
        show(c.width);
        EXPECT_FALSE(wrapper->isGestureEnabled()) << c.name;
        drag({{-200, 0}});
        EXPECT_EQ(wrapper->reveal(), 0) << c.name;
        wrapper->pointerUp();
        EXPECT_NE(location(), Routes::newNote()) << c.name;
    }
}

TEST_F(LeftFlingTest, OpensTheOpenNoteOrElseTheFirstSelectedOne) {
    show(400);
    EXPECT_EQ(wrapper->panelLabel(), QStringLiteral("New Note"));

    container->read(selectedNoteIdsProvider).add(QStringLiteral("sel-1"));
    container->read(selectedNoteIdsProvider).add(QStringLiteral("sel-2"));
    EXPECT_EQ(wrapper->panelLabel(), QStringLiteral("Continue editing"));
    search->setFocus();
    QApplication::processEvents();
    drag({{-130, 0}});
    wrapper->pointerUp();
    EXPECT_EQ(location(), Routes::noteDetail(QStringLiteral("sel-1")).location);
    EXPECT_EQ(container->read(openedNoteIdProvider).state(), QStringLiteral("sel-1"));
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), QStringList{"sel-1"});
    EXPECT_FALSE(search->hasFocus());
    // Further moves of that drag are ignored, and the list goes back in place afterwards.
    wrapper->pointerMove(wrapper->mapToGlobal(QPointF(0, 250)));
    EXPECT_TRUE(waitUntil([&] { return wrapper->reveal() == 0; }));

    container->read(openedNoteIdProvider).setState(QStringLiteral("open-9"));
    drag({{-200, 0}});
    wrapper->pointerUp();
    EXPECT_EQ(location(), Routes::noteDetail(QStringLiteral("open-9")).location);
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), QStringList{"open-9"});
}

TEST_F(LeftFlingTest, SelectionModeTurningOnPutsTheListBack) {
    show(400);
    drag({{-90, 0}});
    ASSERT_EQ(wrapper->reveal(), 90);
    container->read(noteSelectionModeProvider).enable();
    EXPECT_EQ(wrapper->reveal(), 0);
    EXPECT_FALSE(wrapper->isHorizontalDrag());
}

TEST_F(LeftFlingTest, AFingerDragOpensTheNotePageButAMouseDragDoesNot) {
    show(400);
    QSignalSpy clicks(list, &QListWidget::clicked);
    const QPoint start = wrapper->mapTo(window.get(), QPoint(300, 100));

    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseMove(list->viewport(), QPoint(100, 100));
    QTest::mouseMove(list->viewport(), QPoint(20, 100));
    EXPECT_EQ(wrapper->reveal(), 0) << "a mouse drag never moves the list";
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(20, 100));
    QApplication::processEvents();
    EXPECT_NE(location(), Routes::newNote());
    const qsizetype mouseClicks = clicks.size();

    static QPointingDevice* touch = QTest::createTouchDevice();
    QTest::touchEvent(window.get(), touch).press(0, start, window.get());
    QTest::touchEvent(window.get(), touch).move(0, start - QPoint(40, 0), window.get());
    QTest::touchEvent(window.get(), touch).move(0, start - QPoint(150, 0), window.get());
    EXPECT_EQ(wrapper->reveal(), 124 + 26 * LeftFlingOpenEditorWrapper::kOverdragFactor);
    QTest::touchEvent(window.get(), touch).release(0, start - QPoint(150, 0), window.get());
    EXPECT_TRUE(waitUntil([&] { return location() == Routes::newNote(); }));
    EXPECT_EQ(clicks.size(), mouseClicks) << "the row under the finger is not tapped as well";
}

TEST_F(LeftFlingTest, AFingerTapStillTapsTheRowAndAShortDragSlidesBack) {
    show(400);
    QSignalSpy clicks(list, &QListWidget::clicked);
    static QPointingDevice* touch = QTest::createTouchDevice();
    const QRect row = list->visualItemRect(list->item(2));
    const QPoint at = list->viewport()->mapTo(window.get(), row.center());
    QTest::touchEvent(window.get(), touch).press(0, at, window.get());
    QTest::touchEvent(window.get(), touch).release(0, at, window.get());
    EXPECT_TRUE(waitUntil([&] { return clicks.size() == 1; }));

    QTest::touchEvent(window.get(), touch).press(0, at, window.get());
    QTest::touchEvent(window.get(), touch).move(0, at - QPoint(60, 0), window.get());
    EXPECT_EQ(wrapper->reveal(), 60);
    QTest::touchEvent(window.get(), touch).release(0, at - QPoint(60, 0), window.get());
    EXPECT_TRUE(waitUntil([&] { return wrapper->reveal() == 0; }));
    EXPECT_NE(location(), Routes::newNote());
}

} // namespace
