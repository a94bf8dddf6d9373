#include "widgets/common/desktop_workspace_toolbar.h"

#include "theme/desktop_compact_theme.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

QWidget* fixedBox(int width, int height) {
    auto* box = new QWidget;
    box->setFixedSize(width, height);
    return box;
}

// Applies the compact theme at `textSize` for the test's lifetime.
class ThemeAtTextSize {
public:
    explicit ThemeAtTextSize(double textSize) : m_previous(AppTheme::current()) {
        AppTheme::applyToApplication(DesktopCompactThemeApply::applyIfNeeded(
            AppTheme::build(AppBrightness::Light, QString()), textSize / 12.88));
    }
    ~ThemeAtTextSize() { AppTheme::applyToApplication(m_previous); }

private:
    AppTheme m_previous;
};

TEST(DesktopWorkspaceToolbarTest, InsetsAndActionGapsFollowTheInterfaceScale) {
    const struct {
        double textSize;
        int height, leadingInset, trailingInset, gap;
    } cases[] = {{14, 40, 12, 8, 4}, {20, 57, 17, 11, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.textSize);
        ThemeAtTextSize theme(c.textSize);
        QWidget* leading = fixedBox(24, 24);
        QWidget* title = fixedBox(60, 20);
        QWidget* first = fixedBox(24, 24);
        QWidget* second = fixedBox(24, 24);
        DesktopWorkspaceToolbar toolbar(title, {first, second}, leading);
        toolbar.resize(400, 10);
        toolbar.show();
        QApplication::processEvents();
        EXPECT_EQ(toolbar.height(), c.height);
        EXPECT_EQ(leading->x(), c.leadingInset);
        // The title starts right after the leading widget.
        EXPECT_EQ(title->x(), c.leadingInset + 24);
        EXPECT_EQ(second->geometry().right(), 400 - 1 - c.trailingInset);
        EXPECT_EQ(second->x() - first->geometry().right() - 1, c.gap);
        EXPECT_EQ(toolbar.targetBackgroundColor(), AppTheme::current().colors.surfaceContainerHigh);
    }
}

TEST(DesktopWorkspaceToolbarTest, ScaleChangeWhileShownResizesTheStrip) {
    ThemeAtTextSize defaultSize(14);
    QWidget* first = fixedBox(24, 24);
    QWidget* second = fixedBox(24, 24);
    DesktopWorkspaceToolbar toolbar(fixedBox(60, 20), {first, second});
    toolbar.resize(400, 10);
    toolbar.show();
    QApplication::processEvents();
    ASSERT_EQ(toolbar.height(), 40);
    {
        ThemeAtTextSize theme(20);
        QApplication::processEvents();
        EXPECT_EQ(toolbar.height(), 57);
        EXPECT_EQ(second->x() - first->geometry().right() - 1, 6);
    }
    QApplication::processEvents();
    EXPECT_EQ(toolbar.height(), 40);
}

} // namespace
