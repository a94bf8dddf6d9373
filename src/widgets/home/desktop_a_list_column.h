#pragma once

#include <QWidget>

class DesktopListTabBar;
class NoteListView;
class ProviderContainer;
class PublishSiteListView;
class QStackedWidget;

// The desktop list column: the note list, or on the Publish tab the publish-site list, above
// the Notes/Publish tab bar. Both lists stay built; the tab picks the one shown.
class DesktopAListColumn final : public QWidget {
public:
    DesktopAListColumn(ProviderContainer& container, bool isNavigationOpen,
                       QWidget* parent = nullptr);

    bool isNavigationOpen() const;
    void setNavigationOpen(bool open);
    NoteListView* noteList() const { return m_notes; }
    PublishSiteListView* siteList() const { return m_sites; }
    DesktopListTabBar* tabBar() const { return m_tabBar; }

private:
    QStackedWidget* m_stack;
    NoteListView* m_notes;
    PublishSiteListView* m_sites;
    DesktopListTabBar* m_tabBar;
};
