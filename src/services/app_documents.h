#pragma once

#include <QString>

// Where the application keeps its files. Every path is absolute and "/"-separated on every
// platform; callers append their own sub-paths with "/".

// The per-user base folders of the platform, before the application adds its own names.
struct PlatformBaseFolders {
    QString documents;          // the user's documents folder
    QString applicationSupport; // the per-user application data folder
};

// The one place that knows how the platform names its folders. Empty texts mean the platform
// has no such folder.
PlatformBaseFolders platformBaseFolders();

// <documents>/TulmNote, created with its parents when missing. Resolved again on every call,
// so a folder removed while the application runs comes back. Throws when the folder can be
// neither found nor created.
QString getAppDocumentsDirectory();

// The per-user application-support folder, created with its parents when missing. Throws when
// it can be neither found nor created.
QString getAppSupportDirectory();

// <documents>/logs; not created.
QString appLogsDirectory(const QString& documentsPath);
