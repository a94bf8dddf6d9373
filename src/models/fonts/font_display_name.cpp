/*
 * Chooses the display name, the family and the files of a font for a locale. Names and families
 * are searched by the same descent: the exact tag, then the language, then English, then a
 * fallback. An installed font takes its name from the remote index when its id is listed there,
 * and from its own record otherwise. No state is kept between calls.
 */
#include "models/fonts/font_display_name.h"

#include "models/fonts/font_variant_utils.h"

QString RemoteFontDisplayName::normalize(const QString& tag) {
    QString out = tag.trimmed().toLower();
    out.replace(QLatin1Char('_'), QLatin1Char('-'));
    return out;
}

QString RemoteFontDisplayName::pick(const LocaleNames& names, const QString& fallback,
                                    const QString& localeTag) {
    FontOrderedMap<QString> lookup;
    for (const auto& [tag, name] : names.entries()) {
        const QString key = normalize(tag);
        const QString value = name.trimmed();
        // The first usable name for a tag wins: zh_CN and a later zh-cn share the key zh-cn, and
        // the second is dropped. Without the contains test, set would overwrite the first.
        if (key.isEmpty() || value.isEmpty() || lookup.contains(key))
            continue;
        lookup.set(key, value);
    }
    if (lookup.isEmpty())
        return fallback;
    const QString wanted = normalize(localeTag);
    if (!wanted.isEmpty()) {
        if (const QString* exact = lookup.find(wanted))
            return *exact;
        // Only a bare language key serves here. For zh-tw with names for zh-cn and en, zh is not
        // found and the en name is taken, whereas pickPrimary would accept zh-cn at this step.
        const QString language = wanted.section(QLatin1Char('-'), 0, 0);
        if (!language.isEmpty())
            if (const QString* byLanguage = lookup.find(language))
                return *byLanguage;
    }
    if (const QString* english = lookup.find(QStringLiteral("en")))
        return *english;
    return fallback;
}

QString RemoteFontDisplayName::withFontId(const QString& name, const QString& fontId) {
    const QString n = name.trimmed();
    const QString id = fontId.trimmed();
    if (id.isEmpty())
        return n;
    // Serif with the id serif-1 gives "Serif (serif-1)"; an empty name, or one equal to the id,
    // gives the id alone.
    if (!n.isEmpty() && n != id)
        return n + QStringLiteral(" (") + id + QLatin1Char(')');
    return id;
}

QString RemoteFontDisplayName::fromIndexItem(const RemoteFontIndexItem& item, const QString& localeTag) {
    return withFontId(pick(item.names, item.name, localeTag), item.id);
}

QString RemoteFontDisplayName::forInstalled(const InstalledFontEntry& entry, const QString& fontId,
                                            const RemoteFontIndex& index, const QString& localeTag) {
    if (const RemoteFontIndexItem* item = index.find(fontId))
        return fromIndexItem(*item, localeTag);
    return withFontId(pick(entry.names, entry.displayName, localeTag), fontId);
}

QString RemoteFontDisplayName::localeBcp47From(const QLocale& locale) {
    // QLocale::name joins its parts with an underscore: iw_IL ends as he-il, es_419 keeps its
    // three-digit region as es-419, and a lone language gets no suffix.
    const QStringList parts = locale.name().split(QLatin1Char('_'));
    QString language = parts.value(0);
    if (language == QLatin1String("iw"))
        language = QStringLiteral("he");
    QString country = parts.size() > 1 ? parts.last() : QString();
    if (country == QLatin1String("DD"))
        country = QStringLiteral("DE");
    if (country.size() != 2 && !(country.size() == 3 && country.at(0).isDigit()))
        country.clear(); // a script, not a region
    return normalize(country.isEmpty() ? language : language + QLatin1Char('-') + country);
}

std::optional<QString> ManifestFontFamilyPick::pickPrimary(const FontFamilies& families,
                                                           const QString& localeTag) {
    if (families.isEmpty())
        return std::nullopt;
    const QString wanted = RemoteFontDisplayName::normalize(localeTag);
    const auto anyTag = [](const QStringList& tags, const std::function<bool(const QString&)>& test) {
        for (const QString& tag : tags) {
            const QString n = RemoteFontDisplayName::normalize(tag);
            if (!n.isEmpty() && test(n))
                return true;
        }
        return false;
    };
    if (!wanted.isEmpty()) {
        for (const auto& [family, tags] : families.entries())
            if (anyTag(tags, [&](const QString& t) { return t == wanted; }))
                return family;
        const QString language = wanted.section(QLatin1Char('-'), 0, 0);
        if (!language.isEmpty())
            for (const auto& [family, tags] : families.entries())
                if (anyTag(tags, [&](const QString& t) {
                        // The dash keeps the match to whole subtags: fi accepts fi-fi but not fil.
                        // When several families serve the language, the first in document order
                        // wins.
                        return t == language || t.startsWith(language + QLatin1Char('-'));
                    }))
                    return family;
    }
    for (const auto& [family, tags] : families.entries())
        if (anyTag(tags, [](const QString& t) { return t == QLatin1String("en"); }))
            return family;
    // No tag matched, so document order decides; the empty check at the top guarantees a first
    // entry.
    return families.entries().first().first;
}

QStringList ManifestFontFamilyPick::cssFamilyStack(const FontFamilies& families,
                                                   const QString& localeTag) {
    // There is no primary only when there are no families, hence the empty stack.
    const std::optional<QString> primary = pickPrimary(families, localeTag);
    if (!primary)
        return {};
    QStringList out{*primary};
    for (const auto& [family, tags] : families.entries())
        if (family != *primary && !family.trimmed().isEmpty())
            out << family;
    return out;
}

FontVariantFiles ManifestFontFilesResolve::resolve(const QString& family, const InstalledFontEntry& entry) {
    const QString trimmed = family.trimmed();
    if (trimmed.isEmpty())
        return entry.files;
    // The trimmed name must equal a recorded family exactly; an unknown family gets the font's own
    // faces, as a blank one does.
    if (const FontVariantFiles* files = entry.filesByFamily.find(trimmed))
        return *files;
    return entry.files;
}

bool ManifestFontFilesResolve::isCollectionFiles(const FontVariantFiles& files) {
    // One collection file among the faces is enough. The blank test is needed because presentFiles
    // lists the regular face even when its name is empty.
    for (const QString& name : files.presentFiles())
        if (!name.trimmed().isEmpty() && FontVariantUtils::isCollectionFileName(name))
            return true;
    return false;
}
