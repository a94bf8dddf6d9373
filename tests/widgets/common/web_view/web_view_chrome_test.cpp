/*
 * Checks which texts and fonts the title area picks, and how the icon row behaves inside a popup
 * menu. The title tests only build the widget and read it back, so nothing has to be shown. The
 * menu tests share a fixture that builds the row, wraps it in a menu entry, pops the menu up and
 * waits until it is visible. They then click the buttons and read the press counters and the
 * recorded menu visibility to tell what ran and in which order.
 */
#include "widgets/common/web_view/web_view_chrome_title_area.h"
#include "widgets/common/web_view/web_view_more_menu_icon_row.h"

#include "support/test_support.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QToolButton>

#include <cmath>
#include <memory>

namespace {

using testing_support::waitUntil;

TEST(WebViewChromeTitleAreaTest, WithoutSchemeRemovesOneHttpPrefix) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"https://example.com/a", "example.com/a"},
        {"http://example.com/a", "example.com/a"},
        {"  https://example.com  ", "example.com"},
        {"https://http://x", "http://x"},
        {"ftp://example.com", "ftp://example.com"},
        {"quodo://preview/index.html", "quodo://preview/index.html"},
        {"HTTPS://example.com", "HTTPS://example.com"},
        {"example.com", "example.com"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WebViewChromeTitleArea::withoutScheme(QString::fromLatin1(c.url)).toStdString(),
                  c.shown);
    }
}

// A title counts only if something is left after trimming: " Docs " shows as "Docs" with the
// address below it. For a missing, empty or all-blank title the address moves up to the primary
// text and the secondary text has no value, rather than an empty string.
TEST(WebViewChromeTitleAreaTest, BlankTitleShowsOnlyTheAddressInTheTitleStyle) {
    const struct {
        std::optional<QString> title;
        bool showsTitle;
    } cases[] = {{std::nullopt, false},
                 {QStringLiteral(""), false},
                 {QStringLiteral("   "), false},
                 {QStringLiteral(" Docs "), true}};
    for (const auto& c : cases) {
        // The marker keeps a missing title apart from an empty one in a failure message.
        SCOPED_TRACE(c.title.value_or(QStringLiteral("<none>")).toStdString());
        WebViewChromeTitleArea area(c.title, QStringLiteral("https://example.com/docs"));
        EXPECT_EQ(area.showsTitle(), c.showsTitle);
        if (c.showsTitle) {
            EXPECT_EQ(area.primaryText(), QStringLiteral("Docs"));
            EXPECT_EQ(area.secondaryText(), QStringLiteral("example.com/docs"));
        } else {
            EXPECT_EQ(area.primaryText(), QStringLiteral("example.com/docs"));
            EXPECT_FALSE(area.secondaryText().has_value());
        }
    }
    // The title style is 1.3 times the 11-pixel address style, medium weight.
    WebViewChromeTitleArea area(std::nullopt, QStringLiteral("https://example.com"));
    EXPECT_EQ(area.addressFont().pixelSize(), 11);
    // 11 * 1.3 is 14.3, which becomes 14 whole pixels.
    EXPECT_EQ(area.titleFont().pixelSize(), 14);
    EXPECT_EQ(area.titleFont().weight(), QFont::Medium);
}

// Filled edge to edge with opaque black, so that the alpha at the centre of a disabled glyph comes
// from the fading alone.
QIcon squareIcon() {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::black);
    return QIcon(pixmap);
}

// A more menu like the browser's: Forward (disabled) and Reload in the icon row.
class WebViewMoreMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        menu = std::make_unique<QMenu>();
        row = new WebViewMoreMenuIconRow(menu.get(), {{squareIcon(), QStringLiteral("Forward"),
                                                       [this] { ++forwardPressed; }, false},
                                                      {squareIcon(), QStringLiteral("Reload"),
                                                       [this] {
                                                           // The visibility has to be sampled inside the
                                                           // action: after the click the menu is closed
                                                           // whichever of the two came first.
                                                           ++reloadPressed;
                                                           menuOpenWhenReloaded = menu->isVisible();
                                                       },
                                                       true}});
        menu->addAction(WebViewMoreMenuIconRowMenuEntry::forContext(row, menu.get()));
        menu->addSeparator();
        menu->addAction(QStringLiteral("Copy link"));
        // Unlike exec(), popup() returns at once, so the test body can go on while the menu is
        // open.
        menu->popup(QPoint(50, 50));
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    }

    std::unique_ptr<QMenu> menu;
    WebViewMoreMenuIconRow* row = nullptr;
    int forwardPressed = 0;
    int reloadPressed = 0;
    // Starts as true so that a Reload action that never runs cannot pass for one that ran after
    // the menu closed.
    bool menuOpenWhenReloaded = true;
};

TEST_F(WebViewMoreMenuTest, DisabledButtonIsFadedDoesNothingAndKeepsTheMenuOpen) {
    QToolButton* forward = row->buttons().at(0);
    EXPECT_FALSE(forward->isEnabled());
    EXPECT_EQ(forward->toolTip(), QStringLiteral("Forward"));
    ui_events::mouseClick(forward);
    EXPECT_EQ(forwardPressed, 0);
    EXPECT_TRUE(menu->isVisible());
    // Faded: the glyph is drawn in the on-surface colour at 38 percent.
    const QImage glyph = forward->icon().pixmap(forward->iconSize(), QIcon::Disabled).toImage();
    // The tolerance covers 8-bit alpha: 0.38 * 255 is 96.9, stored as 97, which reads back as
    // about 0.3804.
    EXPECT_NEAR(glyph.pixelColor(glyph.width() / 2, glyph.height() / 2).alphaF(), 0.38, 0.02);
}

TEST_F(WebViewMoreMenuTest, EnabledButtonClosesTheMenuBeforeItsAction) {
    ui_events::mouseClick(row->buttons().at(1));
    EXPECT_EQ(reloadPressed, 1);
    EXPECT_FALSE(menuOpenWhenReloaded);
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(WebViewMoreMenuTest, RowUsesTheScaledMetrics) {
    const WebViewMoreMenuIconRowMetrics m = WebViewMoreMenuIconRowMetrics::scaledOf();
    // Rounds to the nearest pixel with halves away from zero, so the expected sizes are whole
    // numbers like the widget geometry.
    auto px = [](double v) { return int(std::lround(v)); };
    EXPECT_EQ(row->buttons().at(0)->size(), QSize(px(m.buttonSize), px(m.buttonSize)));
    EXPECT_EQ(row->parentWidget()->height(), px(m.rowHeight));
    // QRect::right() is x + width - 1, hence the extra 1. A button at x 10 with width 40 has right
    // 49; with the next one at x 54 the gap is 54 - 49 - 1 = 4.
    const int gap = row->buttons().at(1)->x() - row->buttons().at(0)->geometry().right() - 1;
    EXPECT_EQ(gap, px(WebViewMoreMenuIconRowMetrics::scaledCompactIconGap()));
    EXPECT_EQ(row->buttons().at(0)->x(),
              px(WebViewMoreMenuIconRowMetrics::scaledRowPadding().left()));
}

} // namespace
