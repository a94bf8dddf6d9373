#pragma once

#include "services/fonts/font_archive.h"
#include "services/fonts/font_http.h"

#include <QStringList>

// Where the font store's peers are and how long it waits for them. The mirror hosts come from
// the build; tests and tools point the store elsewhere before it is used.
struct FontStoreConfig {
    QStringList indexMirrorUrls;
    FontHttpTimeouts indexTimeouts{15000, 15000, 60000};
    FontHttpTimeouts downloadTimeouts{30000, 180000, 900000};
    FontArchiveLimits archiveLimits;

    // The configuration in force; the build's mirrors until `setCurrent`. Thread-safe.
    static FontStoreConfig current();
    static void setCurrent(FontStoreConfig config);
};
