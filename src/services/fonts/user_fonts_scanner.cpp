#include "services/fonts/user_fonts_scanner.h"

#include "models/fonts/font_variant_utils.h"
#include "platform/logger.h"
#include "services/fonts/font_manifest_service.h"
#include "services/fonts/font_paths.h"
#include "services/fonts/remote_font_index_service.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QtConcurrent>

namespace {

struct IndexMeta {
    QSet<QString> ids;
    QHash<QString, FontFamilies> familiesById;
};

IndexMeta loadIndexMeta(const QString& documents) {
    IndexMeta meta;
    QFile file(FontPaths::remoteIndexCacheFile(documents));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return meta;
    try {
        const RemoteFontIndex index = RemoteFontIndexService::decodeIndex(file.readAll());
        for (const RemoteFontIndexItem& item : index.items) {
            meta.ids.insert(item.id);
            meta.familiesById.insert(item.id, item.families);
        }
    } catch (const std::exception& error) {
        appLog().warning(QStringLiteral("reading the font index while scanning failed: "), error);
    }
    return meta;
}

bool isCollectionOnly(const FontVariantFiles& files) {
    for (const QString& name : files.presentFiles())
        if (!FontVariantUtils::isCollectionFileName(name))
            return false;
    return true;
}

FontManifest dropOrphanLocalEntries(FontManifest manifest, const IndexMeta& meta) {
    for (const QString& id : manifest.installed.keys()) {
        const InstalledFontEntry* entry = manifest.installed.find(id);
        if (entry->source != FontInstallSource::local || meta.ids.contains(id))
            continue;
        const QStringList own = entry->recordedFileNames();
        const QStringList others = manifest.ownedFileNames(id);
        bool ghost = !own.isEmpty();
        for (const QString& name : own)
            ghost = ghost && others.contains(name);
        if (ghost) {
            appLog().info(
                QStringLiteral("removing a local ghost entry whose file another font uses: ") + id);
            manifest.installed.remove(id);
        } else if (isCollectionOnly(entry->files)) {
            appLog().info(
                QStringLiteral("removing a local collection leftover not in the index: ") + id);
            manifest.installed.remove(id);
        }
    }
    return manifest;
}

// The faces of a loose font. One without a regular face (only an italic, say) is still a font
// the user put there: its first face in the order italic, bold, bold italic stands in for it.
std::optional<FontVariantFiles> looseFontFaces(const QStringList& candidates) {
    if (std::optional<FontVariantFiles> picked = FontVariantUtils::pickVariantFiles(candidates))
        return picked;
    FontVariantFiles faces;
    for (const QString& name : candidates) {
        std::optional<QString>* slot = nullptr;
        switch (FontVariantUtils::guessVariantFromFileName(name)) {
        case FontVariant::regular:
            break;
        case FontVariant::bold:
            slot = &faces.bold;
            break;
        case FontVariant::italic:
            slot = &faces.italic;
            break;
        case FontVariant::boldItalic:
            slot = &faces.boldItalic;
            break;
        }
        if (slot && !*slot)
            *slot = name;
    }
    for (const std::optional<QString>& face : {faces.italic, faces.bold, faces.boldItalic})
        if (face) {
            faces.regular = *face;
            return faces;
        }
    return std::nullopt;
}

FontManifest upsertNewLocalEntries(FontManifest manifest, const FontOrderedMap<QStringList>& groups,
                                   const IndexMeta& meta) {
    QStringList owned = manifest.ownedFileNames();
    for (const auto& [id, names] : groups.entries()) {
        QStringList candidates;
        for (const QString& name : names)
            if (!owned.contains(name))
                candidates << name;
        if (candidates.isEmpty() || manifest.installed.contains(id))
            continue;
        if (!meta.ids.isEmpty() && !meta.ids.contains(id) &&
            std::all_of(candidates.begin(), candidates.end(), [](const QString& n) {
                return FontVariantUtils::isCollectionFileName(n);
            }))
            continue;
        const std::optional<FontVariantFiles> picked = looseFontFaces(candidates);
        if (!picked)
            continue;
        InstalledFontEntry entry;
        entry.displayName = id;
        entry.isProtected = false;
        entry.source = FontInstallSource::local;
        entry.families = meta.familiesById.value(id);
        entry.files = *picked;
        entry.installedAt = QDateTime::currentDateTimeUtc();
        manifest.installed.set(id, entry);
        owned << entry.recordedFileNames();
    }
    return manifest;
}

} // namespace

UserFontsScanResult UserFontsScanner::scanAndUpdateManifest(const QString& documents) const {
    const FontManifest asRead = m_manifests->read(documents);
    const IndexMeta meta = loadIndexMeta(documents);
    const QString folder = FontPaths::userFontsDir(documents);
    QDir dir(folder);
    if (!dir.exists())
        return {asRead, {}};
    FontOrderedMap<QStringList> groups;
    QSet<QString> ids;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                                                   QDir::Unsorted)) {
        const QString name = info.fileName();
        if (!FontVariantUtils::isFontFileName(name))
            continue;
        const QString id = FontVariantUtils::fontIdFromFileName(name);
        QStringList names = groups.find(id) ? *groups.find(id) : QStringList();
        names << name;
        groups.set(id, names);
        ids.insert(id);
    }
    try {
        // Computed again from the file under the store lock, so an install that finished
        // meanwhile is kept.
        const FontManifest next = m_manifests->update(documents, [&](FontManifest current) {
            return upsertNewLocalEntries(dropOrphanLocalEntries(std::move(current), meta), groups,
                                         meta);
        });
        return {next, ids};
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("writing the manifest after scanning user fonts failed: "),
                       error);
        return {asRead, ids};
    }
}

QCoro::Task<UserFontsScanResult> UserFontsScanner::scanAsync(QString documents) const {
    auto job = [this, documents] { return scanAndUpdateManifest(documents); };
    co_return co_await QtConcurrent::run(job);
}

bool FontHealthChecker::isHealthy(const QString& documents, const InstalledFontEntry& entry) {
    const QString folder = FontPaths::userFontsDir(documents);
    for (const QString& name : entry.files.presentFiles())
        if (!QFileInfo(folder + QLatin1Char('/') + name).isFile())
            return false;
    return true;
}
