/*
 * Builds the entries of popup menus, styles the menus and works out where they open. An
 * icon-and-text item is a QWidgetAction whose default widget paints itself, while the QMenu keeps
 * handling the choice; the row asks the menu which action is active to draw its highlight. A
 * widget entry works the other way round: its action is disabled so that the menu skips it, while
 * its container is switched back on. The builders only make actions with the menu as parent, so
 * the caller still has to add them to it. Style a menu before opening it with popupMenuAt.
 */
#include "widgets/common/app_popup_menu.h"

#include "theme/desktop_compact_theme.h"
#include "widgets/common/app_icons.h"
#include "theme/text_scale_scope.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest whole pixel, halves away from zero: 12.5 becomes 13.
int px(double value) {
    return int(std::lround(value));
}

// The content of an icon-and-text item. It leaves mouse input to the menu, which chooses the
// action and closes itself; the menu does not paint the hover of widget items, so this does.
class IconTextMenuItemRow final : public QWidget {
public:
    IconTextMenuItemRow(QAction* action, const QIcon& icon, const QString& label,
                        std::optional<QColor> color)
        : m_action(action), m_icon(icon), m_label(label), m_color(std::move(color)) {
        // With this attribute Qt repaints the row when the pointer enters or leaves it.
        setAttribute(Qt::WA_Hover);
        // The label is painted rather than held by a child widget, so assistive tools need it as a
        // name.
        setAccessibleName(label);
        applyMetrics();
    }

    QSize sizeHint() const override {
        const AppTheme& theme = AppTheme::current();
        const int padding = sidePadding(theme);
        const int iconSize = px(DesktopCompactContext::popupMenuIconSize(theme));
        const int gap = px(DesktopCompactContext::popupMenuIconTextGap(theme));
        const int text = QFontMetrics(labelFont()).horizontalAdvance(m_label);
        // These parts must match the layout in paintEvent, or the label gets elided at its own
        // preferred width. With, say, a padding of 16, an icon of 20, a gap of 12 and a label of
        // 100, the hint is 164, and paintEvent leaves 164 - 48 - 16 = 100 for the label.
        return QSize(padding + iconSize + gap + text + padding,
                     px(DesktopCompactContext::popupMenuItemHeight(theme)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::current();
        // Read at paint time, so a later change of the action's state shows at the next repaint. A
        // deleted action counts as disabled.
        const bool enabled = m_action && m_action->isEnabled();
        QColor color = m_color.value_or(theme.colors.onSurface);
        if (!enabled)
            color = withOpacity(color, 0.38);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The enabled test also guards isActive(): with the action gone, its null pointer would
        // equal the null active action of a menu without a highlight. The tint matches the
        // selected item in applyAppPopupMenuStyle.
        if (enabled && isActive())
            painter.fillRect(rect(), withOpacity(theme.colors.onSurface, 0.08));
        const int padding = sidePadding(theme);
        const int iconSize = px(DesktopCompactContext::popupMenuIconSize(theme));
        const int gap = px(DesktopCompactContext::popupMenuIconTextGap(theme));
        // The faded colour of a disabled row carries its opacity into the icon, so icon and label
        // fade together.
        const QPixmap icon = tintedIconPixmap(m_icon, iconSize, color, devicePixelRatioF());
        if (!icon.isNull())
            painter.drawPixmap(QPoint(padding, (height() - iconSize) / 2), icon);
        const int x = padding + iconSize + gap;
        const QRect textRect(x, 0, std::max(0, width() - x - padding), height());
        const QFont font = labelFont();
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(m_label, Qt::ElideRight, textRect.width()));
    }

    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // The menu is looked up on show because the row is created without a parent and is placed
        // in the menu later. Comparing with m_menu keeps a menu that is opened repeatedly from
        // being connected again each time.
        if (auto* menu = qobject_cast<QMenu*>(parentWidget()); menu && menu != m_menu) {
            m_menu = menu;
            // Keyboard and mouse both move the menu's active action.
            connect(menu, &QMenu::hovered, this, [this] { update(); });
        }
    }

    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // Item height and label font come from the theme and the text scale, so the row measures
        // itself again when either event arrives.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
            applyMetrics();
    }

    void leaveEvent(QEvent* event) override {
        QWidget::leaveEvent(event);
        // QMenu::hovered reports an action that gets highlighted, not one that merely loses the
        // highlight, so the row also repaints when the pointer leaves.
        update();
    }

private:
    // The menu item's own padding around the tile's: without it the label ran up to the menu's
    // rounded edge.
    static int sidePadding(const AppTheme& theme) {
        return px(DesktopCompactContext::popupMenuTextHorizontalPadding(theme) +
                  DesktopCompactContext::popupMenuIconTileContentPaddingH(theme));
    }

    bool isActive() const {
        // The active action covers keyboard navigation too; the pointer position decides only
        // while no menu is known.
        if (m_menu)
            return m_menu->activeAction() == m_action;
        return underMouse();
    }

    QFont labelFont() const {
        return AppTheme::current().font(TextRole::BodyMedium, TextScaleScope::factorOf(this));
    }

    void applyMetrics() {
        setFixedHeight(px(DesktopCompactContext::popupMenuItemHeight()));
        updateGeometry();
        update();
    }

    QPointer<QAction> m_action;
    QIcon m_icon;
    QString m_label;
    std::optional<QColor> m_color;
    QPointer<QMenu> m_menu;
};

// The frame of a custom entry: it takes the clicks on its free area so that the menu neither
// chooses the entry nor closes.
class WidgetEntryContainer final : public QWidget {
protected:
    // Mouse events that a child ignores travel up to its parent. Accepting them here ends that
    // path before the menu sees them.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

AppPopupMenuWidgetEntry::AppPopupMenuWidgetEntry(QWidget* child, int height, QObject* parent)
    : QWidgetAction(parent), m_child(child), m_height(height) {
    m_container = new WidgetEntryContainer;
    m_container->setFixedHeight(height);
    auto* layout = new QHBoxLayout(m_container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_child)
        layout->addWidget(m_child);
    // The action takes ownership of the container here.
    setDefaultWidget(m_container);
    // This change arrives in event(), which uses m_container, so the container has to exist by
    // now.
    setEnabled(false);
}

bool AppPopupMenuWidgetEntry::event(QEvent* event) {
    // The base class must run first; re-enabling the container before it would be undone at once.
    const bool handled = QWidgetAction::event(event);
    // The base class passes the action's disabled state on to the widget; the entry itself is
    // not choosable, but what it shows must stay usable.
    if (event->type() == QEvent::ActionChanged && !m_container->isEnabled())
        m_container->setEnabled(true);
    return handled;
}

QWidgetAction* buildIconTextMenuItem(QMenu* menu, const QIcon& icon, const QString& label,
                                     const QVariant& value, IconTextMenuItemOptions options) {
    auto* action = new QWidgetAction(menu);
    action->setText(label);
    action->setData(value);
    // The row copies the label and the icon, so a later setText() on the action does not change
    // what is shown.
    action->setDefaultWidget(new IconTextMenuItemRow(action, icon, label, options.iconColor));
    action->setEnabled(options.enabled);
    return action;
}

AppPopupMenuWidgetEntry* appPopupMenuItem(QWidget* child, QMenu* menu) {
    return new AppPopupMenuWidgetEntry(child, px(DesktopCompactContext::popupMenuItemHeight()),
                                       menu);
}

AppPopupMenuShape appPopupMenuShape() {
    return AppPopupMenuShape{12};
}

QColor appPopupMenuBackgroundColor() {
    return AppTheme::current().colors.surface;
}

// Takes the colours of the current theme once, so it must be called again after a theme change.
// Changing window flags hides a visible window, so call it before the menu is shown.
void applyAppPopupMenuStyle(QMenu* menu) {
    const AppTheme& theme = AppTheme::current();
    // Rounded corners need a window without a frame and with a see-through background.
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint |
                         Qt::NoDropShadowWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    const QString onSurface = cssColor(theme.colors.onSurface);
    // The order of the arg() calls matters, as each fills the lowest markers still left: first %1
    // and %2 together, then %3, %4 and %5, and finally %6 and %7. The item rules concern plain
    // actions; icon-and-text rows paint themselves.
    menu->setStyleSheet(
        QStringLiteral("QMenu { background-color: %1; border: 1px solid %2; border-radius: %3px; "
                       "padding: 4px 0px; }\n"
                       "QMenu::item { color: %4; padding: 6px %5px; background: transparent; }\n"
                       "QMenu::item:selected { background-color: %6; }\n"
                       "QMenu::item:disabled { color: %7; }\n"
                       "QMenu::separator { height: 1px; background: %2; margin: 4px 0px; }\n")
            .arg(cssColor(appPopupMenuBackgroundColor()), cssColor(theme.colors.outlineVariant))
            .arg(appPopupMenuShape().cornerRadius)
            .arg(onSurface)
            .arg(px(DesktopCompactContext::popupMenuTextHorizontalPadding(theme)))
            .arg(cssColor(withOpacity(theme.colors.onSurface, 0.08)),
                 cssColor(withOpacity(theme.colors.onSurface, 0.38))));
}

// QRect's right() and bottom() are the last pixel inside, hence the + 1 for the edges. In an 800 ×
// 600 window, a 40 × 30 button at (700, 560) with a 200 × 120 menu gives x = 740 - 200 = 540,
// since 900 exceeds 800, and y = 560 - 120 = 440, since 710 exceeds 600. A menu too wide for that
// starts at the window's left edge; one that fits neither below nor above stays below.
QPoint appPopupMenuTopLeft(const QRect& anchor, const QSize& menuSize, const QRect& window) {
    int x = anchor.left();
    if (x + menuSize.width() > window.right() + 1)
        x = qMax(window.left(), anchor.right() + 1 - menuSize.width());
    int y = anchor.bottom() + 1;
    if (y + menuSize.height() > window.bottom() + 1 &&
        anchor.top() - menuSize.height() >= window.top())
        y = anchor.top() - menuSize.height();
    return QPoint(x, y);
}

void popupMenuAt(QMenu* menu, QWidget* anchor) {
    QWidget* window = anchor->window();
    const QRect inWindow(anchor->mapTo(window, QPoint(0, 0)), anchor->size());
    // The size hint depends on the entries and the style, so both must be in place before this
    // call.
    const QPoint topLeft = appPopupMenuTopLeft(inWindow, menu->sizeHint(), window->rect());
    // popup() returns at once, so the menu must live on after this function.
    menu->popup(window->mapToGlobal(topLeft));
}
