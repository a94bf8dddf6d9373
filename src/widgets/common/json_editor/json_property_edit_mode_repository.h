#pragma once

#include "platform/service_provider.h"

#include <QString>
#include <QThreadPool>

#include <atomic>
#include <optional>

// The property editors' mode (form or YAML source), one preference for every editor: the note's
// properties and a site's configuration. The cached flag is set before the write, so an editor
// opened right after a switch starts in the new mode even before the stored value is read.
class JsonPropertyEditModeRepository {
public:
    static inline const QString kPreferenceKey = QStringLiteral("json_property_edit_mode_is_source");
    // Where earlier versions kept the site configuration's own mode: read once, when the shared
    // preference has never been set, then removed.
    static inline const QString kOlderSiteConfigKey =
        QStringLiteral("publish_site_config_edit_mode_is_source");

    JsonPropertyEditModeRepository();
    // Waits for the queued writes.
    ~JsonPropertyEditModeRepository();
    JsonPropertyEditModeRepository(const JsonPropertyEditModeRepository&) = delete;
    JsonPropertyEditModeRepository& operator=(const JsonPropertyEditModeRepository&) = delete;

    // The stored flag (absent: form mode). Sets the cache; a failed read is logged and gives
    // form mode.
    bool loadIsSourceMode();
    // Sets the cache at once, then stores the flag on a background thread without being
    // awaited; a failed write is logged.
    void saveIsSourceMode(bool value);
    // Blocks until every queued write has reached the preferences.
    void waitForWrites();

    std::optional<bool> cachedIsSourceMode() const { return m_cache; }

private:
    std::optional<bool> m_cache;
    std::atomic<int> m_pendingWrites{0};
    // Writes run on one background thread, in order: a switch never waits for the disk. Last,
    // so it is gone (its writes done) before the count they lower.
    QThreadPool m_writer;
};

inline const ServiceProvider<JsonPropertyEditModeRepository> jsonPropertyEditModeProvider;
