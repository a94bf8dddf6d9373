#pragma once

#include "bridge/exchange.h"
#include "platform/service_provider.h"

#include <QCoroTask>
#include <QString>

class QIODevice;
class QSaveFile;

// Notes import and export through the core. The core writes and reads the archives; this side
// only hands over the options and copies a finished archive to where the user wants it.
class NotesExchangeService {
public:
    explicit NotesExchangeService(Ref& ref);
    virtual ~NotesExchangeService() = default;

    // Has the core write an archive of the notes `options` select below the documents folder;
    // answers its path. A CoreCallError when the core fails, a StateError "Export zip not
    // found: <path>" when the answered file does not exist.
    virtual QCoro::Task<QString> exportNotes(ExportNotesOptions options);
    // Copies a written archive to `destination`, replacing a file there only once the copy is
    // whole. Runs off the interface thread; throws a GenericError naming what failed.
    virtual QCoro::Task<void> saveArchiveAs(QString archivePath, QString destination);
    // Imports a zip, a folder of Markdown files or one Markdown file; answers the counts.
    virtual QCoro::Task<ImportNotesResult> importNotes(QString sourcePath,
                                                       ImportNotesOptions options);

    // The archive's own file name, offered in the save dialog; "notes_export.zip" when the
    // path names no file.
    static QString suggestedArchiveName(const QString& archivePath);
    // Streams `in` into `out` (not open yet) and commits it; on any failure nothing is left
    // where `out` points. A write that takes less than it was given means the disk is full and
    // answers "Not enough space". Answers what failed, in the interface's language, or the
    // empty text.
    static QString saveStream(QIODevice& in, QSaveFile& out);

private:
    Ref& m_ref;
};

inline const ServiceProvider<NotesExchangeService> notesExchangeServiceProvider;
