#pragma once

#include <QString>

// Every location of the font store below the documents folder. Nothing here touches the disk.
struct FontPaths {
    static QString cacheDir(const QString& documents) { return documents + QStringLiteral("/cache"); }
    static QString recentOpenedNotesFile(const QString& documents) {
        return cacheDir(documents) + QStringLiteral("/recent_opened_notes.json");
    }
    static QString cacheFontsDir(const QString& documents) {
        return documents + QStringLiteral("/cache/fonts");
    }
    static QString installTempDir(const QString& documents) {
        return documents + QStringLiteral("/cache/fonts/tmp");
    }
    static QString webFontFacesDir(const QString& documents) {
        return cacheFontsDir(documents) + QStringLiteral("/web-faces");
    }
    static QString remoteIndexCacheFile(const QString& documents) {
        return documents + QStringLiteral("/cache/fonts-index.json");
    }
    static QString remoteIndexEtagFile(const QString& documents) {
        return documents + QStringLiteral("/cache/fonts/fonts-index.etag.txt");
    }
    static QString userFontsDir(const QString& documents) {
        return documents + QStringLiteral("/user/fonts");
    }
    static QString manifestFile(const QString& documents) {
        return documents + QStringLiteral("/user/fonts/manifest.json");
    }
    static QString appUpdateCacheDir(const QString& documents) {
        return cacheDir(documents) + QStringLiteral("/app_update");
    }
};
