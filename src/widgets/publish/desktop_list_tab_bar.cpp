#include "widgets/publish/desktop_list_tab_bar.h"

#include "platform/state_container.h"
#include "providers/desktop_layout_notifier.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/publish/publish_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

DesktopListTabButton::DesktopListTabButton(DesktopListTab tab, QWidget* parent)
    : QAbstractButton(parent), m_tab(tab) {
    setObjectName(tab == DesktopListTab::notes ? QStringLiteral("listTabNotes")
                                               : QStringLiteral("listTabPublish"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    retranslateUi();
}

void DesktopListTabButton::retranslateUi() {
    const QString label = m_tab == DesktopListTab::notes ? tr("Notes") : tr("Publish");
    setToolTip(label);
    setAccessibleName(label);
    setText(label);
}

void DesktopListTabButton::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void DesktopListTabButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DesktopListTabButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DesktopListTabButton::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::current();
    QPainter painter(this);
    double overlay = isDown() ? 0.12 : (m_hovered || hasFocus()) ? 0.08 : 0.0;
    if (overlay > 0)
        painter.fillRect(rect(), withOpacity(theme.colors.onSurface, overlay));
    const int size = int(std::lround(DesktopCompactContext::listTabBarIconSize(theme)));
    const PublishIcon icon =
        m_tab == DesktopListTab::notes
            ? (m_selected ? PublishIcon::notesFilled : PublishIcon::notesOutlined)
            : (m_selected ? PublishIcon::publicFilled : PublishIcon::publicOutlined);
    const QColor color = m_selected ? theme.colors.primary
                                    : withOpacity(theme.colors.onSurfaceVariant, 0.45);
    const QPixmap pixmap = publishIconPixmap(icon, size, color, devicePixelRatioF());
    painter.drawPixmap(QPoint((width() - size) / 2, (height() - size) / 2), pixmap);
}

DesktopListTabBar::DesktopListTabBar(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("DesktopListTabBar"));
    setFixedHeight(int(std::lround(DesktopCompactContext::listTabBarHeight())));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_notes = new DesktopListTabButton(DesktopListTab::notes, this);
    m_publish = new DesktopListTabButton(DesktopListTab::publish, this);
    row->addWidget(m_notes, 1);
    row->addWidget(m_publish, 1);
    ProviderContainer* owner = &container;
    connect(m_notes, &QAbstractButton::clicked, this, [owner] {
        owner->read(desktopLayoutProvider).setListTab(DesktopListTab::notes);
    });
    connect(m_publish, &QAbstractButton::clicked, this, [owner] {
        owner->read(desktopLayoutProvider).setListTab(DesktopListTab::publish);
    });
    container.select(
        desktopLayoutProvider, this, [](const DesktopLayoutState& s) { return s.listTab; },
        [this](DesktopListTab, DesktopListTab tab) { apply(tab); });
    apply(container.read(desktopLayoutProvider).state().listTab);
}

void DesktopListTabBar::apply(DesktopListTab tab) {
    m_notes->setSelected(tab == DesktopListTab::notes);
    m_publish->setSelected(tab == DesktopListTab::publish);
}

void DesktopListTabBar::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::current();
    QPainter painter(this);
    painter.fillRect(rect(), theme.colors.surfaceContainerHigh.isValid()
                                 ? theme.colors.surfaceContainerHigh
                                 : theme.colors.surface);
}

void DesktopListTabBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        m_notes->retranslateUi();
        m_publish->retranslateUi();
    }
    QWidget::changeEvent(event);
}
