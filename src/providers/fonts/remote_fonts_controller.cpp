/*
 * Holds the font store's state as a snapshot that is replaced whole. Disk work runs in worker jobs
 * that return values; after a wait the coroutines check that the controller still exists, then
 * copy the current state, change some fields and set it, so that changes made meanwhile are kept.
 * load() has to finish first: it creates the services and sets `loaded`, without which the other
 * actions return at once. A reload also passes the usable font ids to the font notifier, which
 * drops a selection that is not among them.
 */
#include "providers/fonts/remote_fonts_controller.h"

#include "models/fonts/font_variant_utils.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/font_notifier.h"
#include "providers/privacy_consent_notifier.h"
#include "services/app_documents.h"
#include "services/fonts/font_paths.h"
#include "services/fonts/font_runtime_loader.h"
#include "services/fonts/font_store_config.h"
#include "services/fonts/remote_fonts_bootstrap.h"
#include "services/fonts/system_font_families.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent>

namespace {

const QString kNotReady = QStringLiteral("not loaded yet");

// Called only from worker jobs, so the health checks of a long manifest do not hold up the
// interface.
QSet<QString> healthyIds(const QString& documents, const FontManifest& manifest) {
    QSet<QString> out;
    for (const auto& [id, entry] : manifest.installed.entries())
        if (FontHealthChecker::isHealthy(documents, entry))
            out.insert(id);
    return out;
}

// Carries the results of one disk pass to the interface thread together. The system families in it
// are still unfiltered; offeredSystemFamilies narrows them down after the wait.
struct DiskView {
    UserFontsScanResult scan;
    RemoteFontIndex index;
    QSet<QString> healthy;
    QStringList systemFamilies;
};

// The system's families offered beside the fonts of the folder: none of the application's own
// and none that is a font of the folder by its id. Interface thread.
QStringList offeredSystemFamilies(const QStringList& families, const FontManifest& manifest) {
    QStringList out = SystemFontFamilies::withoutApplicationFonts(families);
    out.removeIf([&manifest](const QString& family) { return manifest.installed.contains(family); });
    return out;
}

// Scan, cached index and health, for a worker thread; the first load also removes what
// installations cut short by the end of an earlier run left behind.
std::function<DiskView()> diskViewJobFor(const QString& documents, const UserFontsScanner* scanner,
                                         const RemoteFontIndexService* index,
                                         bool removeLeftovers = false) {
    return [documents, scanner, index, removeLeftovers] {
        // Goes before the scan, so that the scan sees the folder after the clean-up.
        if (removeLeftovers)
            FontInstaller::removeLeftovers(documents);
        DiskView view;
        view.scan = scanner->scanAndUpdateManifest(documents);
        view.index = index->loadEffectiveIndex(documents);
        // Judges the manifest the scan has just returned, so the healthy ids belong to the same
        // manifest that goes into the state.
        view.healthy = healthyIds(documents, view.scan.manifest);
        view.systemFamilies = SystemFontFamilies::list();
        return view;
    };
}

} // namespace

QList<RemoteFontIndexItem> RemoteFontsState::cloudItems() const {
    QList<RemoteFontIndexItem> out;
    // With A, B and C in the index, A installed and C supporting, only B is offered, and B too
    // disappears once its id is found among the local fonts.
    for (const RemoteFontIndexItem& item : index.items)
        if (!manifest.installed.contains(item.id) && !discoveredLocalFontIds.contains(item.id) &&
            !item.supporting)
            out << item;
    return out;
}

RemoteFontsController::RemoteFontsController(Ref& ref) : m_container(&ref.container()) {}

RemoteFontsController::~RemoteFontsController() { *m_alive = false; }

void RemoteFontsController::ensureServices() {
    // m_index stands for the whole set, as the services are created together. A second load() that
    // starts before the first has finished therefore reuses them. They are given plain pointers to
    // the network clients and m_manifests, which the class declares earlier so that they are
    // destroyed later.
    if (m_index)
        return;
    const FontStoreConfig config = FontStoreConfig::current();
    m_cloudConfigured = !config.indexMirrorUrls.isEmpty();
    m_indexClient = std::make_unique<QNetworkAccessManager>();
    m_installClient = std::make_unique<QNetworkAccessManager>();
    m_index = std::make_unique<RemoteFontIndexService>(
        m_indexClient.get(), RemoteFontIndexService::Options{config.indexMirrorUrls, config.indexTimeouts});
    m_scanner = std::make_unique<UserFontsScanner>(&m_manifests);
    m_installer = std::make_unique<FontInstaller>(
        m_installClient.get(), &m_manifests,
        FontInstaller::Options{config.downloadTimeouts, config.archiveLimits},
        [](QString documents, FontVariantFiles files, QString id) {
            return FontRuntimeLoader::ensureLoaded(documents, files, id);
        });
}

// Has no catch of its own: an error in the disk job reaches the awaiting caller, and `loaded`
// stays false, so load() can be called again.
QCoro::Task<void> RemoteFontsController::load() {
    if (state().loaded)
        co_return;
    ensureServices();
    const QString documents = getAppDocumentsDirectory();
    // Before any installation of this run: the sync and downloads start only once loaded.
    auto readJob = diskViewJobFor(documents, m_scanner.get(), m_index.get(), true);
    // m_alive is the only lasting owner of the flag, so the weak pointer expires when the
    // controller's members are destroyed. Unlike `this`, it can be tested after a wait.
    std::weak_ptr<bool> alive = m_alive;
    const DiskView view = co_await QtConcurrent::run(readJob);
    // Two calls can both pass the first test while neither has finished. The first result wins; a
    // later one would replace the whole state and lose, for example, the progress of a running
    // download.
    if (alive.expired() || state().loaded)
        co_return;
    RemoteFontsState next;
    next.loaded = true;
    next.cloudConfigured = m_cloudConfigured;
    next.documentsPath = documents;
    next.index = view.index;
    next.manifest = view.scan.manifest;
    next.discoveredLocalFontIds = view.scan.discoveredFontIds;
    next.healthyFontIds = view.healthy;
    next.systemFontFamilies = offeredSystemFamilies(view.systemFamilies, next.manifest);
    setState(next);
}

QCoro::Task<bool> RemoteFontsController::consentGiven() {
    QPointer<ProviderContainer> container = m_container;
    if (container->read(privacyConsentProvider).state())
        co_return true;
    // Shared by the consent listener and the destroyed handler, since either of them may settle
    // the wait.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> answer = promise->future();
    auto settle = [promise](bool agreed) {
        // The first answer counts. After an agreement the deletion of `waiting` emits destroyed,
        // which calls settle(false) on a promise that is already finished.
        if (promise->future().isFinished())
            return;
        promise->addResult(agreed);
        promise->finish();
    };
    // The subscription's context: gone with the container, which settles the wait as "no".
    auto* waiting = new QObject(container.data());
    QObject::connect(waiting, &QObject::destroyed, [settle] { settle(false); });
    container->listen(privacyConsentProvider, waiting, [settle, waiting](bool, bool agreed) {
        // A "no" does not end the wait, so the user can still accept later.
        if (!agreed)
            return;
        settle(true);
        // Deleted later because this callback is still running with the object as its context.
        waiting->deleteLater();
    });
    co_return co_await answer;
}

QCoro::Task<void> RemoteFontsController::runBootstrap() {
    if (m_bootstrapStarted || !state().loaded)
        co_return;
    // Set before the first wait, so that a second call during the wait for consent returns at
    // once. It is not reset after a refusal or an error. A call made before `loaded` returns
    // earlier and does not use up the one attempt.
    m_bootstrapStarted = true;
    std::weak_ptr<bool> alive = m_alive;
    // Nothing is fetched before the user has accepted the privacy policy.
    auto consent = consentGiven();
    if (!co_await consent || alive.expired())
        co_return;
    try {
        co_await RemoteFontsBackgroundSync::schedule(state().documentsPath);
        if (alive.expired())
            co_return;
        co_await reloadFromDisk();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("starting the remote fonts failed: "), error);
    }
}

QCoro::Task<void> RemoteFontsController::reloadFromDisk() {
    // A request that comes while a reload is running is dropped, not queued.
    if (m_reloading || !state().loaded)
        co_return;
    m_reloading = true;
    std::weak_ptr<bool> alive = m_alive;
    try {
        const QString documents = state().documentsPath;
        auto readJob = diskViewJobFor(documents, m_scanner.get(), m_index.get());
        const DiskView view = co_await QtConcurrent::run(readJob);
        if (alive.expired())
            co_return;
        // Copied after the wait, so that download entries changed during the scan survive; only
        // the five fields read from disk are replaced.
        RemoteFontsState next = state();
        next.index = view.index;
        next.manifest = view.scan.manifest;
        next.discoveredLocalFontIds = view.scan.discoveredFontIds;
        next.healthyFontIds = view.healthy;
        next.systemFontFamilies = offeredSystemFamilies(view.systemFamilies, next.manifest);
        setState(next);
        // System families have no manifest entry and are never in the healthy set. Without adding
        // them, each reload would drop a selected system font.
        QSet<QString> usable = view.healthy;
        for (const QString& family : std::as_const(next.systemFontFamilies))
            usable.insert(family);
        co_await dropSelectionIfUnavailable(usable);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("reloading the font state failed: "), error);
    }
    // Reached after success and after a caught error, so a failed reload does not block the next
    // one. The member may be touched only while the controller exists.
    if (!alive.expired())
        m_reloading = false;
}

QCoro::Task<void> RemoteFontsController::dropSelectionIfUnavailable(QSet<QString> healthy) {
    co_await m_container->read(fontProvider).clearIfUnavailable(healthy);
}

QCoro::Task<RemoteIndexRefreshResult> RemoteFontsController::refreshRemoteIndex() {
    if (!state().loaded)
        co_return RemoteIndexRefreshResult::of(RemoteIndexRefreshResult::Kind::failed, kNotReady);
    std::weak_ptr<bool> alive = m_alive;
    const QString documents = state().documentsPath;
    const RemoteIndexRefreshResult result = co_await m_index->refresh(documents, true);
    if (alive.expired())
        co_return result;
    // The effective index is read again whatever the refresh returned, so the state follows what
    // is on disk; the caller learns of a failure from `result`.
    const RemoteFontIndexService* index = m_index.get();
    auto readJob = [documents, index] { return index->loadEffectiveIndex(documents); };
    const RemoteFontIndex fresh = co_await QtConcurrent::run(readJob);
    if (alive.expired())
        co_return result;
    RemoteFontsState next = state();
    next.index = fresh;
    setState(next);
    // Not awaited: the caller gets the refresh result and the new index without waiting for the
    // sync, which catches and logs its own errors.
    fireAndForget(scheduleSyncAfterRefresh(), QStringLiteral("[FONTS] sync after refresh"));
    co_return result;
}

QCoro::Task<void> RemoteFontsController::scheduleSyncAfterRefresh() {
    std::weak_ptr<bool> alive = m_alive;
    try {
        co_await RemoteFontsBackgroundSync::schedule(state().documentsPath);
        if (!alive.expired())
            co_await reloadFromDisk();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("syncing fonts after a refresh failed: "), error);
    }
}

void RemoteFontsController::setDownloadState(const QString& fontId,
                                             std::optional<FontDownloadState> value) {
    // Changes one font's entry and leaves the other downloads as they are.
    RemoteFontsState next = state();
    if (value)
        next.downloads.insert(fontId, *value);
    else
        next.downloads.remove(fontId);
    setState(next);
}

QCoro::Task<FontInstallResult> RemoteFontsController::downloadAndInstall(RemoteFontIndexItem item) {
    if (!state().loaded)
        co_return FontInstallResult::failed(kNotReady);
    std::weak_ptr<bool> alive = m_alive;
    const QString id = item.id;
    const QString documents = state().documentsPath;
    // Shown as downloading with 0 of 0 bytes before the installer reports anything; this also
    // replaces a failed entry from an earlier try.
    setDownloadState(id, FontDownloadState::downloading(0, 0));
    FontInstaller::Progress progress = [this, alive, id](qint64 received, qint64 total) {
        // The installer holds this callback and may call it after the controller is gone, so
        // `alive` is tested before `this` is used.
        if (!alive.expired())
            setDownloadState(id, FontDownloadState::downloading(received, total));
    };
    auto install = m_installer->installRemoteFont(documents, item, item.preinstall, std::move(progress), true);
    const FontInstallResult result = co_await install;
    if (alive.expired())
        co_return result;
    // Reads the manifest back from disk after failures too, without scanning the folder; the ids
    // of discovered local fonts stay as they were.
    auto readJob = [this, documents] {
        const FontManifest manifest = m_manifests.read(documents);
        return std::pair{manifest, healthyIds(documents, manifest)};
    };
    const auto [manifest, healthy] = co_await QtConcurrent::run(readJob);
    if (alive.expired())
        co_return result;
    // The manifest, the health and the download entry change in one setState, so listeners never
    // see the download ended with the font not yet installed. After a failure the entry stays as
    // failed until another try replaces it.
    RemoteFontsState next = state();
    next.manifest = manifest;
    next.healthyFontIds = healthy;
    if (result.ok)
        next.downloads.remove(id);
    else
        next.downloads.insert(id, FontDownloadState::failed());
    setState(next);
    co_return result;
}

QCoro::Task<bool> RemoteFontsController::deleteRemoteFont(QString fontId) {
    if (!state().loaded)
        co_return false;
    const InstalledFontEntry* entry = state().manifest.installed.find(fontId);
    // A quick refusal based on the snapshot. The job repeats the test under the lock, because the
    // manifest on disk may have changed since.
    if (!entry || entry->isProtected)
        co_return false;
    std::weak_ptr<bool> alive = m_alive;
    const QString documents = state().documentsPath;
    const FontManifestService* manifests = &m_manifests;
    // Under the manifest's lock, on the manifest as it is on disk now.
    auto deleteJob = [documents, fontId, manifests]() -> std::optional<FontManifest> {
        try {
            // The update returns a manifest even when it changed nothing, so this flag tells a
            // deletion from a refusal.
            bool removed = false;
            const FontManifest next = manifests->update(documents, [&](FontManifest current) {
                const InstalledFontEntry* e = current.installed.find(fontId);
                if (!e || e->isProtected)
                    return current;
                const QStringList others = current.ownedFileNames(fontId);
                const QStringList mine = e->recordedFileNames();
                // If the entry records a.ttf and b.ttf and other fonts use both, only the entry is
                // removed; if they use just a.ttf, the deletion goes ahead. An entry without
                // recorded files counts as all shared, since all_of is true for an empty list.
                const bool allShared = std::all_of(mine.begin(), mine.end(), [&](const QString& n) {
                    return others.contains(n);
                });
                if (!allShared) {
                    // A face that stays on disk would come back as a local font at the next
                    // scan: the deletion fails and the entry is kept.
                    const QStringList stuck =
                        RemoteFontsBootstrap::deleteRecordedFiles(documents, current, fontId);
                    if (!stuck.isEmpty())
                        throw StateError(QStringLiteral("cannot delete ") +
                                         stuck.join(QStringLiteral(", ")));
                    // The font's other files on disk (same font id) go too, so that the next
                    // scan does not bring the font back as a local one.
                    QDir dir(FontPaths::userFontsDir(documents));
                    for (const QFileInfo& info :
                         dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
                        const QString name = info.fileName();
                        // A file is removed only if it has a font file name, yields this very id
                        // and is not used by another font. A failure here is only logged and the
                        // entry is still removed, unlike a failure with the recorded files.
                        if (!FontVariantUtils::isFontFileName(name) ||
                            FontVariantUtils::fontIdFromFileName(name) != fontId ||
                            others.contains(name))
                            continue;
                        if (!QFile::remove(info.absoluteFilePath()))
                            appLog().warning(QStringLiteral("deleting the font file failed: ") +
                                             name);
                    }
                }
                removed = true;
                return FontManifestService::removeInstalled(std::move(current), fontId);
            });
            if (!removed)
                return std::nullopt;
            return next;
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("deleting the font failed: ") + fontId + QLatin1Char(' '),
                           error);
            return std::nullopt;
        }
    };
    const std::optional<FontManifest> next = co_await QtConcurrent::run(deleteJob);
    if (!next || alive.expired())
        co_return false;
    // Works on the manifest the update returned, so the health matches what is put into the state
    // below.
    auto healthJob = [documents, manifest = *next] { return healthyIds(documents, manifest); };
    const QSet<QString> healthy = co_await QtConcurrent::run(healthJob);
    if (alive.expired())
        co_return true;
    // Copied after both waits to keep changes made meanwhile. From here on the local name hides
    // the state() method.
    RemoteFontsState state = this->state();
    state.manifest = *next;
    state.healthyFontIds = healthy;
    // Its files are gone: offer the font in the cloud list again at once.
    state.discoveredLocalFontIds.remove(fontId);
    setState(state);
    co_await dropSelectionIfUnavailable(healthy);
    co_return true;
}

QCoro::Task<void> RemoteFontsController::preloadHealthyFonts() {
    if (!state().loaded)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    // The loop waits between fonts and the state can be replaced meanwhile. This copy keeps `id`
    // and `entry` valid, as they refer into it.
    const RemoteFontsState snapshot = state();
    for (const auto& [id, entry] : snapshot.manifest.installed.entries()) {
        if (!snapshot.healthyFontIds.contains(id) || FontRuntimeLoader::isLoaded(id))
            continue;
        // Caught for each font, so that one that cannot be loaded does not stop the rest.
        try {
            co_await FontRuntimeLoader::ensureLoaded(snapshot.documentsPath, entry.files, id);
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("preloading the font failed: ") + id + QLatin1Char(' '),
                           error);
        }
        if (alive.expired())
            co_return;
    }
}
