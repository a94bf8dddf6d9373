#include "update/rollout_gate.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>

qint64 RolloutGate::clampedPercent(qint64 percent) {
    return std::clamp<qint64>(percent, 1, 100);
}

bool RolloutGate::isRolloutHit(const QString& runningVersion, const LatestRelease& release,
                               const QString& cacheDir) {
    const qint64 percent = clampedPercent(release.manifest.rolloutPercent);
    if (percent == 100)
        return true;
    if (!QDir().mkpath(cacheDir))
        throw StateError(QStringLiteral("cannot create the update cache folder: ") + cacheDir);
    const int number =
        _readOrRefreshLuckNumber(runningVersion, QDir(cacheDir).filePath(QLatin1String(kFileName)));
    return number <= percent;
}

int RolloutGate::_readOrRefreshLuckNumber(const QString& runningVersion, const QString& path) {
    QFile file(path);
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            file.close();
            if (lines.size() >= 2 && lines[0].trimmed() == runningVersion.trimmed()) {
                bool ok = false;
                const int number = lines[1].trimmed().toInt(&ok);
                if (ok && number >= 1 && number <= 100)
                    return number;
            }
        } else {
            appLog().error(QStringLiteral("reading luck_number.txt failed: ") + file.errorString());
            if (!QFile::remove(path))
                appLog().error(QStringLiteral("deleting luck_number.txt failed: ") + path);
        }
    }
    const int number = int(QRandomGenerator::system()->bounded(1, 101));
    QSaveFile out(path);
    const QByteArray content = (runningVersion + QLatin1Char('\n') + QString::number(number)).toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit())
        throw StateError(QStringLiteral("cannot write luck_number.txt: ") + out.errorString());
    return number;
}
