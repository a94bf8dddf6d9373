#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QWidgetAction>

#include <optional>

class QMenu;

// An entry of a popup menu that shows an arbitrary widget (a row of icon buttons, say) and
// cannot be chosen itself: clicks on its free area neither trigger it nor close the menu, and
// keyboard navigation passes over it. The widget inside stays enabled.
class AppPopupMenuWidgetEntry : public QWidgetAction {
public:
    AppPopupMenuWidgetEntry(QWidget* child, int height, QObject* parent);

    int height() const { return m_height; }
    QWidget* child() const { return m_child; }

protected:
    bool event(QEvent* event) override;

private:
    QWidget* m_container;
    QWidget* m_child;
    int m_height;
};

struct IconTextMenuItemOptions {
    bool enabled = true;
    // The colour of the icon and the label; on-surface when not given.
    std::optional<QColor> iconColor;
};

// A menu item with an icon and a one-line label at the popup menu sizes of the compact theme,
// carrying `value` as its data. Choosing it triggers the action and closes the menu.
QWidgetAction* buildIconTextMenuItem(QMenu* menu, const QIcon& icon, const QString& label,
                                     const QVariant& value, IconTextMenuItemOptions options = {});

// Where a menu of `menuSize` opens for a button at `anchor` (both in the window's coordinates):
// below the button and starting at its left edge, or ending at its right edge when it would
// leave the window on the right; above the button when there is no room below but there is
// above.
QPoint appPopupMenuTopLeft(const QRect& anchor, const QSize& menuSize, const QRect& window);
// Opens `menu` for `anchor` as above.
void popupMenuAt(QMenu* menu, QWidget* anchor);

// A non-choosable entry at the popup menu item height that shows `child`.
AppPopupMenuWidgetEntry* appPopupMenuItem(QWidget* child, QMenu* menu);

// The shape of the application's popup menus.
struct AppPopupMenuShape {
    double cornerRadius = 12;

    QPainterPath pathFor(const QRectF& rect) const {
        QPainterPath path;
        path.addRoundedRect(rect, cornerRadius, cornerRadius);
        return path;
    }
};
AppPopupMenuShape appPopupMenuShape();
// The surface colour of the colour scheme in use.
QColor appPopupMenuBackgroundColor();
// Gives `menu` the application's popup menu shape and background.
void applyAppPopupMenuStyle(QMenu* menu);
