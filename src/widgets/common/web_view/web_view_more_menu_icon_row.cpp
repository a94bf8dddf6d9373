/*
 * Builds a row of icon buttons for a popup menu and sizes it by the theme's effective scale. The
 * constructor creates one button per action, and restyle() then applies margins, sizes, style
 * sheet and tinted icons, again on each palette change. Buttons and actions are matched by index,
 * so both lists must keep the same length and order. A click goes through press(), which closes
 * the menu before it runs the action.
 */
#include "widgets/common/web_view/web_view_more_menu_icon_row.h"

#include "theme/desktop_compact_theme.h"
#include "widgets/common/app_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <cmath>

namespace {

int px(double value) {
    return int(std::lround(value));
}

} // namespace

// Scales the default sizes without rounding; callers round each value once with px(), so rounding
// errors do not add up.
WebViewMoreMenuIconRowMetrics WebViewMoreMenuIconRowMetrics::scaledOf(const AppTheme& theme) {
    const double e = DesktopCompactContext::effectiveScale(theme);
    const WebViewMoreMenuIconRowMetrics base = of();
    return {base.iconSize * e, base.rowHeight * e, base.buttonSize * e};
}

WebViewMoreMenuIconRowMetrics WebViewMoreMenuIconRowMetrics::scaledOf() {
    return scaledOf(AppTheme::current());
}

QMarginsF WebViewMoreMenuIconRowMetrics::scaledRowPadding(const AppTheme& theme) {
    const double h = 4 * DesktopCompactContext::effectiveScale(theme);
    return QMarginsF(h, 0, h, 0);
}

QMarginsF WebViewMoreMenuIconRowMetrics::scaledRowPadding() {
    return scaledRowPadding(AppTheme::current());
}

double WebViewMoreMenuIconRowMetrics::scaledCompactIconGap(const AppTheme& theme) {
    return 4 * DesktopCompactContext::effectiveScale(theme);
}

double WebViewMoreMenuIconRowMetrics::scaledCompactIconGap() {
    return scaledCompactIconGap(AppTheme::current());
}

WebViewMoreMenuIconRow::WebViewMoreMenuIconRow(QMenu* menu,
                                               QList<WebViewMoreMenuIconAction> actions,
                                               QWidget* parent)
    : QWidget(parent), m_menu(menu), m_actions(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < m_actions.size(); ++i) {
        const WebViewMoreMenuIconAction& action = m_actions[i];
        auto* button = new QToolButton(this);
        button->setToolTip(action.tooltip);
        button->setAccessibleName(action.tooltip);
        button->setAutoRaise(true);
        // Tab can reach the button, but a mouse click does not move the focus to it.
        button->setFocusPolicy(Qt::TabFocus);
        button->setEnabled(action.enabled);
        if (action.enabled) {
            button->setCursor(Qt::PointingHandCursor);
            // Only an enabled button gets a press handler.
            connect(button, &QToolButton::clicked, this, [this, i] { press(i); });
        }
        row->addWidget(button);
        m_buttons.append(button);
    }
    // Must come after the loop, because restyle() walks m_buttons and needs the layout installed
    // above.
    restyle();
}

// The action is copied to a local first, so it can still be called if closing the menu leads to
// this row being destroyed. For the same reason nothing after the close may touch a member.
void WebViewMoreMenuIconRow::press(int index) {
    // The action runs after the menu is gone; it may open something of its own.
    const std::function<void()> onPressed = m_actions[index].onPressed;
    // The guarded pointer is null once the menu has been destroyed; the action then runs without a
    // close.
    if (m_menu)
        m_menu->close();
    if (onPressed)
        onPressed();
}

void WebViewMoreMenuIconRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void WebViewMoreMenuIconRow::restyle() {
    const AppTheme& theme = AppTheme::current();
    const WebViewMoreMenuIconRowMetrics metrics = WebViewMoreMenuIconRowMetrics::scaledOf(theme);
    const QMarginsF padding = WebViewMoreMenuIconRowMetrics::scaledRowPadding(theme);
    // The cast relies on the constructor having installed a QHBoxLayout; replacing the layout with
    // another type would break it.
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setContentsMargins(px(padding.left()), px(padding.top()), px(padding.right()),
                            px(padding.bottom()));
    row->setSpacing(px(WebViewMoreMenuIconRowMetrics::scaledCompactIconGap(theme)));
    const int buttonSize = px(metrics.buttonSize);
    const int iconSize = px(metrics.iconSize);
    const QColor onSurface = theme.colors.onSurface;
    // A radius of half the button size makes the pressed background a circle: a 32 px button gets
    // 16. The colour is the theme's onSurface at 8% opacity.
    const QString css =
        QStringLiteral("QToolButton { background: transparent; border: none; padding: 0px; "
                       "border-radius: %1px; }\n"
                       "QToolButton:pressed:enabled { background: %2; }\n"
                       "QToolButton:disabled { background: transparent; }\n")
            .arg(buttonSize / 2)
            .arg(cssColor(withOpacity(onSurface, 0.08)));
    for (int i = 0; i < m_buttons.size(); ++i) {
        QToolButton* button = m_buttons[i];
        button->setFixedSize(buttonSize, buttonSize);
        button->setIconSize(QSize(iconSize, iconSize));
        button->setStyleSheet(css);
        const QIcon& source = m_actions[i].icon;
        // The callback draws the icon for whatever colour and pixel ratio it is given, so one
        // source icon serves both the normal and the faded look. It refers to the icon inside
        // m_actions rather than to a copy.
        button->setIcon(iconWithFadedDisabled(
            [&source, iconSize](const QColor& color, qreal dpr) {
                return tintedIconPixmap(source, iconSize, color, dpr);
            },
            onSurface));
    }
}

WebViewMoreMenuIconRowMenuEntry::WebViewMoreMenuIconRowMenuEntry(WebViewMoreMenuIconRow* row,
                                                                 int height, QObject* parent)
    : AppPopupMenuWidgetEntry(row, height, parent), m_row(row) {}

// Takes the row height from the theme that is current at the call and makes the menu the parent of
// the new entry.
WebViewMoreMenuIconRowMenuEntry*
WebViewMoreMenuIconRowMenuEntry::forContext(WebViewMoreMenuIconRow* row, QMenu* menu) {
    const double height = WebViewMoreMenuIconRowMetrics::scaledOf().rowHeight;
    return new WebViewMoreMenuIconRowMenuEntry(row, px(height), menu);
}
