/*
 * Checks a widget that marks the sides of a horizontal scroller where more content lies hidden.
 * The first group of tests calls static functions directly, feeding tables of numbers for edge
 * choice, fade fractions and gradient stops, and needs no window. The second group builds a page
 * through FadeFixture, moves the scroll bar or resizes the content, and then reads the edge flags
 * or the colours of a grabbed image. Edges after the first layout are waited for, while edges
 * after a scroll are read at once.
 */
#include "widgets/common/horizontal_scroll_fade.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

namespace {

using testing_support::waitUntil;

// An edge is marked only when more than 0.5 is hidden beyond it. Offset 0.5 of 120 leaves the
// leading mark off and 0.51 turns it on; at 119.5 the remaining 0.5 hides the trailing mark. A
// leftward axis swaps the two sides, so offset 0 marks leading instead of trailing.
TEST(HorizontalScrollFadeEdgesTest, EdgesFollowTheOffsetWithHalfAPixelTolerance) {
    const struct {
        const char* what;
        double offset, min, max;
        bool leftward;
        HorizontalScrollEdges edges;
    } cases[] = {
        {"content fits", 0, 0, 0, false, {false, false}},
        {"at the start", 0, 0, 120, false, {false, true}},
        {"in the middle", 60, 0, 120, false, {true, true}},
        {"at the far right", 120, 0, 120, false, {true, false}},
        {"within 0.5 of the start", 0.5, 0, 120, false, {false, true}},
        {"just past 0.5 from the start", 0.51, 0, 120, false, {true, true}},
        {"within 0.5 of the end", 119.5, 0, 120, false, {true, false}},
        {"leftward axis at the start", 0, 0, 120, true, {true, false}},
        {"leftward axis at the end", 120, 0, 120, true, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HorizontalScrollEdges edges =
            HorizontalScrollFade::edgesFor(c.offset, c.min, c.max, c.leftward);
        EXPECT_EQ(edges.leading, c.edges.leading);
        EXPECT_EQ(edges.trailing, c.edges.trailing);
    }
}

// The fraction is edge width over box width, held within 0.05 and 0.45. 20 of 200 gives 0.1; 10 of
// 2000 would be 0.005 and is raised to 0.05; 30 of 40 would be 0.75 and is lowered to 0.45. With
// the upper bound under one half, fades from both sides cannot cross.
TEST(HorizontalScrollFadeEdgesTest, ContentFadeStaysBetweenFiveAndFortyFivePercent) {
    const struct {
        double boxWidth, edgeWidth, fraction;
    } cases[] = {{200, 20, 0.1}, {2000, 10, 0.05}, {40, 30, 0.45}, {100, 45, 0.45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boxWidth);
        EXPECT_DOUBLE_EQ(HorizontalScrollFade::contentFadeFraction(c.boxWidth, c.edgeWidth),
                         c.fraction);
    }
}

// The mask is opaque (255) where content stays visible and 0 at a faded outer edge. An edge width
// of 20 puts the inner stop at 0.1 for a 200 wide box, while 20 of 2000 is only 0.01 and lands on
// the 0.05 minimum. A box of width 0 must give a fully opaque mask even with both edges asked for.
TEST(HorizontalScrollFadeEdgesTest, ContentMaskFadesOnlyTheShownEdges) {
    auto alphas = [](const QGradientStops& stops) {
        std::vector<std::pair<double, int>> out;
        for (const auto& [position, color] : stops)
            out.emplace_back(position, color.alpha());
        return out;
    };
    using Stops = std::vector<std::pair<double, int>>;
    const struct {
        const char* what;
        double boxWidth;
        HorizontalScrollEdges edges;
        Stops stops;
    } cases[] = {
        {"no edge", 200, {false, false}, {{0.0, 255}, {1.0, 255}}},
        {"no width", 0, {true, true}, {{0.0, 255}, {1.0, 255}}},
        {"leading", 200, {true, false}, {{0.0, 0}, {0.1, 255}, {1.0, 255}}},
        {"trailing", 200, {false, true}, {{0.0, 255}, {0.9, 255}, {1.0, 0}}},
        {"both, very wide", 2000, {true, true}, {{0.0, 0}, {0.05, 255}, {0.95, 255}, {1.0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Stops stops = alphas(HorizontalScrollFade::contentMaskStops(c.boxWidth, 20, c.edges));
        // A differing count has to end the test here, because the loop below indexes both lists by
        // the same i.
        ASSERT_EQ(stops.size(), c.stops.size());
        for (size_t i = 0; i < stops.size(); ++i) {
            EXPECT_NEAR(stops[i].first, c.stops[i].first, 1e-9);
            EXPECT_EQ(stops[i].second, c.stops[i].second);
        }
    }
}

// The shadow is defined on a scale that runs to 3.0, but a gradient takes positions from 0 to 1,
// so clippedToUnit has to cut it at 1.0 and interpolate the colour there. In the light case that
// is 0.15 * 0.35 * (2.0 / 2.78), about 0.038, which is faint but not zero. Dropping the last stop
// or moving it to 1.0 unchanged would fail the checks on drawn[2].
TEST(HorizontalScrollFadeEdgesTest, EdgeShadowHasNotFadedWhereTheOverlayEnds) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        const double peak = dark ? 0.28 : 0.15;
        const QGradientStops logical = HorizontalScrollFade::edgeShadowStops(dark);
        ASSERT_EQ(logical.size(), 3);
        EXPECT_DOUBLE_EQ(logical[2].first, 3.0);
        const QGradientStops drawn = HorizontalScrollFade::clippedToUnit(logical);
        ASSERT_EQ(drawn.size(), 3);
        EXPECT_NEAR(drawn[0].second.alphaF(), peak, 0.005);
        EXPECT_DOUBLE_EQ(drawn[1].first, 0.22);
        EXPECT_NEAR(drawn[1].second.alphaF(), peak * 0.35, 0.005);
        // Two thirds of the way from 0.22 to 3.0 is still left at the overlay's end.
        EXPECT_DOUBLE_EQ(drawn[2].first, 1.0);
        EXPECT_NEAR(drawn[2].second.alphaF(), peak * 0.35 * (2.0 / 2.78), 0.005);
        EXPECT_GT(drawn[2].second.alpha(), 0);
    }
    // With 0 passed as the width, the shadow mode still reports 10, while the background mode
    // reports 0.
    EXPECT_EQ(HorizontalScrollFade::overlayWidth(HorizontalScrollFadeMode::edgeShadow, 0), 10);
    EXPECT_EQ(HorizontalScrollFade::overlayWidth(HorizontalScrollFadeMode::background, 0), 0);
}

// A fade of `boxWidth` around a solid red strip `contentWidth` wide, on a white page.
struct FadeFixture {
    // Red content, blue fade and white page are told apart by single colour channels, which is
    // what the pixel checks rely on. The fade is a child of the page, so the raw pointer is valid
    // only as long as the page lives.
    FadeFixture(HorizontalScrollFadeMode mode, int contentWidth, int boxWidth) {
        page = std::make_unique<QWidget>();
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, Qt::white);
        page->setPalette(palette);
        auto* content = new QWidget;
        content->setFixedSize(contentWidth, 20);
        content->setAttribute(Qt::WA_StyledBackground);
        content->setStyleSheet(QStringLiteral("background-color: red;"));
        fade = new HorizontalScrollFade(content, 20, mode, QColor(Qt::blue), page.get());
        fade->setGeometry(0, 0, boxWidth, 20);
        page->resize(boxWidth, 20);
        page->show();
    }

    // The scroll area is internal to the fade, so it is found by type among the fade's children.
    QScrollBar* bar() const { return fade->findChild<QScrollArea*>()->horizontalScrollBar(); }

    std::unique_ptr<QWidget> page;
    HorizontalScrollFade* fade;
};

TEST(HorizontalScrollFadeWidgetTest, ContentThatFitsShowsNoEdge) {
    FadeFixture f(HorizontalScrollFadeMode::background, 80, 200);
    // A condition that is never true turns the wait into a plain pause in which events run.
    // Without it the checks could pass merely because no edge had been worked out yet.
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(f.fade->showLeadingEdge());
    EXPECT_FALSE(f.fade->showTrailingEdge());
}

TEST(HorizontalScrollFadeWidgetTest, ScrollingMovesTheMarksFromRightToLeft) {
    FadeFixture f(HorizontalScrollFadeMode::background, 500, 200);
    ASSERT_TRUE(waitUntil([&] { return f.fade->showTrailingEdge(); }));
    EXPECT_FALSE(f.fade->showLeadingEdge());
    // The range is content minus box, 500 - 200 = 300, so 150 below is the middle and 300 the far
    // end.
    ASSERT_EQ(f.bar()->maximum(), 300);
    // A scroll is seen at once.
    f.bar()->setValue(150);
    EXPECT_TRUE(f.fade->showLeadingEdge());
    EXPECT_TRUE(f.fade->showTrailingEdge());
    f.bar()->setValue(300);
    EXPECT_TRUE(f.fade->showLeadingEdge());
    EXPECT_FALSE(f.fade->showTrailingEdge());
    // The right overlay goes, the left one is painted in the fade colour at the outer edge.
    const QImage image = f.page->grab().toImage();
    const QColor outerLeft = image.pixelColor(0, 10);
    // Strong blue with little red means that the overlay nearly covers the red content at its
    // outermost pixel.
    EXPECT_GT(outerLeft.blue(), 200);
    EXPECT_LT(outerLeft.red(), 60);
    const QColor outerRight = image.pixelColor(image.width() - 1, 10);
    EXPECT_EQ(outerRight, QColor(Qt::red));
}

TEST(HorizontalScrollFadeWidgetTest, GrowingContentShowsTheTrailingEdge) {
    FadeFixture f(HorizontalScrollFadeMode::edgeShadow, 80, 200);
    waitUntil([] { return false; }, 50);
    ASSERT_FALSE(f.fade->showTrailingEdge());
    // Only the content changes size, from 80 to 400 in a box of 200; the fade has to notice this
    // without being resized or scrolled itself.
    f.fade->child()->setFixedWidth(400);
    EXPECT_TRUE(waitUntil([&] { return f.fade->showTrailingEdge(); }));
}

TEST(HorizontalScrollFadeWidgetTest, ContentModeFadesTheContentItself) {
    FadeFixture f(HorizontalScrollFadeMode::content, 500, 200);
    ASSERT_TRUE(waitUntil([&] { return f.fade->showTrailingEdge(); }));
    // At the middle offset both edges are shown, so both outer pixels have to fade. With 20 of 200
    // the fades end at x 20 and x 180, leaving x 100 untouched. Green tells them apart: 0 in the
    // red strip, 255 in the white page.
    f.bar()->setValue(150);
    const QImage image = f.page->grab().toImage();
    // Faded to the white page at both outer edges, full red in the middle.
    EXPECT_GT(image.pixelColor(0, 10).green(), 200);
    EXPECT_GT(image.pixelColor(199, 10).green(), 200);
    EXPECT_EQ(image.pixelColor(100, 10), QColor(Qt::red));
}

} // namespace
