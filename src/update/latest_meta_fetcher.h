#pragma once

#include "models/update/app_update_session_state.h"
#include "models/update/latest_release.h"
#include "update/update_settings.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

// Fetches and reads "<base>/app-pkgs/linux/latest.json". A cold-start check on a day that
// already had a successful one reuses the release fetched earlier in this run.
class LatestMetaFetcher {
public:
    static constexpr const char* kLastCheckDayKey = "app_update_last_successful_meta_check_day";

    explicit LatestMetaFetcher(UpdateSettings settings);
    ~LatestMetaFetcher();

    static QString manifestUrl(const QString& baseUrl);

    // Nothing on any failure (logged); never throws.
    QCoro::Task<std::optional<LatestRelease>> fetch(QString baseUrl,
                                                    std::optional<LatestRelease> lastFetched,
                                                    AppUpdateTrigger trigger);

private:
    UpdateSettings m_settings;
    // Shared with running fetches, which may outlive the fetcher.
    std::shared_ptr<QNetworkAccessManager> m_client;
};
