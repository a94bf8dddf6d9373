#include "update/update_settings.h"

#include "platform/app_version.h"
#include "services/app_documents.h"
#include "services/fonts/font_paths.h"

QString UpdateSettings::cacheDir() const {
    if (updateCacheDir)
        return updateCacheDir();
    return FontPaths::appUpdateCacheDir(getAppDocumentsDirectory());
}

QDate UpdateSettings::currentDay() const {
    return today ? today() : QDate::currentDate();
}

DistributionVariant UpdateSettings::distributionVariant() const {
    return variant ? variant() : readDistributionVariant();
}

UpdateSettings UpdateSettings::fromBuild() {
    UpdateSettings settings;
    QString base = buildBaseUrl().trimmed();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    settings.baseUrl = base;
    settings.runningVersion = app_version::version();
    settings.runningBuild = app_version::buildNumber();
    settings.allowLoopbackHttp = buildAllowsLoopbackHttp();
    return settings;
}

QString calendarDayText(const QDate& day) {
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}
