#pragma once

#include "models/async_value.h"
#include "models/filter_state.h"
#include "models/space_list_with_count_out.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class ProviderContainer;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SidebarEntry;
class TagTreeWidget;

// The navigation column: product block, All Notes / Inbox / Trash with counts, the user's
// spaces and the tag tree. Every choice changes the view filter, then `onSelect` runs.
// Children are made once and refilled when the space list or the filter changes.
class SpaceSidebar final : public QWidget {
    Q_OBJECT
public:
    SpaceSidebar(ProviderContainer& container, std::function<void()> onSelect,
                 QWidget* parent = nullptr);

    SidebarEntry* allNotesEntry() const { return m_all; }
    SidebarEntry* inboxEntry() const { return m_inbox; }
    SidebarEntry* trashEntry() const { return m_trash; }
    // The space rows shown now, in list order.
    QList<SidebarEntry*> spaceEntries() const;
    QScrollArea* spaceSection() const { return m_spaceScroll; }
    TagTreeWidget* tagTree() const { return m_tagTree; }
    QLabel* tagTitle() const { return m_tagTitle; }
    QToolButton* cancelTagButton() const { return m_cancelTag; }
    QWidget* spaceLoading() const { return m_spaceLoading; }
    QWidget* updateBanner() const { return m_updateBanner; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildProductBlock(QVBoxLayout* column);
    void buildSpaceSection(QVBoxLayout* column);
    void buildTagSection(QVBoxLayout* column);
    void showSpaces(const AsyncValue<SpaceListWithCountOut>& spaces);
    void showFilter(const FilterState& filter);
    void chooseSpace(const QString& id);
    void afterChoice();
    void fitSpaceSection();

    ProviderContainer& m_container;
    std::function<void()> m_onSelect;
    QWidget* m_settingsButton = nullptr;
    QLabel* m_productName = nullptr;
    SidebarEntry* m_all = nullptr;
    SidebarEntry* m_inbox = nullptr;
    SidebarEntry* m_trash = nullptr;
    QScrollArea* m_spaceScroll = nullptr;
    QWidget* m_spaceHeader = nullptr;
    QToolButton* m_spaceManage = nullptr;
    QWidget* m_spaceLoading = nullptr;
    QWidget* m_spaceError = nullptr;
    QLabel* m_spaceErrorText = nullptr;
    QWidget* m_spaceEmpty = nullptr;
    QVBoxLayout* m_spaceRowsLayout = nullptr;
    std::vector<SidebarEntry*> m_spaceRows;
    QStringList m_spaceIds;
    int m_visibleSpaces = 0;
    QLabel* m_tagTitle = nullptr;
    QToolButton* m_cancelTag = nullptr;
    QToolButton* m_refreshTags = nullptr;
    TagTreeWidget* m_tagTree = nullptr;
    QWidget* m_updateBanner = nullptr;
    QPointer<QWidget> m_watchedWindow;
};
