#include "models/publish/deploy_format.h"

#include <QCoreApplication>
#include <QDateTime>

QString formatDeployBytes(int64_t bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString formatDeployDurationHuman(int64_t ms) {
    if (ms < 1000)
        return QCoreApplication::translate("DeployFormat", "Duration: less than 1 second");
    const int64_t s = ms / 1000;
    if (s < 60)
        return QCoreApplication::translate("DeployFormat", "Duration: %1 sec").arg(s);
    const int64_t m = s / 60, restS = s % 60;
    if (m < 60)
        return restS != 0 ? QCoreApplication::translate("DeployFormat", "Duration: %1 min %2 sec")
                                .arg(m)
                                .arg(restS)
                          : QCoreApplication::translate("DeployFormat", "Duration: %1 min").arg(m);
    const int64_t h = m / 60, restM = m % 60;
    return restM != 0 ? QCoreApplication::translate("DeployFormat", "Duration: %1 hr %2 min")
                            .arg(h)
                            .arg(restM)
                      : QCoreApplication::translate("DeployFormat", "Duration: %1 hr").arg(h);
}

QString formatDeployRelativeTime(int64_t timestampMs, int64_t nowMs) {
    const int64_t d = nowMs - timestampMs;
    if (d < 60000)
        return QCoreApplication::translate("DeployFormat", "Just now");
    // Counts are worked out before the call: lupdate 6.4 loops on a cast inside the arguments.
    if (d < 3600000) {
        const int minutes = int(d / 60000);
        return QCoreApplication::translate("DeployFormat", "%n min ago", nullptr, minutes);
    }
    if (d < 86400000) {
        const int hours = int(d / 3600000);
        return QCoreApplication::translate("DeployFormat", "%n hr ago", nullptr, hours);
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(timestampMs).toLocalTime();
    return QStringLiteral("%1/%2 %3:%4")
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

QString formatDeployUploadProgress(int64_t bytesSent, int64_t totalBytes, int percent) {
    //: %1 bytes sent, %2 bytes in all, %3 the percentage
    return QCoreApplication::translate("DeployFormat", "%1 / %2 (%3%)")
        .arg(formatDeployBytes(bytesSent), formatDeployBytes(totalBytes))
        .arg(percent);
}
