#pragma once

#include "widgets/common/app_popup_menu.h"

#include <QIcon>
#include <QList>
#include <QMarginsF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QMenu;
class QToolButton;

struct AppTheme;

// One button of the icon row at the top of a web view's more menu (back, forward, reload…).
struct WebViewMoreMenuIconAction {
    QIcon icon;
    QString tooltip;
    std::function<void()> onPressed;
    bool enabled = true;
};

// Sizes of the icon row, in logical pixels at interface scale 1.
struct WebViewMoreMenuIconRowMetrics {
    double iconSize = 20;
    double rowHeight = 32;
    double buttonSize = 32;

    static WebViewMoreMenuIconRowMetrics of() { return {}; }
    // All three multiplied by the effective interface scale of `theme`.
    static WebViewMoreMenuIconRowMetrics scaledOf(const AppTheme& theme);
    static WebViewMoreMenuIconRowMetrics scaledOf();
    // 4 × scale on the left and right, none above and below.
    static QMarginsF scaledRowPadding(const AppTheme& theme);
    static QMarginsF scaledRowPadding();
    // 4 × scale between two buttons.
    static double scaledCompactIconGap(const AppTheme& theme);
    static double scaledCompactIconGap();

    bool operator==(const WebViewMoreMenuIconRowMetrics&) const = default;
};

// Icon buttons side by side, shown as the first entry of a more menu. Pressing an enabled one
// closes `menu` first and then runs its action; a disabled one is faded and does nothing.
class WebViewMoreMenuIconRow final : public QWidget {
public:
    WebViewMoreMenuIconRow(QMenu* menu, QList<WebViewMoreMenuIconAction> actions,
                           QWidget* parent = nullptr);

    const QList<QToolButton*>& buttons() const { return m_buttons; }
    QMenu* menu() const { return m_menu; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    void press(int index);

    QPointer<QMenu> m_menu;
    QList<WebViewMoreMenuIconAction> m_actions;
    QList<QToolButton*> m_buttons;
};

// The menu entry that holds a WebViewMoreMenuIconRow: not choosable itself, as high as the
// scaled row height.
class WebViewMoreMenuIconRowMenuEntry final : public AppPopupMenuWidgetEntry {
public:
    WebViewMoreMenuIconRowMenuEntry(WebViewMoreMenuIconRow* row, int height, QObject* parent);

    static WebViewMoreMenuIconRowMenuEntry* forContext(WebViewMoreMenuIconRow* row, QMenu* menu);

    WebViewMoreMenuIconRow* row() const { return m_row; }

private:
    WebViewMoreMenuIconRow* m_row;
};
