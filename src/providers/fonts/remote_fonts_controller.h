#pragma once

#include "models/fonts/font_records.h"
#include "platform/state_container.h"
#include "services/fonts/font_installer.h"
#include "services/fonts/font_manifest_service.h"
#include "services/fonts/remote_font_index_service.h"
#include "services/fonts/user_fonts_scanner.h"

#include <QCoroTask>
#include <QHash>
#include <QNetworkAccessManager>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// A font being downloaded (byte counts as the client reports them; total not positive when
// the server gives no size), or whose last download failed. No entry: idle.
struct FontDownloadState {
    enum class Kind { downloading, failed };
    Kind kind = Kind::downloading;
    qint64 received = 0;
    qint64 total = 0;

    static FontDownloadState downloading(qint64 received, qint64 total) {
        return {Kind::downloading, received, total};
    }
    static FontDownloadState failed() { return {Kind::failed, 0, 0}; }
    bool operator==(const FontDownloadState&) const = default;
};

// What the font settings show of the font store.
struct RemoteFontsState {
    bool loaded = false;
    // The store has index mirrors to ask; without them nothing can be refreshed or downloaded.
    bool cloudConfigured = false;
    QString documentsPath;
    RemoteFontIndex index;
    FontManifest manifest;
    QSet<QString> discoveredLocalFontIds;
    QSet<QString> healthyFontIds;
    // Families installed on the system, offered as they are; none of them a font of the folder.
    QStringList systemFontFamilies;
    QHash<QString, FontDownloadState> downloads;

    bool operator==(const RemoteFontsState&) const = default;
    // Index fonts on offer: not installed, not found locally, not supporting.
    QList<RemoteFontIndexItem> cloudItems() const;
};

// The font store's state holder: the effective index, the manifest, which fonts are usable,
// and the user's actions (refresh, download with progress, delete, preload). The start-up sync
// runs in the background worker; its results arrive through reloadFromDisk.
class RemoteFontsController final : public StateNotifier<RemoteFontsState> {
public:
    explicit RemoteFontsController(Ref& ref);
    ~RemoteFontsController() override;

    // The first state: scan the user font folder and read the cached index. No network.
    QCoro::Task<void> load();
    // Once per controller, and only when loaded: once the privacy policy is accepted (at once
    // when it is), the background sync, then a reload.
    QCoro::Task<void> runBootstrap();
    QCoro::Task<void> reloadFromDisk();
    QCoro::Task<RemoteIndexRefreshResult> refreshRemoteIndex();
    QCoro::Task<FontInstallResult> downloadAndInstall(RemoteFontIndexItem item);
    QCoro::Task<bool> deleteRemoteFont(QString fontId);
    QCoro::Task<void> preloadHealthyFonts();

private:
    // True once the privacy policy is accepted; false when the container goes first.
    QCoro::Task<bool> consentGiven();
    void ensureServices();
    void setDownloadState(const QString& fontId, std::optional<FontDownloadState> value);
    QCoro::Task<void> scheduleSyncAfterRefresh();
    QCoro::Task<void> dropSelectionIfUnavailable(QSet<QString> healthy);

    ProviderContainer* m_container;
    std::unique_ptr<QNetworkAccessManager> m_indexClient;
    std::unique_ptr<QNetworkAccessManager> m_installClient;
    FontManifestService m_manifests;
    std::unique_ptr<RemoteFontIndexService> m_index;
    std::unique_ptr<UserFontsScanner> m_scanner;
    std::unique_ptr<FontInstaller> m_installer;
    bool m_cloudConfigured = false;
    bool m_reloading = false;
    bool m_bootstrapStarted = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

inline const NotifierProvider<RemoteFontsController> remoteFontsControllerProvider;
