/*
 * Picks the start folder for file dialogs from a stored preference with two fallbacks, and updates
 * that preference after a save.
 */
#include "utils/save_folder.h"

#include "platform/preference_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString SaveFolder::initial() {
    const QSettings settings;
    const QString last = readPreference(settings, kPreferenceKey).toString();
    // isDir() also rejects a stored path that now names a file.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString SaveFolder::suggestedPath(const QString& suggestedName) {
    // Expects a bare file name: QDir returns an absolute one unchanged, without the folder.
    return QDir(initial()).filePath(suggestedName);
}

void SaveFolder::rememberSavedFile(const QString& savedPath) {
    const QString folder = QFileInfo(savedPath).absolutePath();
    // An empty path names no folder, so the stored one stays.
    if (savedPath.isEmpty() || folder.isEmpty())
        return;
    writePreferenceLater(kPreferenceKey, folder,
                         QStringLiteral("[SaveFolder] could not store the last save folder"));
}
