// The Notes/Publish tab bar, the site list and a site's actions.
#include "providers/desktop_layout_notifier.h"
#include "providers/publish/publish_deploy_registry.h"
#include "providers/publish/publish_site_list_notifier.h"
#include "providers/space_list_notifier.h"
#include "widgets/note_list/note_list_view.h"
#include "widgets/home/desktop_a_list_column.h"
#include "widgets/publish/desktop_list_tab_bar.h"
#include "widgets/publish/publish_icons.h"
#include "widgets/publish/publish_site_list_view.h"
#include "widgets/publish/publish_window.h"
#include "widgets/ui_events.h"

#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace testing_support;

namespace {

TEST(PublishSiteSpaceMapping, NamesTheSpaceOrShowsItsShortId) {
    const QList<SpaceItem> spaces{{QStringLiteral("s1"), QStringLiteral("Blog")}};
    const auto label = [&](const char* id) {
        return PublishSiteSpaceMapping::displayLabelForSpaceId(QStringLiteral("Inbox"),
                                                               QString::fromLatin1(id), spaces);
    };
    EXPECT_EQ(label(""), "Inbox");
    EXPECT_EQ(label("INBOX"), "Inbox");
    EXPECT_EQ(label("s1"), "Blog");
    EXPECT_EQ(label("s0123456789"), "space-s0123456");
    EXPECT_EQ(label("s9"), "space-s9");
}

TEST(PublishTabIcons, TheFilledGlobeCutsOutOnlyItsLines) {
    // On the 24-unit grid at 1x: (12, 12) lies between the meridian and the parallels, (12, 3)
    // on the meridian's top.
    const QImage filled =
        publishIconPixmap(PublishIcon::publicFilled, 24, Qt::blue, 1).toImage();
    EXPECT_EQ(filled.pixelColor(12, 12).alpha(), 255);
    EXPECT_EQ(filled.pixelColor(6, 12).alpha(), 255);
    EXPECT_LT(filled.pixelColor(12, 9).alpha(), 128) << "a parallel is cut out";
}

class PublishListTest : public PublishWindowTest {
protected:
    PublishSiteListView* list() { return ui_events::findWidget<PublishSiteListView>(window.get()); }
    PublishSiteListState sites() { return container.read(publishSiteListProvider).state(); }
};

TEST_F(PublishListTest, TheTabBarSwitchesTheColumnBetweenNotesAndSites) {
    auto* column = new DesktopAListColumn(container, true);
    homeLayout->addWidget(column);
    QApplication::processEvents();
    auto* stack = ui_events::findWidget<QStackedWidget>(column);
    EXPECT_EQ(stack->currentWidget(), column->noteList());
    EXPECT_TRUE(column->tabBar()->notesButton()->isSelected());
    EXPECT_EQ(column->tabBar()->publishButton()->toolTip(), "Publish");

    QTest::mouseClick(column->tabBar()->publishButton(), Qt::LeftButton);
    EXPECT_EQ(container.read(desktopLayoutProvider).state().listTab, DesktopListTab::publish);
    EXPECT_EQ(stack->currentWidget(), column->siteList());
    EXPECT_TRUE(column->tabBar()->publishButton()->isSelected());
    EXPECT_FALSE(column->tabBar()->notesButton()->isSelected());
    QTest::mouseClick(column->tabBar()->notesButton(), Qt::LeftButton);
    EXPECT_EQ(stack->currentWidget(), column->noteList());
}

TEST_F(PublishListTest, AnEmptyListShowsItsHintAndTilesDescribeTheirSites) {
    auto* view = new PublishSiteListView(container);
    homeLayout->addWidget(view);
    ASSERT_TRUE(waitUntil([&] { return view->isVisible() && !sites().isLoading; }));
    EXPECT_TRUE(view->header()->isVisible()) << "a wide window has the header";
    EXPECT_TRUE(view->emptyLabel()->isVisible());
    EXPECT_EQ(view->emptyLabel()->text(), "No publish sites yet. Click + to create one.");

    const QString blog = space(QStringLiteral("Blog"));
    runTask(container.read(spaceListNotifierProvider).refresh());
    site(QStringLiteral("Inbox site"));
    site(QStringLiteral("Blog site"), blog, QStringLiteral("ROOT"), QStringLiteral("me/t@1.0.0"));
    site(QStringLiteral("Blank root"), blog, QStringLiteral("  "));
    runTask(container.read(publishSiteListProvider).refresh());
    ASSERT_EQ(view->tiles().size(), 3);
    EXPECT_EQ(view->tiles()[0]->subtitle(), "Inbox · sitrox/paper");
    EXPECT_EQ(view->tiles()[1]->subtitle(), "Blog · me/t@1.0.0 · ROOT");
    EXPECT_EQ(view->tiles()[2]->subtitle(), "Blog · sitrox/paper");
    EXPECT_FALSE(view->emptyLabel()->isVisible());

    window->resize(400, 700);
    QApplication::processEvents();
    EXPECT_FALSE(view->header()->isVisible()) << "narrow windows have no header";
}

TEST_F(PublishListTest, TappingStartsThePreviewAndTheTileTakesTheHighlight) {
    auto* view = new PublishSiteListView(container);
    homeLayout->addWidget(view);
    site(QStringLiteral("One"));
    site(QStringLiteral("Two"));
    runTask(container.read(publishSiteListProvider).refresh());
    ASSERT_EQ(view->tiles().size(), 2);
    ui_events::mouseClick(view->tiles()[1]);
    ASSERT_TRUE(waitUntil([&] { return sites().hasActiveSession(); }, 20000))
        << sites().previewError.value_or("").toStdString();
    EXPECT_TRUE(view->tiles()[1]->isHighlighted());
    EXPECT_FALSE(view->tiles()[0]->isHighlighted());
    runTask(container.read(publishSiteListProvider).stopPreviewSession());
    EXPECT_FALSE(view->tiles()[1]->isHighlighted());
}

TEST_F(PublishListTest, DeleteAsksFirstAndOnlyYesDeletes) {
    auto* view = new PublishSiteListView(container);
    homeLayout->addWidget(view);
    const PublishSiteListItem one = site(QStringLiteral("Old \"site\""));
    runTask(container.read(publishSiteListProvider).refresh());
    QStringList asked;
    bool answer = false;
    view->setDeleteConfirmer([&](const QString& title, const QString& message,
                                 std::function<void(bool)> reply) {
        asked << title << message;
        reply(answer);
    });
    // From the context menu of a wide window.
    QTest::mouseClick(view->tiles()[0], Qt::RightButton);
    ASSERT_TRUE(waitUntil([&] { return view->openMenu() && view->openMenu()->isVisible(); }));
    EXPECT_EQ(view->actionMenuSiteId(), one.id);
    EXPECT_TRUE(view->tiles()[0]->isActionMenuOpen());
    QStringList labels;
    for (QAction* action : view->openMenu()->actions())
        labels << action->data().toString();
    EXPECT_EQ(labels.size(), 2);
    view->openMenu()->actions()[1]->trigger();
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, (QStringList{"Delete publish site?",
                                  "Delete \"Old \"site\"\"? This cannot be undone."}));
    EXPECT_FALSE(view->actionMenuSiteId());
    EXPECT_EQ(sites().items.size(), 1) << "dismissed: nothing deleted";

    answer = true;
    asked.clear();
    QTest::mouseClick(view->tiles()[0], Qt::RightButton);
    ASSERT_TRUE(waitUntil([&] { return view->openMenu() && view->openMenu()->isVisible(); }));
    view->openMenu()->actions()[1]->trigger();
    ASSERT_TRUE(waitUntil([&] { return sites().items.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return toastTexts().contains("Publish site deleted"); }));
}

// Without a confirmer of its own the view asks with a card inside its window.
TEST_F(PublishListTest, DeleteAsksWithACardInsideTheWindow) {
    auto* view = new PublishSiteListView(container);
    homeLayout->addWidget(view);
    site(QStringLiteral("Card"));
    runTask(container.read(publishSiteListProvider).refresh());
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        QTest::mouseClick(view->tiles()[0], Qt::RightButton);
        ASSERT_TRUE(waitUntil([&] { return view->openMenu() && view->openMenu()->isVisible(); }));
        view->openMenu()->actions()[1]->trigger();
        QWidget* card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            card = nullptr;
            for (QWidget* found : view->window()->findChildren<QWidget*>(QStringLiteral("publishSiteDeleteDialog")))
                if (found->isVisible())
                    card = found;
            return card != nullptr;
        }));
        EXPECT_EQ(card->window(), view->window());
        card->findChild<QPushButton*>(yes ? QStringLiteral("confirmButton")
                                          : QStringLiteral("cancelButton"))
            ->click();
        if (yes) {
            EXPECT_TRUE(waitUntil([&] { return sites().items.isEmpty(); }));
        } else {
            ASSERT_TRUE(waitUntil([&] {
                for (QWidget* found : view->window()->findChildren<QWidget*>(QStringLiteral("publishSiteDeleteDialog")))
                    if (found->isVisible())
                        return false;
                return true;
            }));
            QCoreApplication::processEvents();
            EXPECT_EQ(sites().items.size(), 1);
        }
    }
}

TEST_F(PublishListTest, ANarrowWindowHasNoContextMenuButASheetOnLongPress) {
    window->resize(400, 700);
    auto* view = new PublishSiteListView(container);
    homeLayout->addWidget(view);
    site(QStringLiteral("One"));
    runTask(container.read(publishSiteListProvider).refresh());
    QApplication::processEvents();
    QTest::mouseClick(view->tiles()[0], Qt::RightButton);
    QApplication::processEvents();
    EXPECT_FALSE(view->openMenu());
    EXPECT_FALSE(view->actionMenuSiteId());

    QTest::mousePress(view->tiles()[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return container.read(appModalLayerCoordinatorProvider).state().openSurface ==
               AppModalSurfaceId::publishSiteActionsSheet;
    }));
    QTest::mouseRelease(view->tiles()[0], Qt::LeftButton);
    EXPECT_EQ(view->actionMenuSiteId(), view->tiles()[0]->item().id);
    auto* close = window->findChild<QToolButton*>(QStringLiteral("publishSiteSheetClose"));
    ASSERT_NE(close, nullptr);
    close->click();
    ASSERT_TRUE(waitUntil([&] { return !view->actionMenuSiteId(); }));
    EXPECT_FALSE(sites().hasActiveSession()) << "a long press is no tap";
}

// The sites whose deploy runs, set by the test in place of real deploys.
const StateProvider<std::set<int32_t>> runningDeploysForTest;

TEST_F(PublishListTest, ATileMarksItsRunningDeployAndCutsLongTextsWithAnEllipsis) {
    container.overrideWith(runningDeploySiteIdsProvider,
                           [](Ref& ref) { return ref.watch(runningDeploysForTest); });
    auto* view = new PublishSiteListView(container);
    homeLayout->addWidget(view);
    const QString longTitle = QStringLiteral("A travel journal ").repeated(12);
    site(QStringLiteral("Short"));
    site(longTitle, QString(), QStringLiteral("ROOT/").repeated(30));
    runTask(container.read(publishSiteListProvider).refresh());
    ASSERT_EQ(view->tiles().size(), 2);
    PublishSiteTile* plain = view->tiles()[0];
    PublishSiteTile* wordy = view->tiles()[1];
    QApplication::processEvents();

    struct Case {
        const char* name;
        std::set<int32_t> running;
        bool plainBadge;
        bool longBadge;
    } cases[] = {
        {"no deploy", {}, false, false},
        {"the second site deploys", {wordy->item().id}, false, true},
        {"both deploy", {plain->item().id, wordy->item().id}, true, true},
        {"the deploys ended", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.read(runningDeploysForTest).setState(c.running);
        QApplication::processEvents();
        EXPECT_EQ(plain->deployBadge()->isVisible(), c.plainBadge);
        EXPECT_EQ(wordy->deployBadge()->isVisible(), c.longBadge);
    }
    EXPECT_EQ(wordy->deployBadge()->toolTip(), "Deploy in progress — click to view");

    EXPECT_EQ(plain->shownTitle(), "Short");
    EXPECT_TRUE(wordy->shownTitle().endsWith(QChar(0x2026))) << wordy->shownTitle().toStdString();
    EXPECT_LT(wordy->shownTitle().size(), longTitle.size());
    EXPECT_TRUE(wordy->shownSubtitle().endsWith(QChar(0x2026)));
    EXPECT_TRUE(wordy->subtitle().startsWith(wordy->shownSubtitle().chopped(1)));
}

} // namespace
