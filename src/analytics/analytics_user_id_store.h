#pragma once

#include <QString>

// The anonymous user identifier of this installation, a random UUID (version 4) kept in the
// preferences; sent only as the "id" of analytics events.
struct AnalyticsUserIdStore {
    static constexpr const char* kKey = "analytics_user_id";

    // The stored identifier, trimmed; a new one (stored) when it is missing or blank.
    static QString loadOrCreate();
    // Lower-case 8-4-4-4-12 text of 16 random bytes with the version and variant bits set.
    static QString _generateUuidV4();
};
