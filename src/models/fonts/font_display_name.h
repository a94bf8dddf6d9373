#pragma once

#include "models/fonts/font_records.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// Locale-dependent names and families of fonts. Locale tags are compared normalised: trimmed,
// lower-case, "_" as "-".
struct RemoteFontDisplayName {
    static QString normalize(const QString& tag);
    static QString pick(const LocaleNames& names, const QString& fallback, const QString& localeTag);
    // "name (id)" when the two differ.
    static QString withFontId(const QString& name, const QString& fontId);
    static QString fromIndexItem(const RemoteFontIndexItem& item, const QString& localeTag);
    static QString forInstalled(const InstalledFontEntry& entry, const QString& fontId,
                                const RemoteFontIndex& index, const QString& localeTag);
    static QString localeBcp47From(const QLocale& locale);
};

struct ManifestFontFamilyPick {
    static std::optional<QString> pickPrimary(const FontFamilies& families, const QString& localeTag);
    // The primary family, then the others in document order.
    static QStringList cssFamilyStack(const FontFamilies& families, const QString& localeTag);
};

struct ManifestFontFilesResolve {
    static FontVariantFiles resolve(const QString& family, const InstalledFontEntry& entry);
    static bool isCollectionFiles(const FontVariantFiles& files);
};
