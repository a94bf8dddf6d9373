#include "services/preferences_file_check.h"

#include "platform/logger.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

bool warnIfPreferencesFileUnusable(Logger& logger) {
    return warnIfPreferencesFileUnusable(logger, QSettings().fileName());
}

bool warnIfPreferencesFileUnusable(Logger& logger, const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    if (!info.isFile()) {
        logger.warning(QStringLiteral("偏好设置文件不是普通文件，设置无法读取和保存: ") + path);
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logger.warning(QStringLiteral("偏好设置文件无法读取，保存设置时将被替换: ") + path +
                       QStringLiteral(" (") + file.errorString() + u')');
        return true;
    }
    file.close();
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() == QSettings::FormatError) {
        logger.warning(QStringLiteral("偏好设置文件格式错误，保存设置时将被替换: ") + path);
        return true;
    }
    return false;
}
