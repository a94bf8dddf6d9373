#pragma once

#include "models/update/latest_release.h"
#include "platform/service_provider.h"

#include <QDate>
#include <QString>

#include <functional>

// What the update flow needs to know of the build and of its surroundings. The base URL is a
// build setting; without one no check runs. Tests replace the provider.
struct UpdateSettings {
    // The package host's origin (a trailing "/" dropped); empty: updates are off.
    QString baseUrl;
    QString runningVersion;
    QString runningBuild;
    // Plain http to 127.0.0.1 / ::1 / localhost for package downloads: development builds, and
    // release builds made for the update rehearsal.
    bool allowLoopbackHttp = false;

    int metaConnectTimeoutMs = 20'000;
    int metaReceiveTimeoutMs = 30'000;
    // The whole manifest request, however the peer paces it.
    int metaTotalTimeoutMs = 50'000;
    int downloadConnectTimeoutMs = 30'000;
    int downloadReceiveTimeoutMs = 1'800'000;
    int downloadTotalTimeoutMs = 1'830'000;
    // Silence in the middle of the package, after its headers came.
    int downloadIdleTimeoutMs = 60'000;
    // A manifest is a few hundred bytes; a peer that sends more is not a package host.
    qint64 maxManifestBytes = 64 * 1024;
    // The cap of a package whose manifest names no size.
    qint64 maxPackageBytes = qint64(2) * 1024 * 1024 * 1024;

    // <documents>/cache/app_update by default; not created here.
    std::function<QString()> updateCacheDir;
    // The local calendar day; QDate::currentDate by default.
    std::function<QDate()> today;
    // distribution.txt beside the executable by default.
    std::function<DistributionVariant()> variant;

    QString cacheDir() const;
    QDate currentDay() const;
    DistributionVariant distributionVariant() const;
    bool isConfigured() const { return !baseUrl.trimmed().isEmpty(); }

    // The build's values (the base URL from the build configuration).
    static UpdateSettings fromBuild();
    // The update host configured for this build, as written in the build configuration.
    static QString buildBaseUrl();
    // Whether this build may fetch updates over plain http from the loopback host.
    static bool buildAllowsLoopbackHttp();
};

// "YYYY-MM-DD", the form the reminder and check-day preferences keep.
QString calendarDayText(const QDate& day);

inline const ServiceProvider<UpdateSettings> updateSettingsProvider{
    [](Ref&) { return std::make_shared<UpdateSettings>(UpdateSettings::fromBuild()); }};
