#include "widgets/home/desktop_a_list_column.h"

#include "platform/state_container.h"
#include "providers/desktop_layout_notifier.h"
#include "widgets/note_list/note_list_view.h"
#include "widgets/publish/desktop_list_tab_bar.h"
#include "widgets/publish/publish_site_list_view.h"

#include <QStackedWidget>
#include <QVBoxLayout>

DesktopAListColumn::DesktopAListColumn(ProviderContainer& container, bool isNavigationOpen,
                                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("DesktopAListColumn"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_notes = new NoteListView(container, true, isNavigationOpen, m_stack);
    m_sites = new PublishSiteListView(container, m_stack);
    m_stack->addWidget(m_notes);
    m_stack->addWidget(m_sites);
    layout->addWidget(m_stack, 1);
    m_tabBar = new DesktopListTabBar(container, this);
    layout->addWidget(m_tabBar);
    const auto show = [this](DesktopListTab tab) {
        m_stack->setCurrentWidget(tab == DesktopListTab::publish ? static_cast<QWidget*>(m_sites)
                                                                 : m_notes);
    };
    container.select(
        desktopLayoutProvider, this, [](const DesktopLayoutState& s) { return s.listTab; },
        [show](DesktopListTab, DesktopListTab tab) { show(tab); });
    show(container.read(desktopLayoutProvider).state().listTab);
}

bool DesktopAListColumn::isNavigationOpen() const {
    return m_notes->isNavigationOpen();
}

void DesktopAListColumn::setNavigationOpen(bool open) {
    m_notes->setNavigationOpen(open);
}
