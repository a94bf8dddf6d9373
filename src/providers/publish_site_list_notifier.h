#pragma once

#include "platform/state_container.h"

#include <QCoroTask>

// What the home screen reads of the publish-site list. The site list itself arrives with the
// publishing subsystem; until then there are no sites and no preview surface.
struct PublishSiteListState {
    // A preview is loading, the selected site has a preview error, or the active site has a
    // preview address.
    bool narrowPreviewSurfaceVisible = false;

    bool operator==(const PublishSiteListState&) const = default;
};

class PublishSiteListNotifier final : public StateNotifier<PublishSiteListState> {
public:
    PublishSiteListNotifier() = default;

    // Reloads the site list.
    QCoro::Task<void> refresh() {
        ++m_refreshCount;
        co_return;
    }
    // Makes an active preview reload once the publish tab is shown again.
    void notifyPublishTabVisible() { ++m_tabVisibleCount; }

    int refreshCount() const { return m_refreshCount; }
    int tabVisibleCount() const { return m_tabVisibleCount; }

private:
    int m_refreshCount = 0;
    int m_tabVisibleCount = 0;
};

inline const NotifierProvider<PublishSiteListNotifier> publishSiteListProvider;
