#include "providers/filter_state_notifier.h"

#include "platform/logger.h"
#include "providers/tag_utils.h"

static QString orNull(const std::optional<QString>& text) {
    return text ? *text : QStringLiteral("null");
}

void FilterStateNotifier::setFilter(const std::optional<QString>& spaceId) {
    setState(FilterState{spaceId, state().tagFullPath});
}

void FilterStateNotifier::setSpaceFilter(const std::optional<QString>& spaceId) {
    if (spaceId == state().spaceId)
        setState(FilterState{});
    else
        setState(FilterState{spaceId, std::nullopt});
}

void FilterStateNotifier::setTagFilter(const std::optional<QString>& tagFullPath) {
    const auto spaceId = state().spaceId;
    appLog().debug(QStringLiteral("[FilterProvider] setTagFilter: tagFullPath=") +
                   orNull(tagFullPath) + QStringLiteral(", keeping spaceId=") + orNull(spaceId));
    setState(FilterState{spaceId, tagFullPath});
}

void FilterStateNotifier::toggleTagFilter(const QString& tagFullPath) {
    const QString current = TagUtils::normalizeFullPath(state().tagFullPath);
    if (!current.isEmpty() && current == TagUtils::normalizeFullPath(tagFullPath))
        removeTagFilter();
    else
        setTagFilter(tagFullPath);
}

void FilterStateNotifier::removeTagFilter() {
    const auto spaceId = state().spaceId;
    appLog().debug(QStringLiteral("[FilterProvider] removeTagFilter: keeping spaceId=") +
                   orNull(spaceId));
    setState(FilterState{spaceId, std::nullopt});
}

void FilterStateNotifier::resetToAll() {
    setState(FilterState{});
}
