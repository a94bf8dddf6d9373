/*
 * Builds the bar at the top of a page: a leading widget or back button, the title, the actions and
 * an optional widget below. The constructor lays out the parts once, then restyle and retranslate
 * fill in colours, icon and texts, and changeEvent runs them again when the palette or language
 * changes. The back button depends on the Navigator found from this widget, so its visibility is
 * settled in showEvent and not at construction. The two build functions return a bar without a
 * parent, which the caller has to place or delete.
 */
#include "widgets/common/route_page_app_bar.h"

#include "platform/navigator.h"
#include "theme/desktop_compact_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/app_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Rounds to the nearest pixel where a plain cast would cut off: 47.6 becomes 48, not 47.
int px(double value) {
    return int(std::lround(value));
}

} // namespace

RoutePageAppBar::RoutePageAppBar(const QString& title, RoutePageAppBarOptions options,
                                 QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("routePageAppBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("routePageAppBarRow"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    const AppTheme& theme = AppTheme::current();
    m_bar->setFixedHeight(px(DesktopCompactContext::workspaceToolbarHeight(theme)));
    auto* row = new QHBoxLayout(m_bar);
    const QMarginsF actionsPadding = DesktopCompactContext::desktopAppBarActionsPadding(theme);
    row->setContentsMargins(0, 0, px(actionsPadding.right()), 0);
    row->setSpacing(0);
    QWidget* leading = m_options.leading;
    // A leading widget from the caller takes precedence; m_back then stays null, which is why
    // later code tests it.
    if (!leading && m_options.automaticallyImplyLeading) {
        m_back = new QToolButton(m_bar);
        m_back->setObjectName(QStringLiteral("routePageAppBarBack"));
        setAppButtonKind(m_back, AppButtonKind::Icon);
        m_back->setVisible(false); // shown once we know the navigator can go back
        connect(m_back, &QToolButton::clicked, this, [this] {
            // Looked up at each click, because the bar may have been moved under another navigator
            // or have none.
            if (Navigator* navigator = Navigator::of(this))
                navigator->maybePop();
        });
        leading = m_back;
    }
    if (leading) {
        row->addSpacing(px(DesktopCompactContext::workspaceToolbarTrailingInset(theme)));
        row->addWidget(leading);
    }
    row->addSpacing(px(DesktopCompactContext::workspaceToolbarLeadingInset(theme)));
    m_title = new QLabel(title, m_bar);
    m_title->setObjectName(QStringLiteral("routePageAppBarTitle"));
    applyTextRole(m_title, TextRole::TitleMedium);
    if (m_options.titleWidget) {
        // The label is kept, hidden, even when a custom widget replaces it, so setTitle, title and
        // restyle can use it without a null test.
        m_title->hide();
        m_options.titleWidget->setParent(m_bar);
        row->addWidget(m_options.titleWidget);
        row->addStretch(1);
    } else {
        // The stretch factor lets the title take the free width and pushes the actions to the
        // right end; the custom title above needs addStretch for the same effect.
        row->addWidget(m_title, 1);
    }
    for (QWidget* action : DesktopCompactContext::spacedToolbarActions(m_options.actions, theme))
        row->addWidget(action);
    column->addWidget(m_bar);
    // Sits below the fixed-height row, so it adds to the height of the whole bar.
    if (m_options.bottom)
        column->addWidget(m_options.bottom);
    // Both work on the widgets made above, so they have to come last.
    restyle();
    retranslate();
}

void RoutePageAppBar::setTitle(const QString& title) {
    m_title->setText(title);
}

QString RoutePageAppBar::title() const {
    return m_title->text();
}

void RoutePageAppBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asked again each time the bar is shown; a change in the navigator's stack while it stays
    // visible does not update the button.
    if (m_back) {
        Navigator* navigator = Navigator::of(this);
        m_back->setVisible(navigator && navigator->canPop());
    }
}

void RoutePageAppBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours are written into style sheet strings and do not follow the palette by
    // themselves, so they must be built again.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    else if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void RoutePageAppBar::retranslate() {
    if (!m_back)
        return;
    const QString back = tr("Back");
    // The button shows only an icon, so the tooltip and accessible name carry its meaning.
    m_back->setToolTip(back);
    m_back->setAccessibleName(back);
}

void RoutePageAppBar::restyle() {
    const AppTheme& theme = AppTheme::current();
    const QColor background = m_options.backgroundColor.value_or(theme.scaffoldBackground);
    // The selector must match the object name set in the constructor; it keeps the background off
    // the child widgets.
    m_bar->setStyleSheet(QStringLiteral("QWidget#routePageAppBarRow { background-color: %1; }")
                             .arg(cssColor(background)));
    // The theme's own app bar title colour is used if set, otherwise onSurface.
    m_title->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(cssColor(theme.appBarTitleColor.value_or(theme.colors.onSurface))));
    if (m_back) {
        const int size = px(theme.iconButton.size);
        m_back->setFixedSize(size, size);
        m_back->setIconSize(QSize(px(theme.iconButton.iconSize), px(theme.iconButton.iconSize)));
        m_back->setIcon(appIcon(AppIconKind::arrowBack, px(theme.iconButton.iconSize),
                                &AppColorScheme::onSurface));
    }
}

RoutePageAppBar* buildRoutePageAppBar(const QString& title, RoutePageAppBarOptions options) {
    return new RoutePageAppBar(title, std::move(options));
}

RoutePageAppBar* buildPrimaryMobileAppBar(QList<QWidget*> actions, QWidget* leading,
                                          const QString& title, QWidget* bottom) {
    RoutePageAppBarOptions options;
    options.actions = std::move(actions);
    // With this off, a null leading widget gives a bar with no back button at all.
    options.automaticallyImplyLeading = false;
    options.leading = leading;
    options.bottom = bottom;
    return new RoutePageAppBar(title, std::move(options));
}
