#pragma once

#include "models/publish/publish_log_level.h"
#include "platform/service_provider.h"

#include <optional>

// The log viewer's choices, kept in the preferences ("publish_log_level_filter": the tokens of
// the enabled levels; "publish_log_word_wrap": soft wrap) and cached for the container's life, so
// the next viewer starts with them and a failing preferences store still keeps the choice.
class PublishLogLevelFilterRepository {
public:
    // The stored set; all four levels when none, an empty list or only unknown tokens is stored.
    PublishLogLevelSet loadEnabledLevels();
    // An empty set is stored as all four levels.
    void saveEnabledLevels(const PublishLogLevelSet& levels);
    void cacheEnabledLevels(const PublishLogLevelSet& levels);
    // The cached set, or all four levels when nothing is cached yet.
    PublishLogLevelSet readCachedEnabledLevels() const;

    bool loadWordWrap();
    void saveWordWrap(bool wrap);
    bool readCachedWordWrap() const;

private:
    std::optional<PublishLogLevelSet> m_levels;
    std::optional<bool> m_wrap;
};

inline const ServiceProvider<PublishLogLevelFilterRepository> publishLogLevelFilterRepositoryProvider;
