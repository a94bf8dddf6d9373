#pragma once

#include "models/fonts/font_records.h"
#include "services/fonts/font_installer.h"
#include "services/fonts/font_manifest_service.h"
#include "services/fonts/font_store_config.h"
#include "services/fonts/remote_font_index_service.h"
#include "services/fonts/user_fonts_scanner.h"

#include <QCoroTask>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

class QNetworkAccessManager;

// The start-up sync: refresh the index, scan, install the fonts the index preinstalls,
// update installed fonts whose version changed, and remove downloaded fonts the index no
// longer lists. Each step's failure is logged and the next step runs.
class RemoteFontsBootstrap {
public:
    // Uses `client` (of the calling thread) for every request.
    RemoteFontsBootstrap(QNetworkAccessManager* client, const FontStoreConfig& config);

    QCoro::Task<void> run(QString documents);
    // Once set, the run starts no further step or font (a request already going is the
    // caller's to abort).
    void setStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

    // Deletes the files `fontId` records, except files another entry records. Returns the
    // names that could not be deleted.
    static QStringList deleteRecordedFiles(const QString& documents, const FontManifest& manifest,
                                           const QString& fontId);

    // The bytes the files of the preinstalled fonts (but `exceptId`) take in the user font folder.
    static qint64 bytesOfPreinstalledFonts(const QString& documents, const FontManifest& manifest,
                                           const QString& exceptId = {});

private:
    QCoro::Task<void> ensurePreinstallFonts(QString documents, QList<RemoteFontIndexItem> items,
                                            FontManifest manifest);
    QCoro::Task<void> autoUpdateInstalledRemoteFonts(QString documents,
                                                     QList<RemoteFontIndexItem> items);
    void pruneRemoteFontsMissingFromIndex(const QString& documents,
                                          const QList<RemoteFontIndexItem>& items);
    bool stopped() const { return m_stop && m_stop->load(); }

    FontManifestService m_manifests;
    RemoteFontIndexService m_index;
    UserFontsScanner m_scanner;
    FontInstaller m_installer;
    FontPreinstallLimits m_preinstall;
    const std::atomic<bool>* m_stop = nullptr;
};

// Runs the sync in a worker thread with its own network client, one run at a time per
// process; a call while a run is going joins it. When the worker fails the sync runs on the
// calling thread instead.
class RemoteFontsBackgroundSync {
public:
    static QCoro::Task<void> schedule(QString documents);
    static bool isRunning();
    // For quitting: aborts the worker's requests and lets it start nothing more; returns at
    // once. Interface thread only.
    static void stop();
    // Stops the worker and waits for its thread at most `wait`; true when none is left running.
    static bool stopAndWait(std::chrono::milliseconds wait);
};
