#include "services/app_documents.h"

#include "platform/app_error.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

PlatformBaseFolders platformBaseFolders()
{
    // Qt already answers with "/" separators on every platform, including Windows.
    return {
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
    };
}

static QString ensureFolder(const QString& path, const QString& what)
{
    if (path.isEmpty())
        throw StateError(QStringLiteral("cannot determine the %1").arg(what));
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (!QFileInfo(clean).isDir() && !QDir().mkpath(clean))
        throw StateError(QStringLiteral("cannot create the %1: %2").arg(what, clean));
    return clean;
}

QString getAppDocumentsDirectory()
{
    const QString base = platformBaseFolders().documents;
    return ensureFolder(base.isEmpty() ? QString() : base + QStringLiteral("/TulmNote"),
                        QStringLiteral("application documents folder"));
}

QString getAppSupportDirectory()
{
    return ensureFolder(platformBaseFolders().applicationSupport,
                        QStringLiteral("application support folder"));
}

QString appLogsDirectory(const QString& documentsPath)
{
    return QDir(documentsPath).filePath(QStringLiteral("logs"));
}
