#pragma once

#include <QFileDevice>
#include <QString>

class QSaveFile;

// What the process creates is the user's alone: the documents folder holds private notes, and
// the application-data folder their traces. The file-creation mask is set once, first thing at
// start-up, to 077, so every new folder is 0700 and every new file 0600 whoever writes it: our
// code, Qt, SQLite and its journals, libzip, the image library, the web engine's profile and the
// typesetter the core starts all take their mode from it, and the core shares the process.
// Existing files and folders keep their modes.
//
// Two things do not go through the mask: a copy made with QFile::copy takes the source's mode,
// so copies into the application's folders go through copyPrivately(); and a file the user saves
// elsewhere through a dialog (a PDF, an export, a screenshot, a log) is theirs to share, so a new
// one gets the mode the user's own mask gives (usually 0644).
class PrivateFileMode {
public:
    // Sets the mask and remembers the user's. Call before anything creates a file or a thread.
    static void applyToProcess();

    // What the user's own mask gives a new file (0644 with the usual 022).
    static QFileDevice::Permissions usualFilePermissions();
    // Gives `path` that mode.
    static bool giveUsualMode(const QString& path);
    // Commits a file the user chose through a save dialog. A file that did not exist before gets
    // the usual mode; a replaced one keeps its own (QSaveFile carries it over).
    static bool commitUserFile(QSaveFile& file);

    // QFile::copy into the application's folders, the copy readable by the user alone. On
    // failure nothing is left at `target` and `error` (when given) says why.
    static bool copyPrivately(const QString& source, const QString& target,
                              QString* error = nullptr);
};
