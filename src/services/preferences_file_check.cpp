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
        logger.warning(
            QStringLiteral(
                "the preferences file is not a regular file, settings cannot be read or saved: ") +
            path);
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logger.warning(
            QStringLiteral(
                "the preferences file cannot be read, it is replaced when settings are saved: ") +
            path + QStringLiteral(" (") + file.errorString() + u')');
        return true;
    }
    file.close();
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() == QSettings::FormatError) {
        logger.warning(
            QStringLiteral(
                "the preferences file is malformed, it is replaced when settings are saved: ") +
            path);
        return true;
    }
    return false;
}
