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
        throw StateError(QStringLiteral("无法确定%1").arg(what));
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (!QFileInfo(clean).isDir() && !QDir().mkpath(clean))
        throw StateError(QStringLiteral("无法创建%1: %2").arg(what, clean));
    return clean;
}

QString getAppDocumentsDirectory()
{
    const QString base = platformBaseFolders().documents;
    return ensureFolder(base.isEmpty() ? QString() : base + QStringLiteral("/TulmNote"),
                        QStringLiteral("应用文档目录"));
}

QString getAppSupportDirectory()
{
    return ensureFolder(platformBaseFolders().applicationSupport, QStringLiteral("应用支持目录"));
}

QString appLogsDirectory(const QString& documentsPath)
{
    return QDir(documentsPath).filePath(QStringLiteral("logs"));
}
