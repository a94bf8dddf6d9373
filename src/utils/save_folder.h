#pragma once

#include <QString>

// Where file dialogs start: the folder the user last saved into (with any save dialog of the
// application), else the documents folder, else the home folder (never the folder the
// application happened to be started from). Kept in the preferences, so
// it outlasts a restart.
class SaveFolder {
public:
    static inline const QString kPreferenceKey = QStringLiteral("last_save_folder_v1");

    // The folder to start in; an earlier folder that no longer exists is skipped.
    static QString initial();
    // `suggestedName` in the initial folder.
    static QString suggestedPath(const QString& suggestedName);
    // Remembers the folder of a file the user just saved.
    static void rememberSavedFile(const QString& savedPath);
};
