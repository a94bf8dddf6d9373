#pragma once

#include <QString>

#include <optional>

// The property editor's mode (form or YAML source), one preference for the whole application.
// The cached flag is process-wide and set before the write, so an editor opened right after a
// switch starts in the new mode even before the stored value is read.
class JsonPropertyEditModeRepository {
public:
    static inline const QString kPreferenceKey = QStringLiteral("json_property_edit_mode_is_source");

    // The stored flag (absent: form mode). Sets the cache; a failed read is logged and gives
    // form mode.
    static bool loadIsSourceMode();
    // Sets the cache at once, then stores the flag on a background thread without being
    // awaited; a failed write is logged.
    static void saveIsSourceMode(bool value);
    // Blocks until every queued write has reached the preferences.
    static void waitForWrites();

    static std::optional<bool> cachedIsSourceMode();
    // Forgets the cached flag (a fresh run, in tests).
    static void resetCacheForTesting();
};
