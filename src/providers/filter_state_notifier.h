#pragma once

#include "models/filter_state.h"
#include "platform/state_container.h"

// The one current view filter. Lives only in memory: the application starts on All Notes.
class FilterStateNotifier final : public StateNotifier<FilterState> {
public:
    FilterStateNotifier() = default;

    // The given space with the current tag kept (the sidebar's Inbox and Trash entries).
    void setFilter(const std::optional<QString>& spaceId);
    // The given space with the tag dropped; choosing the shown space again goes back to All Notes.
    void setSpaceFilter(const std::optional<QString>& spaceId);
    // The current space with the path exactly as given (not normalised).
    void setTagFilter(const std::optional<QString>& tagFullPath);
    // Removes the tag when the same tag (compared normalised) is applied, else applies it.
    void toggleTagFilter(const QString& tagFullPath);
    void removeTagFilter();
    void resetToAll();
};

inline const NotifierProvider<FilterStateNotifier> filterStateProvider;
