#include "providers/font_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/preview_outline_notifier.h"
#include "providers/preview_scroll_sync_providers.h"
#include "support/test_support.h"
#include "widgets/common/drawer/horizontal_edge_drawer_scaffold.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/preview/note_preview_live_update.h"
#include "widgets/preview/note_preview_screen.h"
#include "widgets/preview/note_preview_scroll_sync.h"
#include "widgets/preview/fake_preview_page.h"
#include "theme/app_theme.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

using testing_support::waitUntil;

namespace {

struct PreviewScreen : ::testing::Test {
    PreviewScreen() {
        NoteEditorNotifier::Options options = NoteEditorNotifier::defaultOptions();
        options.saveDelayMs = 60000; // nothing is saved while the test runs
        container.overrideWith(noteEditorProvider, [options](Ref& ref) {
            return std::make_unique<NoteEditorNotifier>(ref, options);
        });
    }

    std::unique_ptr<NotePreviewScreen> make(bool attached, bool floating = false,
                                            const QString& content = QStringLiteral("# A")) {
        NotePreviewArgs args;
        args.title = QStringLiteral("T");
        args.content = content;
        args.attachedToEditor = attached;
        args.floatingInEditor = floating;
        auto screen = std::make_unique<NotePreviewScreen>(
            container, args, nullptr,
            [this](ProviderContainer&, QWidget* parent, const QString&, bool) {
                auto fake = std::make_unique<FakePreviewPage>(parent);
                page = fake.get();
                return fake;
            });
        // The web view comes into being and its page loads.
        page->onControllerCreated(page->controller());
        page->onLoadingChanged(false);
        return screen;
    }

    void turns() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    ProviderContainer container;
    FakePreviewPage* page = nullptr;
};

TEST_F(PreviewScreen, RoutePageReloadsOnlyForAnotherTextAndThenClearsItsOutline) {
    auto screen = make(false);
    EXPECT_FALSE(screen->backButtonVisible()); // the router cannot pop
    screen->outline().updateItems({{1, QStringLiteral("A")}});

    NotePreviewArgs same = screen->args();
    same.title = QStringLiteral("other title");
    screen->setArgs(same);
    turns();
    EXPECT_TRUE(page->reloads.isEmpty());
    EXPECT_EQ(screen->outline().state().items.size(), 1);

    NotePreviewArgs changed = screen->args();
    changed.content = QStringLiteral("# B");
    screen->setArgs(changed);
    turns();
    EXPECT_EQ(page->reloads, QStringList{"# B"});
    EXPECT_TRUE(screen->outline().state().items.isEmpty());
}

TEST_F(PreviewScreen, AttachedPreviewFollowsTheEditorWithoutReloading) {
    auto screen = make(true);
    screen->show();
    EXPECT_FALSE(screen->backButtonVisible());
    container.read(noteEditorProvider).updateContent(QStringLiteral("# A\n\nmore"));
    EXPECT_TRUE(screen->liveUpdate().timerRunning());
    // New arguments with the editor's text change nothing in the page.
    NotePreviewArgs args = screen->args();
    args.content = QStringLiteral("# A\n\nmore");
    screen->setArgs(args);
    turns();
    EXPECT_TRUE(page->reloads.isEmpty());
}

TEST_F(PreviewScreen, ClosedPanelRendersNothingAndCatchesUpWhenShown) {
    auto screen = make(true);
    container.read(noteEditorProvider).updateContent(QStringLiteral("typed while closed"));
    EXPECT_FALSE(screen->liveUpdate().timerRunning());
    screen->show();
    EXPECT_TRUE(screen->liveUpdate().timerRunning());
}

TEST_F(PreviewScreen, EachScreenKeepsItsOwnOutlineAndShowsTheButtonOnlyWithHeadings) {
    auto first = make(true);
    FakePreviewPage* firstPage = page;
    auto second = make(false);
    EXPECT_FALSE(first->outlineButtonVisible());

    QVariantMap heading{{"level", 2}, {"title", "Intro"}};
    firstPage->fakeController.call("outlineList", {QVariant(QVariantList{heading, heading})});
    EXPECT_EQ(first->outline().state().items.size(), 2);
    EXPECT_TRUE(second->outline().state().items.isEmpty());
    first->show();
    EXPECT_TRUE(first->outlineButtonVisible());

    firstPage->fakeController.call("outlineActiveIndex", {0});
    EXPECT_EQ(first->outline().state().activeIndex, 0);

    // Tapping a heading scrolls the page there, marks it at once and records that the
    // preview drove the editor.
    first->handleOutlineItemTap(1);
    EXPECT_TRUE(firstPage->fakeController.scripts.contains("window.scrollToHeading(1);"));
    EXPECT_EQ(first->outline().state().activeIndex, 1);
    EXPECT_TRUE(container.read(previewDroveEditorAtProvider).state());

    firstPage->fakeController.call("outlineList", {QVariant(QVariantList{})});
    EXPECT_FALSE(first->outlineButtonVisible());
}

// The page's first content does not wait for the typing pause. Without a core the render
// fails, which the page shows as its error: either way the page is reached at once.
TEST_F(PreviewScreen, PageLoadOfAnAttachedPreviewPutsTheNoteInAtOnceWithAPendingSync) {
    auto screen = make(true);
    screen->show();
    container.read(noteEditorProvider).updateContent(QStringLiteral("# A\n\ntext"));
    ASSERT_TRUE(screen->liveUpdate().timerRunning());
    ASSERT_TRUE(page->asyncCalls.isEmpty());
    page->onLoadComplete();
    EXPECT_FALSE(screen->liveUpdate().timerRunning());
    ASSERT_TRUE(waitUntil([&] { return !page->asyncCalls.isEmpty(); }));
    EXPECT_TRUE(page->asyncCalls.first().body.contains(QStringLiteral("showPreviewError")));
    EXPECT_TRUE(screen->scrollSync().pending());
}

TEST_F(PreviewScreen, FloatingPreviewSyncsWhileItLives) {
    {
        auto screen = make(true, true);
        ASSERT_TRUE(waitUntil(
            [&] { return container.read(floatingEditorPreviewActiveProvider).state(); }));
        EXPECT_TRUE(screen->syncEnabled());
    }
    ASSERT_TRUE(
        waitUntil([&] { return !container.read(floatingEditorPreviewActiveProvider).state(); }));
}

TEST_F(PreviewScreen, PageScrollCallsReachTheEditor) {
    auto screen = make(true);
    int requests = 0;
    container.listen(previewToEditorScrollNotifierProvider, nullptr,
                     [&](const auto&, const auto&) { ++requests; });
    page->fakeController.call("previewScrollKnot", {QVariantMap{{"u16", 3}}});
    page->fakeController.call("previewScrollAnchor", {QVariantMap{{"edge", "bottom"}}});
    EXPECT_EQ(requests, 2);
}

} // namespace

namespace {

TEST_F(PreviewScreen, GoToTopShowsBeyondTheThresholdAndMovesTheEditorOnlyWhenSyncing) {
    struct Case {
        const char* name;
        bool attached;
        bool floating;
        bool editorFollows;
    };
    const Case cases[] = {
        {"route page", false, false, false},
        {"floating sheet", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = make(c.attached, c.floating);
        screen->show();
        EXPECT_FALSE(screen->goToTopVisible());
        page->onScrollThreshold(true);
        EXPECT_TRUE(screen->goToTopVisible());
        int requests = 0;
        auto sub = container.listen(previewToEditorScrollNotifierProvider, nullptr,
                                    [&](const auto&, const auto&) { ++requests; });
        screen->handleGoToTop();
        sub.reset();
        EXPECT_EQ(requests, c.editorFollows ? 1 : 0);
        EXPECT_EQ(page->fakeController.scripts.size(), 1);
        page->onScrollThreshold(false);
        EXPECT_FALSE(screen->goToTopVisible());
    }
}

} // namespace

namespace {

TEST_F(PreviewScreen, GoToTopIsARaisedDiscThatRisesWhenPressedAndTakesClicksOnlyOnTheDisc) {
    const AppTheme before = AppTheme::current();
    const auto restore = qScopeGuard([&] { AppTheme::applyToApplication(before); });
    for (const AppBrightness brightness : {AppBrightness::Light, AppBrightness::Dark}) {
        SCOPED_TRACE(brightness == AppBrightness::Light ? "light" : "dark");
        AppTheme::applyToApplication(AppTheme::build(brightness, before.fontFamily));
        auto screen = make(false);
        screen->resize(600, 500);
        screen->show();
        page->onScrollThreshold(true);
        auto* button = screen->findChild<QToolButton*>(QStringLiteral("previewGoToTopButton"));
        ASSERT_TRUE(button && button->isVisible());

        // What the screen shows where the button sits: the disc in its fill colour, and around
        // it its shadow or the page.
        const QColor fill = AppTheme::current().colors.primaryContainer;
        const auto shot = [&] { return screen->grab(button->geometry()).toImage(); };
        const QImage resting = shot();
        const QColor pageColour = resting.pixelColor(0, 0);
        QRect disc;
        for (int y = 0; y < resting.height(); ++y)
            for (int x = 0; x < resting.width(); ++x)
                if (resting.pixelColor(x, y).rgb() == fill.rgb())
                    disc |= QRect(x, y, 1, 1);
        ASSERT_FALSE(disc.isEmpty());
        EXPECT_NEAR(disc.width(), 40, 3);
        EXPECT_NEAR(disc.height(), 40, 3);
        for (const QPoint corner : {disc.topLeft(), disc.topRight(), disc.bottomLeft(), disc.bottomRight()})
            EXPECT_NE(resting.pixelColor(corner).rgb(), fill.rgb()) << "round, not square";
        // Its shadow falls below it, darker than the page.
        const int cx = disc.center().x();
        const auto lightness = [](const QImage& image, int x, int y) {
            return image.pixelColor(x, y).lightnessF();
        };
        // The darkest point 2 to 6 pixels from the disc's edge, beyond its smoothed rim.
        const auto darkest = [&](const QImage& image, int from, int step) {
            double least = 1;
            for (int d = 2; d <= 6; ++d)
                least = std::min(least, double(lightness(image, cx, from + step * d)));
            return least;
        };
        const double below = darkest(resting, disc.bottom(), 1);
        EXPECT_LT(below, 0.97 * pageColour.lightnessF());
        EXPECT_LT(below, darkest(resting, disc.top(), -1));
        // The disc keeps 16 from the screen's right and bottom edges.
        const QPoint far = button->mapTo(screen.get(), disc.bottomRight());
        EXPECT_NEAR(screen->width() - 1 - far.x(), 16, 1);
        EXPECT_NEAR(screen->height() - 1 - far.y(), 16, 1);

        // A click in the corner of its box, outside the disc, does nothing.
        ui_events::mouseClick(button, disc.topLeft());
        EXPECT_TRUE(page->fakeController.scripts.isEmpty());
        // Pressed, it rises: its shadow reaches further.
        QTest::mousePress(button, Qt::LeftButton, {}, disc.center());
        const QImage pressed = shot();
        EXPECT_LT(lightness(pressed, cx, disc.bottom() + 6), lightness(resting, cx, disc.bottom() + 6));
        QTest::mouseRelease(button, Qt::LeftButton, {}, disc.center());
        EXPECT_EQ(page->fakeController.scripts.size(), 1) << "a click on the disc goes to the top";
    }
}

TEST_F(PreviewScreen, WindowWidthPicksTheBarAndAQuarterOfTheWindowIsTheOutlinesEdgeZone) {
    struct Case {
        int width;
        bool wide;
    };
    const Case cases[] = {{599, false}, {600, true}, {1400, true}, {360, false}};
    auto screen = make(false);
    screen->show();
    auto* scaffold = screen->findChild<HorizontalEdgeDrawerScaffold*>();
    ASSERT_NE(scaffold, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        screen->resize(c.width, 500);
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->desktopBar()->isVisible(), c.wide);
        EXPECT_EQ(screen->appBar()->isVisible(), !c.wide);
        // The drawer is as wide as every drawer (0.8 of the window, at most 304); a quarter of
        // the window along its right edge is where a drag opens it.
        EXPECT_DOUBLE_EQ(scaffold->currentDrawerWidth(), std::min(0.8 * c.width, 304.0));
        EXPECT_DOUBLE_EQ(scaffold->edgeZoneWidth(), c.width / 4.0);
    }
}

TEST_F(PreviewScreen, OutlineButtonsOfBothBarsHideWithoutHeadingsAndDisableWhileBusy) {
    auto screen = make(false);
    screen->resize(400, 500);
    screen->show();
    const auto buttons = [&] {
        return QList<QToolButton*>{
            screen->findChild<QToolButton*>(QStringLiteral("previewOutlineButton")),
            screen->findChild<QToolButton*>(QStringLiteral("previewAppBarOutlineButton"))};
    };
    for (QToolButton* button : buttons()) {
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isHidden());
    }
    screen->outline().updateItems({{1, QStringLiteral("A")}});
    screen->setBusy(true);
    for (QToolButton* button : buttons()) {
        EXPECT_FALSE(button->isHidden());
        EXPECT_FALSE(button->isEnabled());
    }
    screen->setBusy(false);
    for (QToolButton* button : buttons())
        EXPECT_TRUE(button->isEnabled());
}

TEST_F(PreviewScreen, FontChoiceReachesThePageInPlace) {
    auto screen = make(true);
    page->fakeController.scripts.clear();
    container.read(fontProvider).setFont(QStringLiteral("Inter"));
    // The sheet of an installed font is built off the interface thread (manifest, cut faces).
    ASSERT_TRUE(testing_support::waitUntil([&] { return page->fakeController.scripts.size() == 1; }));
    EXPECT_TRUE(page->fakeController.scripts[0].contains(QStringLiteral("quodo-preview-font")));
    EXPECT_TRUE(page->fakeController.scripts[0].contains(QStringLiteral("\\\"Inter\\\"")));
    EXPECT_TRUE(page->reloads.isEmpty());

    // Back to the system font: the sheet names the system families.
    container.read(fontProvider).setFont(std::nullopt);
    ASSERT_EQ(page->fakeController.scripts.size(), 2);
    EXPECT_TRUE(page->fakeController.scripts[1].contains(QStringLiteral("system-ui, sans-serif")));
}

} // namespace

namespace {

TEST_F(PreviewScreen, EditsWhileThePageLoadsAreRenderedOnceItHasLoaded) {
    auto screen = make(true);
    screen->show();
    page->onLoadingChanged(true);
    container.read(noteEditorProvider).updateContent(QStringLiteral("# typed while loading"));
    EXPECT_FALSE(screen->liveUpdate().timerRunning());
    page->onLoadingChanged(false);
    page->onLoadComplete();
    EXPECT_FALSE(screen->liveUpdate().timerRunning());
    EXPECT_TRUE(waitUntil([&] { return !page->asyncCalls.isEmpty(); }));
}

} // namespace

TEST_F(PreviewScreen, MoreActionsComeBeforeTheOutlineButtonInBothBars) {
    struct Case {
        int width;
        const char* more;
        const char* outline;
    };
    const Case cases[] = {{1000, "previewMoreButton", "previewOutlineButton"},
                          {400, "previewAppBarMoreButton", "previewAppBarOutlineButton"}};
    auto screen = make(false);
    screen->outline().updateItems({{1, QStringLiteral("A")}});
    screen->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        screen->resize(c.width, 500);
        QCoreApplication::processEvents();
        auto* more = screen->findChild<QToolButton*>(QLatin1String(c.more));
        auto* outline = screen->findChild<QToolButton*>(QLatin1String(c.outline));
        ASSERT_NE(more, nullptr);
        ASSERT_NE(outline, nullptr);
        ASSERT_TRUE(more->isVisible());
        ASSERT_TRUE(outline->isVisible());
        EXPECT_LT(more->mapTo(screen.get(), QPoint()).x(), outline->mapTo(screen.get(), QPoint()).x());
    }
}
