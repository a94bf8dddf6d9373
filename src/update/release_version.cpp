#include "update/release_version.h"

#include <QStringList>

#include <limits>

namespace {

qint64 leadingNumber(const QString& part) {
    qint64 value = 0;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // Absurdly long parts saturate instead of wrapping.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::numeric_limits<qint64>::max();
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

std::array<qint64, 3> semverTriplet(const QString& version) {
    const QString core = version.trimmed().section(QLatin1Char('+'), 0, 0);
    const QStringList parts = core.split(QLatin1Char('.'));
    std::array<qint64, 3> triplet{0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        triplet[i] = leadingNumber(parts[i]);
    return triplet;
}

bool isRemoteBuildNewer(const QString& runningBuild, const QString& runningVersion,
                        qint64 remoteBuild, const QString& remoteVersion) {
    const auto running = semverTriplet(runningVersion);
    const auto remote = semverTriplet(remoteVersion);
    if (running != remote)
        return running < remote;
    bool ok = false;
    const qint64 build = runningBuild.trimmed().toLongLong(&ok);
    return remoteBuild > (ok ? build : 0);
}
