#include "services/publish/theme_upload.h"

#include "platform/app_error.h"
#include "platform/private_file_mode.h"
#include "services/publish/theme_expression.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

QCoro::Task<QString> ThemeUpload::saveThemeZip(QString sourcePath, QString documents) {
    // The platform's own idea of the last path element, never a split at one separator.
    const QString name = QFileInfo(sourcePath).fileName();
    if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        throw ArgumentError(QStringLiteral("not a zip file: ") + name);
    const QString folder = ThemePaths::uploadThemesDir(documents);
    const QString target = folder + QLatin1Char('/') + name;
    auto copy = [sourcePath, folder, target]() -> QString {
        if (!QDir().mkpath(folder))
            return QStringLiteral("cannot create ") + folder;
        if (QFileInfo(sourcePath).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
            return {};
        const QString staging = target + QStringLiteral(".part");
        QFile::remove(staging);
        if (!PrivateFileMode::copyPrivately(sourcePath, staging))
            return QStringLiteral("cannot copy ") + sourcePath;
        QFile::remove(target);
        if (!QFile::rename(staging, target)) {
            QFile::remove(staging);
            return QStringLiteral("cannot write ") + target;
        }
        return {};
    };
    const QString failure = co_await QtConcurrent::run(copy);
    if (!failure.isEmpty())
        throw StateError(failure);
    co_return name;
}
