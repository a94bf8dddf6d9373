#pragma once

#include "models/fonts/font_records.h"

#include <QCoroTask>
#include <QString>

#include <functional>

// Reads and writes the installed-font manifest. Every write goes through `update`, which
// re-reads the file under the store lock, applies the change and replaces the file atomically,
// so the installer, the scanner, the controller and the sync worker never lose each other's
// entries.
class FontManifestService {
public:
    using Change = std::function<FontManifest(FontManifest)>;

    // The manifest; empty when the file is missing, blank or unreadable (logged). Never fails.
    FontManifest read(const QString& documents) const;
    // Replaces the manifest whole. Logs and rethrows a failure.
    void write(const QString& documents, const FontManifest& manifest) const;
    // Applies `change` to the manifest as it is on disk now and writes the result when it
    // differs. Returns the manifest after the change. Logs and rethrows a failure.
    FontManifest update(const QString& documents, const Change& change) const;

    // The same, run off the calling thread.
    QCoro::Task<FontManifest> readAsync(QString documents) const;
    QCoro::Task<FontManifest> updateAsync(QString documents, Change change) const;

    static FontManifest upsertInstalled(FontManifest manifest, const QString& fontId,
                                        InstalledFontEntry entry);
    static FontManifest removeInstalled(FontManifest manifest, const QString& fontId);
    // Compact JSON, entries and keys in order.
    static QByteArray encode(const FontManifest& manifest);
};
