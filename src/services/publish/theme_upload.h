#pragma once

#include <QCoroTask>
#include <QString>

// Keeps a theme zip the user picked: a copy in <documents>/user/upload_themes under the file's
// own name (a file of that name is replaced), which the form then names as a local zip theme.
struct ThemeUpload {
    // The copied file's name. Throws ArgumentError for a file whose name does not end in ".zip"
    // (any case) and StateError when the copy fails. Runs the copy off the interface thread.
    static QCoro::Task<QString> saveThemeZip(QString sourcePath, QString documents);
};
