#pragma once

#include "models/fonts/font_records.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

class FontManifestService;

struct UserFontsScanResult {
    FontManifest manifest;
    QSet<QString> discoveredFontIds;
};

// Reconciles the manifest with the files in the user font folder: font files copied there
// become local entries, stale local entries are dropped. Writes only when something changed.
class UserFontsScanner {
public:
    explicit UserFontsScanner(FontManifestService* manifests) : m_manifests(manifests) {}

    // Blocking disk work; `scanAsync` runs it off the calling thread. Never throws.
    UserFontsScanResult scanAndUpdateManifest(const QString& documents) const;
    QCoro::Task<UserFontsScanResult> scanAsync(QString documents) const;

private:
    FontManifestService* m_manifests;
};

// Whether every recorded face file of an installed font is present.
struct FontHealthChecker {
    static bool isHealthy(const QString& documents, const InstalledFontEntry& entry);
};
