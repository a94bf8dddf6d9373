#pragma once

#include "services/fonts/font_archive.h"
#include "services/fonts/font_http.h"

#include <QStringList>

#include <functional>

// What the start-up sync installs without a click: a mirror's index may list any number of
// preinstalled fonts of any size.
struct FontPreinstallLimits {
    int maxFonts = 8;
    // Of the files the preinstalled fonts keep in the user font folder, across runs: counted on
    // disk, since a small archive may unpack to far more than the index lists.
    qint64 maxTotalBytes = qint64(512) * 1024 * 1024;
    // Left free below the documents folder after a font's archive and its files (taken as four
    // times the archive).
    qint64 freeSpaceMargin = qint64(1024) * 1024 * 1024;
    // The bytes free below a folder; empty: what the file system says.
    std::function<qint64(const QString&)> freeBytes;
};

// Where the font store's peers are and how long it waits for them. The mirror hosts come from
// the build; tests and tools point the store elsewhere before it is used.
struct FontStoreConfig {
    QStringList indexMirrorUrls;
    FontHttpTimeouts indexTimeouts{15000, 15000, 60000};
    FontHttpTimeouts downloadTimeouts{30000, 180000, 900000};
    FontArchiveLimits archiveLimits;
    FontPreinstallLimits preinstall;

    // The configuration in force; the build's mirrors until `setCurrent`. Thread-safe.
    static FontStoreConfig current();
    static void setCurrent(FontStoreConfig config);
};
