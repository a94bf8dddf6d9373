#include "models/publish/deploy_format.h"

#include "l10n/app_localizations.h"

#include <QDateTime>

QString formatDeployBytes(int64_t bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString formatDeployDurationHuman(const AppLocalizations* l10n, int64_t ms) {
    const bool zh = isChineseLocalizations(l10n);
    const QString prefix = zh ? QStringLiteral("耗时：") : QStringLiteral("Duration: ");
    if (ms < 1000)
        return zh ? QStringLiteral("耗时：不足 1 秒") : QStringLiteral("Duration: less than 1 second");
    const int64_t s = ms / 1000;
    if (s < 60)
        return prefix + QString::number(s) + (zh ? QStringLiteral(" 秒") : QStringLiteral(" sec"));
    const int64_t m = s / 60, restS = s % 60;
    if (m < 60) {
        if (restS != 0)
            return prefix + QString::number(m) + (zh ? QStringLiteral(" 分 ") : QStringLiteral(" min ")) +
                   QString::number(restS) + (zh ? QStringLiteral(" 秒") : QStringLiteral(" sec"));
        return prefix + QString::number(m) + (zh ? QStringLiteral(" 分钟") : QStringLiteral(" min"));
    }
    const int64_t h = m / 60, restM = m % 60;
    if (restM != 0)
        return prefix + QString::number(h) + (zh ? QStringLiteral(" 小时 ") : QStringLiteral(" hr ")) +
               QString::number(restM) + (zh ? QStringLiteral(" 分") : QStringLiteral(" min"));
    return prefix + QString::number(h) + (zh ? QStringLiteral(" 小时") : QStringLiteral(" hr"));
}

QString formatDeployRelativeTime(const AppLocalizations* l10n, int64_t timestampMs, int64_t nowMs) {
    const bool zh = isChineseLocalizations(l10n);
    const int64_t d = nowMs - timestampMs;
    if (d < 60000)
        return zh ? QStringLiteral("刚刚") : QStringLiteral("Just now");
    if (d < 3600000)
        return QString::number(d / 60000) + (zh ? QStringLiteral(" 分钟前") : QStringLiteral(" min ago"));
    if (d < 86400000)
        return QString::number(d / 3600000) + (zh ? QStringLiteral(" 小时前") : QStringLiteral(" hr ago"));
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(timestampMs).toLocalTime();
    return QStringLiteral("%1/%2 %3:%4")
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}
