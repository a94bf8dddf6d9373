/*
 * Tests the items put into popup menus and the place where a menu opens. The item tests share a
 * fixture with a real QMenu: they add actions, open it, send key and mouse events and read the
 * outcome from QMenu::triggered. Placement is tested as plain geometry with appPopupMenuTopLeft
 * and then on screen with popupMenuAt, which must keep the menu inside the button's window.
 */
#include "widgets/common/app_popup_menu.h"

#include "support/test_support.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

using testing_support::waitUntil;

QIcon squareIcon() {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::black);
    return QIcon(pixmap);
}

class AppPopupMenuTest : public ::testing::Test {
protected:
    void SetUp() override { menu = std::make_unique<QMenu>(); }

    // popup() returns at once, unlike exec(), so the test can go on to send events to the open
    // menu. Add the actions before calling this.
    void open() {
        menu->popup(QPoint(100, 100));
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    }

    std::unique_ptr<QMenu> menu;
};

TEST_F(AppPopupMenuTest, IconTextItemCarriesItsValueAndClosesTheMenuWhenChosen) {
    QWidgetAction* first = buildIconTextMenuItem(menu.get(), squareIcon(), QStringLiteral("Open"),
                                                 QStringLiteral("open"));
    QWidgetAction* deleteItem = buildIconTextMenuItem(
        menu.get(), squareIcon(), QStringLiteral("Delete"), QStringLiteral("delete"),
        {.enabled = true, .iconColor = AppTheme::current().colors.error});
    menu->addAction(first);
    menu->addAction(deleteItem);
    QVariant chosen;
    // The value given to the builder travels as the action's data, so this is where a caller
    // learns what was chosen.
    QObject::connect(menu.get(), &QMenu::triggered,
                     [&](QAction* action) { chosen = action->data(); });
    open();
    EXPECT_EQ(first->defaultWidget()->height(),
              int(std::lround(DesktopCompactContext::popupMenuItemHeight())));
    // Nothing is selected when the menu opens: the first Down goes to "Open", the second to
    // "Delete". Return then has to both choose the item and close the menu.
    ui_events::keyClick(menu.get(), Qt::Key_Down);
    ui_events::keyClick(menu.get(), Qt::Key_Down);
    ui_events::keyClick(menu.get(), Qt::Key_Return);
    EXPECT_EQ(chosen.toString(), QStringLiteral("delete"));
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(AppPopupMenuTest, DisabledIconTextItemCannotBeChosen) {
    QWidgetAction* disabled =
        buildIconTextMenuItem(menu.get(), squareIcon(), QStringLiteral("Forward"), 1,
                              {.enabled = false, .iconColor = std::nullopt});
    QWidgetAction* enabled =
        buildIconTextMenuItem(menu.get(), squareIcon(), QStringLiteral("Reload"), 2);
    menu->addAction(disabled);
    menu->addAction(enabled);
    QVariant chosen;
    QObject::connect(menu.get(), &QMenu::triggered,
                     [&](QAction* action) { chosen = action->data(); });
    open();
    // Keyboard navigation passes over it to the next item.
    ui_events::keyClick(menu.get(), Qt::Key_Down);
    ui_events::keyClick(menu.get(), Qt::Key_Return);
    // The disabled item would give 1 and an unset QVariant 0, so 2 shows that a single Down went
    // past the first row.
    EXPECT_EQ(chosen.toInt(), 2);
}

TEST_F(AppPopupMenuTest, CustomEntryKeepsItsWidgetUsableButIsNotChosen) {
    auto* row = new QWidget;
    row->setMinimumWidth(120);
    auto* button = new QPushButton(QStringLiteral("Go"), row);
    // The button covers x from 0 to 39 of a row at least 120 wide, which leaves x = 100 free for
    // the click beside it.
    button->setGeometry(0, 0, 40, 20);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    AppPopupMenuWidgetEntry* entry = appPopupMenuItem(row, menu.get());
    menu->addAction(entry);
    menu->addAction(QStringLiteral("Other"));
    int triggered = 0;
    QObject::connect(menu.get(), &QMenu::triggered, [&] { ++triggered; });
    open();
    // The action is disabled while the widget inside it is not. That is how the button can take
    // clicks although QMenu never triggers the entry.
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    ui_events::mouseClick(button);
    EXPECT_EQ(pressed, 1);
    // A click beside the button neither chooses the entry nor closes the menu.
    ui_events::mouseClick(row, QPoint(100, 10));
    EXPECT_EQ(triggered, 0);
    EXPECT_TRUE(menu->isVisible());
}

} // namespace

namespace {

// The label ran up to the menu's rounded edge: the item's own padding was missing around the
// tile's.
TEST_F(AppPopupMenuTest, IconTextRowsKeepTheItemPaddingOnBothSides) {
    applyAppPopupMenuStyle(menu.get());
    QList<QWidgetAction*> items;
    // The second label holds an ampersand, and its expected width counts that as an ordinary
    // character.
    for (const char* label : {"Restart preview", "Reset & restart", "Edit"}) {
        items << buildIconTextMenuItem(menu.get(), squareIcon(), QString::fromLatin1(label),
                                       QString::fromLatin1(label));
        menu->addAction(items.back());
    }
    open();
    const AppTheme& theme = AppTheme::current();
    // Each side needs two paddings, the item's own and the tile's. Leaving one out lets the label
    // touch the menu's edge.
    const double side = DesktopCompactContext::popupMenuTextHorizontalPadding(theme) +
                        DesktopCompactContext::popupMenuIconTileContentPaddingH(theme);
    const double fixed = 2 * side + DesktopCompactContext::popupMenuIconSize(theme) +
                         DesktopCompactContext::popupMenuIconTextGap(theme);
    for (QWidgetAction* item : items) {
        SCOPED_TRACE(item->text().toStdString());
        QWidget* row = item->defaultWidget();
        const int label = QFontMetrics(theme.font(TextRole::BodyMedium))
                              .horizontalAdvance(item->text());
        // A lower bound only, because the menu may stretch a row to the width of its longest
        // neighbour. The check after it makes sure that no row is cut off on the right.
        EXPECT_GE(row->width(), std::lround(fixed) + label);
        EXPECT_LE(row->geometry().right(), menu->rect().right());
    }
}

} // namespace

namespace {

// Menus open below their button inside the window: from the button's left edge, from its right
// edge when that is where they fit, and above it when only that side has room.
TEST(AppPopupMenuPlacement, OpensWhereItFitsInsideTheWindow) {
    const QRect window(0, 0, 1280, 800);
    // The height also matters for the last check, in a window 200 high. Below the button the menu
    // would end at 342 and above it would start at -290, so neither side fits and it stays below,
    // at 42.
    const QSize menu(220, 300);
    // The first row opens at the button's left edge and at 40 + 32 = 72. In the second, 1240 + 220
    // passes 1280, so the right edges meet at 1272 and x is 1052. In the third, 772 + 300 passes
    // 800, so the menu ends at the button's top and y is 440.
    struct Case {
        const char* name;
        QRect anchor;
        QPoint topLeft;
    } cases[] = {
        {"room on the right", QRect(100, 40, 32, 32), QPoint(100, 72)},
        {"at the right edge", QRect(1240, 40, 32, 32), QPoint(1272 - 220, 72)},
        {"at the bottom", QRect(600, 740, 32, 32), QPoint(600, 740 - 300)},
        {"no room above or below: stays below", QRect(600, 250, 32, 32), QPoint(600, 282)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appPopupMenuTopLeft(c.anchor, menu, window), c.topLeft);
    }
    // A menu wider than the whole window starts at the window's left edge.
    EXPECT_EQ(appPopupMenuTopLeft(QRect(1240, 40, 32, 32), QSize(1500, 100), window).x(), 0);
    // In a small window a tall menu opens below a button near the top.
    EXPECT_EQ(appPopupMenuTopLeft(QRect(10, 10, 32, 32), menu, QRect(0, 0, 400, 200)),
              QPoint(10, 42));
}

TEST(AppPopupMenuPlacement, AMenuFromAButtonAtTheWindowsRightEdgeStaysInsideIt) {
    QWidget window;
    window.setGeometry(0, 0, 600, 400);
    auto* button = new QPushButton(QStringLiteral("⋮"), &window);
    // Only 40 pixels lie between the button's left edge and the window's right one, far too few
    // for the long entries below, so the menu has to line up with the button's right edge.
    button->setGeometry(560, 8, 32, 32);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMenu menu;
    for (int i = 0; i < 4; ++i)
        menu.addAction(QStringLiteral("A rather long menu entry %1").arg(i));
    popupMenuAt(&menu, button);
    ASSERT_TRUE(testing_support::waitUntil([&] { return menu.isVisible(); }));
    // A menu is a window of its own with its geometry in screen coordinates, so its corner is
    // mapped before it is compared with the button.
    const QRect inWindow(window.mapFromGlobal(menu.geometry().topLeft()), menu.size());
    EXPECT_LE(inWindow.right(), window.rect().right());
    EXPECT_EQ(inWindow.right(), button->geometry().right());
    // QRect::bottom() is the last row inside the rectangle, here 8 + 32 - 1 = 39, so the menu has
    // to start at 40.
    EXPECT_EQ(inWindow.top(), button->geometry().bottom() + 1);
    menu.hide();
}

} // namespace
