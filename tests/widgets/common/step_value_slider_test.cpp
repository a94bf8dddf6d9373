#include "widgets/common/step_value_slider.h"

#include "support/test_support.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QToolButton>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::waitUntil;

// Lets the event loop run for `ms` (timers fire meanwhile).
void pump(int ms) {
    waitUntil([] { return false; }, ms);
}

// A caller like the settings screens: it stores each committed value and rebuilds the slider
// with it.
class StepValueSliderTest : public ::testing::Test {
protected:
    void make(int value, int min, int max, std::chrono::milliseconds delay,
              bool callerAdopts = true) {
        slider = std::make_unique<StepValueSlider>(value, min, max, QStringLiteral("px"), delay);
        slider->resize(320, 48);
        slider->setOnChanged([this, callerAdopts](int v) {
            commits.push_back(v);
            if (callerAdopts)
                slider->setValue(v);
        });
    }

    void dragStart() { slider->track()->setSliderDown(true); }
    void dragTo(int value) { slider->track()->setSliderPosition(value); }
    void dragEnd() { slider->track()->setSliderDown(false); }

    std::unique_ptr<StepValueSlider> slider;
    std::vector<int> commits;
};

TEST_F(StepValueSliderTest, QuickDragCommitsOnceAtTheEnd) {
    make(14, 12, 20, 300ms);
    dragStart();
    for (int v : {15, 16, 17, 18})
        dragTo(v);
    EXPECT_EQ(slider->localValue(), 18);
    EXPECT_EQ(slider->valueLabel()->text(), "18");
    EXPECT_TRUE(commits.empty());
    dragEnd();
    // At the moment the drag ends, not a delay later.
    EXPECT_EQ(commits, std::vector<int>{18});
    EXPECT_FALSE(slider->hasPendingCommit());
    pump(400);
    EXPECT_EQ(commits, std::vector<int>{18});
}

TEST_F(StepValueSliderTest, HoldingStillCommitsAndALaterMoveCommitsAgain) {
    make(14, 12, 20, 300ms);
    dragStart();
    dragTo(16);
    ASSERT_TRUE(waitUntil([&] { return !commits.empty(); }));
    EXPECT_EQ(commits, std::vector<int>{16});
    EXPECT_TRUE(slider->isDragging());
    dragTo(17);
    ASSERT_TRUE(waitUntil([&] { return commits.size() == 2; }));
    EXPECT_EQ(commits, (std::vector<int>{16, 17}));
    // The caller already has 17: ending the drag there commits nothing more.
    dragEnd();
    EXPECT_EQ(commits, (std::vector<int>{16, 17}));
}

TEST_F(StepValueSliderTest, MovingBackToTheCallersValueCommitsNothing) {
    make(14, 12, 20, 300ms);
    dragStart();
    dragTo(16);
    dragTo(14);
    dragEnd();
    pump(400);
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(slider->localValue(), 14);
}

TEST_F(StepValueSliderTest, ZeroDelayCommitsEveryIntegerAsItIsReached) {
    make(8, 8, 25, 0ms);
    dragStart();
    dragTo(9);
    EXPECT_EQ(commits, std::vector<int>{9});
    dragTo(10);
    EXPECT_EQ(commits, (std::vector<int>{9, 10}));
    dragTo(11);
    dragEnd();
    EXPECT_EQ(commits, (std::vector<int>{9, 10, 11}));
}

TEST_F(StepValueSliderTest, StepButtonsStopAtTheBoundsAndCommitAtOnce) {
    make(19, 12, 20, 300ms);
    ASSERT_TRUE(slider->plusButton()->isEnabled());
    ui_events::mouseClick(slider->plusButton());
    EXPECT_EQ(commits, std::vector<int>{20});
    EXPECT_EQ(slider->track()->value(), 20);
    EXPECT_FALSE(slider->plusButton()->isEnabled());
    ui_events::mouseClick(slider->plusButton());
    EXPECT_EQ(commits, std::vector<int>{20});

    make(13, 12, 20, 300ms);
    commits.clear();
    ui_events::mouseClick(slider->minusButton());
    EXPECT_EQ(commits, std::vector<int>{12});
    EXPECT_FALSE(slider->minusButton()->isEnabled());
    EXPECT_TRUE(slider->plusButton()->isEnabled());
}

TEST_F(StepValueSliderTest, KeyboardChangeCommitsAtOnce) {
    make(14, 12, 20, 300ms);
    ui_events::keyClick(slider->track(), Qt::Key_Right);
    EXPECT_EQ(commits, std::vector<int>{15});
    EXPECT_FALSE(slider->hasPendingCommit());
    EXPECT_EQ(slider->valueLabel()->text(), "15");
}

TEST_F(StepValueSliderTest, CallerChangeDuringADragDoesNotMoveTheThumb) {
    make(14, 12, 20, 300ms, /*callerAdopts=*/false);
    dragStart();
    dragTo(16);
    slider->setValue(20);
    EXPECT_EQ(slider->localValue(), 16);
    EXPECT_EQ(slider->track()->sliderPosition(), 16);
    EXPECT_EQ(slider->valueLabel()->text(), "16");
    dragEnd();
    EXPECT_EQ(commits, std::vector<int>{16});
    EXPECT_EQ(slider->localValue(), 16);
    // The caller's next rebuild shows its own value.
    slider->setValue(20);
    EXPECT_EQ(slider->localValue(), 20);
    EXPECT_EQ(slider->track()->value(), 20);
    EXPECT_EQ(slider->valueLabel()->text(), "20");
    EXPECT_EQ(commits, std::vector<int>{16});
}

TEST_F(StepValueSliderTest, GoingAwayCancelsAPendingCommit) {
    make(14, 12, 20, 300ms);
    dragStart();
    dragTo(17);
    ASSERT_TRUE(slider->hasPendingCommit());
    slider.reset();
    pump(400);
    EXPECT_TRUE(commits.empty());
}

TEST_F(StepValueSliderTest, ThumbPositionRoundsHalvesAwayFromZero) {
    make(14, 12, 20, 300ms);
    StepSliderTrack* track = slider->track();
    // Thumb centres run from 14 to width - 14: 8 steps over 80 pixels, 10 per step.
    track->resize(108, track->height());
    const struct {
        double x;
        int value;
    } cases[] = {{14, 12}, {38.9, 14}, {39, 15}, {44, 15}, {94, 20}, {-50, 12}, {500, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(track->valueAt(c.x), c.value);
    }
}

TEST_F(StepValueSliderTest, MouseDragOnTheTrackCommitsOnRelease) {
    make(14, 12, 20, 300ms);
    StepSliderTrack* track = slider->track();
    track->resize(108, track->height());
    auto send = [&](QEvent::Type type, double x, Qt::MouseButtons buttons) {
        const QPointF local(x, track->height() / 2.0);
        QMouseEvent event(type, local, local, track->mapToGlobal(local), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(track, &event);
    };
    send(QEvent::MouseButtonPress, 54, Qt::LeftButton); // 16
    EXPECT_TRUE(slider->isDragging());
    send(QEvent::MouseMove, 74, Qt::LeftButton); // 18
    EXPECT_EQ(slider->localValue(), 18);
    EXPECT_TRUE(commits.empty());
    send(QEvent::MouseButtonRelease, 74, Qt::NoButton);
    EXPECT_FALSE(slider->isDragging());
    EXPECT_EQ(commits, std::vector<int>{18});
}

TEST(StepValueSliderDisplayTest, WidthFollowsTheDigitsOfTheMaximum) {
    const struct {
        int max;
        int width;
    } cases[] = {{9, 40}, {20, 52}, {25, 52}, {100, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        EXPECT_EQ(StepValueSlider::valueDisplayWidth(c.max), c.width);
    }
}

TEST(StepValueSliderDisplayTest, NumberAndUnitAreEachOnePointOneTimesTheirFontSizeHigh) {
    StepValueSlider slider(14, 12, 20, QStringLiteral("px"), std::chrono::milliseconds(0));
    QLabel* number = slider.valueLabel();
    QLabel* unit = nullptr;
    for (QLabel* label : slider.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("px"))
            unit = label;
    ASSERT_NE(unit, nullptr);
    for (QLabel* label : {number, unit}) {
        SCOPED_TRACE(label->text().toStdString());
        const int size = QFontInfo(label->font()).pixelSize();
        EXPECT_EQ(label->height(), int(std::ceil(size * 1.1)));
    }
}

} // namespace

// A wheel turned over a slider on a scrolling page (the font page) scrolls the page: the track
// takes the wheel only once it has the focus.
TEST_F(StepValueSliderTest, WheelChangesTheValueOnlyWithTheFocus) {
    make(14, 12, 20, 0ms);
    QWidget window;
    QLineEdit elsewhere(&window);
    slider->setParent(&window);
    const auto unparent = qScopeGuard([&] { slider->setParent(nullptr); });
    slider->move(0, 40);
    window.resize(360, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    elsewhere.setFocus();
    ASSERT_TRUE(waitUntil([&] { return elsewhere.hasFocus(); }));
    StepSliderTrack* track = slider->track();
    auto turn = [&] {
        const QPointF at(track->width() / 2.0, track->height() / 2.0);
        QWheelEvent wheel(at, track->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(track, &wheel);
        return wheel.isAccepted();
    };

    EXPECT_FALSE(turn()) << "the page under the slider gets the wheel";
    pump(20);
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(slider->localValue(), 14);

    track->setFocus();
    ASSERT_TRUE(waitUntil([&] { return track->hasFocus(); }));
    EXPECT_TRUE(turn());
    pump(20);
    EXPECT_EQ(slider->localValue(), 15);
    EXPECT_EQ(commits, std::vector<int>{15});
}
