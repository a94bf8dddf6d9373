#include "services/fonts/remote_fonts_bootstrap.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "services/fonts/font_paths.h"

#include <QCoroFuture>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QFuture>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <mutex>
#include <optional>

RemoteFontsBootstrap::RemoteFontsBootstrap(QNetworkAccessManager* client,
                                           const FontStoreConfig& config)
    : m_index(client, {config.indexMirrorUrls, config.indexTimeouts}), m_scanner(&m_manifests),
      m_installer(client, &m_manifests, {config.downloadTimeouts, config.archiveLimits}),
      m_preinstall(config.preinstall) {}

QCoro::Task<void> RemoteFontsBootstrap::run(QString documents) {
    try {
        co_await m_index.refresh(documents);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("font sync: refreshing the index failed "), error);
    }
    if (stopped())
        co_return;
    // The scanner never throws: it logs and keeps the manifest as read.
    auto scan = m_scanner.scanAsync(documents);
    const UserFontsScanResult scanned = co_await scan;
    const FontManifest manifest = scanned.manifest;
    QList<RemoteFontIndexItem> items;
    try {
        items = m_index.loadEffectiveIndex(documents).items;
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("font sync: reading the index failed "), error);
    }
    if (stopped())
        co_return;
    try {
        co_await ensurePreinstallFonts(documents, items, manifest);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("font sync: preinstalling failed "), error);
    }
    if (stopped())
        co_return;
    try {
        co_await autoUpdateInstalledRemoteFonts(documents, items);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("font sync: updating failed "), error);
    }
    // A stopped run's index may be cut short; pruning by it could remove fonts.
    if (stopped())
        co_return;
    try {
        auto pruneJob = [this, documents, items] { pruneRemoteFontsMissingFromIndex(documents, items); };
        co_await QtConcurrent::run(pruneJob);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("font sync: cleaning up failed "), error);
    }
}

qint64 RemoteFontsBootstrap::bytesOfPreinstalledFonts(const QString& documents,
                                                      const FontManifest& manifest,
                                                      const QString& exceptId) {
    const QString folder = FontPaths::userFontsDir(documents);
    qint64 total = 0;
    QSet<QString> counted;
    for (const auto& [id, entry] : manifest.installed.entries()) {
        if (!entry.isProtected || entry.source != FontInstallSource::remote || id == exceptId)
            continue;
        for (const QString& name : entry.recordedFileNames())
            if (!name.isEmpty() && !counted.contains(name)) {
                counted.insert(name);
                const QFileInfo file(folder + QLatin1Char('/') + name);
                if (file.isFile())
                    total += file.size();
            }
    }
    return total;
}

QCoro::Task<void> RemoteFontsBootstrap::ensurePreinstallFonts(QString documents,
                                                              QList<RemoteFontIndexItem> items,
                                                              FontManifest manifest) {
    int installs = 0;
    for (const RemoteFontIndexItem& item : items) {
        if (stopped())
            co_return;
        if (!item.preinstall)
            continue;
        const InstalledFontEntry* entry = manifest.installed.find(item.id);
        bool install = true;
        if (entry && FontHealthChecker::isHealthy(documents, *entry)) {
            if (!entry->isProtected) {
                try {
                    const QString id = item.id;
                    FontManifestService::Change protect = [id](FontManifest m) {
                        if (const InstalledFontEntry* e = m.installed.find(id)) {
                            InstalledFontEntry changed = *e;
                            changed.isProtected = true;
                            m.installed.set(id, changed);
                        }
                        return m;
                    };
                    auto update = m_manifests.updateAsync(documents, std::move(protect));
                    manifest = co_await update;
                    entry = manifest.installed.find(item.id);
                } catch (const std::exception& error) {
                    appLog().error(
                        QStringLiteral("fixing the preinstalled font's protected mark failed: ") +
                            item.id + QLatin1Char(' '),
                        error);
                }
            }
            install = entry && entry->source == FontInstallSource::remote && entry->version &&
                      item.version && entry->version != item.version;
        }
        if (install) {
            // Nothing the user did not ask for fills the disk: a count, a total and room left.
            const qint64 cap = FontInstaller::archiveCap(item);
            if (installs >= m_preinstall.maxFonts) {
                appLog().warning(QStringLiteral("font sync: at most %1 fonts are preinstalled in one "
                                             "run; %2 and the rest wait")
                                  .arg(m_preinstall.maxFonts)
                                  .arg(item.id));
                co_return;
            }
            // An update's old files go when its new ones are in.
            const qint64 room =
                m_preinstall.maxTotalBytes - bytesOfPreinstalledFonts(documents, manifest, item.id);
            if (cap > room) {
                appLog().warning(QStringLiteral("font sync: preinstalling %1 (%2 bytes) would pass "
                                             "%3 bytes of preinstalled fonts; skipped")
                                  .arg(item.id)
                                  .arg(cap)
                                  .arg(m_preinstall.maxTotalBytes));
                continue;
            }
            const qint64 free = m_preinstall.freeBytes
                                    ? m_preinstall.freeBytes(documents)
                                    : QStorageInfo(documents).bytesAvailable();
            if (free >= 0 && free < cap * 4 + m_preinstall.freeSpaceMargin) {
                appLog().warning(QStringLiteral("font sync: %1 bytes free, %2 needed to preinstall "
                                             "%3 and keep %4 bytes free; preinstalling stops")
                                  .arg(free)
                                  .arg(cap * 4 + m_preinstall.freeSpaceMargin)
                                  .arg(item.id)
                                  .arg(m_preinstall.freeSpaceMargin));
                co_return;
            }
            ++installs;
            // What it unpacks to is held to the room left.
            auto install = m_installer.installRemoteFont(documents, item, true, {}, false, room);
            const FontInstallResult result = co_await install;
            if (!result.ok)
                appLog().warning(QStringLiteral("font sync: preinstalling %1 failed: %2")
                                     .arg(item.id, result.message));
            auto reread = m_manifests.readAsync(documents);
            manifest = co_await reread;
        }
    }
}

QCoro::Task<void> RemoteFontsBootstrap::autoUpdateInstalledRemoteFonts(
    QString documents, QList<RemoteFontIndexItem> items) {
    auto read = m_manifests.readAsync(documents);
    const FontManifest manifest = co_await read;
    for (const auto& [id, entry] : manifest.installed.entries()) {
        if (stopped())
            co_return;
        if (entry.source != FontInstallSource::remote)
            continue;
        const RemoteFontIndexItem* item = nullptr;
        for (const RemoteFontIndexItem& candidate : items)
            if (candidate.id == id) {
                item = &candidate;
                break;
            }
        if (!item || !entry.version || !item->version || entry.version == item->version)
            continue;
        auto install = m_installer.installRemoteFont(documents, *item, entry.isProtected, {}, false);
        co_await install;
    }
}

QStringList RemoteFontsBootstrap::deleteRecordedFiles(const QString& documents,
                                                      const FontManifest& manifest,
                                                      const QString& fontId) {
    QStringList failed;
    const InstalledFontEntry* entry = manifest.installed.find(fontId);
    if (!entry)
        return failed;
    const QStringList others = manifest.ownedFileNames(fontId);
    const QString folder = FontPaths::userFontsDir(documents);
    for (const QString& name : entry->recordedFileNames()) {
        // Names come from the manifest: only bare names inside the folder are touched.
        if (others.contains(name) || name.isEmpty() || name.contains(QLatin1Char('/')) ||
            name.contains(QLatin1Char('\\')) || name == QLatin1String("..") ||
            name == QLatin1String(".") || name == QLatin1String("manifest.json"))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile() && !QFile::remove(path))
            failed << name;
    }
    return failed;
}

void RemoteFontsBootstrap::pruneRemoteFontsMissingFromIndex(
    const QString& documents, const QList<RemoteFontIndexItem>& items) {
    // An unreachable or empty index never removes fonts.
    if (items.isEmpty())
        return;
    QSet<QString> ids;
    for (const RemoteFontIndexItem& item : items)
        ids.insert(item.id);
    m_manifests.update(documents, [&](FontManifest manifest) {
        for (const QString& id : manifest.installed.keys()) {
            const InstalledFontEntry* entry = manifest.installed.find(id);
            if (entry->source != FontInstallSource::remote || ids.contains(id))
                continue;
            const QStringList failed = deleteRecordedFiles(documents, manifest, id);
            if (!failed.isEmpty()) {
                appLog().error(QStringLiteral("removing the withdrawn font failed: ") + id +
                               QStringLiteral(" ") + failed.join(QStringLiteral(", ")));
                continue;
            }
            manifest.installed.remove(id);
            appLog().info(QStringLiteral("removed a remote font no longer in the index: ") + id);
        }
        return manifest;
    });
}

// ---- background sync

namespace {

std::optional<QFuture<void>>& inFlight() {
    static std::optional<QFuture<void>> instance;
    return instance;
}

// How the interface thread reaches a worker's run: its stop flag, and its network client while
// the thread has one.
struct WorkerControl {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    QNetworkAccessManager* client = nullptr;
};

struct Worker {
    QPointer<QThread> thread;
    std::shared_ptr<WorkerControl> control;
};

// The worker of the run in flight (interface thread only).
Worker& currentWorker() {
    static Worker worker;
    return worker;
}

// Runs in the worker's thread: ends every request of `client`, now and from then on.
void abortRequests(QNetworkAccessManager* client) {
    const auto abortAll = [client] {
        for (QNetworkReply* reply : client->findChildren<QNetworkReply*>())
            if (reply->isRunning())
                reply->abort();
    };
    abortAll();
    // A step already under way (another mirror, the next font) may still send one.
    auto* timer = new QTimer(client);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, client, abortAll);
    timer->start();
}

// One sync in a new thread with an event loop, a network client and services of its own.
QFuture<void> runInWorker(const QString& documents) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    const FontStoreConfig config = FontStoreConfig::current();
    auto control = std::make_shared<WorkerControl>();
    QThread* thread = QThread::create([documents, config, promise, control] {
        QEventLoop loop;
        QNetworkAccessManager client;
        {
            std::lock_guard lock(control->mutex);
            control->client = &client;
        }
        bool finished = false;
        std::exception_ptr error;
        auto body = [&]() -> QCoro::Task<void> {
            try {
                RemoteFontsBootstrap bootstrap(&client, config);
                bootstrap.setStopFlag(&control->stop);
                co_await bootstrap.run(documents);
            } catch (...) {
                error = std::current_exception();
            }
            finished = true;
            loop.quit();
        };
        if (!control->stop.load()) {
            auto running = body();
            if (!finished)
                loop.exec();
        }
        {
            std::lock_guard lock(control->mutex);
            control->client = nullptr;
        }
        if (error)
            promise->setException(QUnhandledException(error));
        promise->finish();
    });
    thread->setObjectName(QStringLiteral("font-sync"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    currentWorker() = {thread, control};
    thread->start();
    return future;
}

QCoro::Task<void> runSync(QString documents) {
    try {
        QFuture<void> worker = runInWorker(documents);
        co_await worker;
        worker.waitForFinished(); // rethrows the worker's failure
        co_return;
    } catch (const std::exception& error) {
        appLog().error(
            QStringLiteral("background font sync failed, running on the current thread: "), error);
    }
    try {
        QNetworkAccessManager client;
        RemoteFontsBootstrap bootstrap(&client, FontStoreConfig::current());
        co_await bootstrap.run(documents);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("font sync failed: "), error);
    }
}

} // namespace

bool RemoteFontsBackgroundSync::isRunning() { return inFlight().has_value(); }

void RemoteFontsBackgroundSync::stop() {
    Worker& worker = currentWorker();
    if (!worker.control || worker.control->stop.exchange(true))
        return;
    std::lock_guard lock(worker.control->mutex);
    if (QNetworkAccessManager* client = worker.control->client)
        QMetaObject::invokeMethod(client, [client] { abortRequests(client); },
                                  Qt::QueuedConnection);
}

bool RemoteFontsBackgroundSync::stopAndWait(std::chrono::milliseconds wait) {
    stop();
    Worker& worker = currentWorker();
    // The thread deletes itself later, through this thread's event loop.
    if (!worker.thread || worker.thread->wait(QDeadlineTimer(wait)))
        return true;
    appLog().error(QStringLiteral("[FONTS] the background sync did not end in time for quitting"));
    return false;
}

QCoro::Task<void> RemoteFontsBackgroundSync::schedule(QString documents) {
    if (!inFlight()) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        inFlight() = promise->future();
        auto drive = [](QString path, std::shared_ptr<QPromise<void>> done) -> QCoro::Task<void> {
            co_await runSync(path);
            inFlight().reset();
            done->finish();
        };
        fireAndForget(drive(documents, promise), QStringLiteral("[FONTS] background sync"));
    }
    QFuture<void> running = *inFlight();
    co_await running;
}
