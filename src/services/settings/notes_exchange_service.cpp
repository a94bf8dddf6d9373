/*
 * Runs the import and export of notes through the core and copies finished archives to the user's
 * chosen place. The core's calls get the documents folder and the options, and their errors pass
 * through to the caller. saveArchiveAs() copies on a worker thread by way of copyReplacing() and
 * saveStream(), which report failure as text; only back in the coroutine does that text become an
 * exception.
 */
#include "services/settings/notes_exchange_service.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/app_error.h"
#include "platform/private_file_mode.h"
#include "services/app_documents.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

namespace {

QString cannotWrite(const QString& destination, const QString& reason) {
    // The two-argument arg() fills both markers in one pass, so a "%2" inside the file name is not
    // taken for a marker.
    return QCoreApplication::translate("NotesExchangeService", "Cannot write %1: %2")
        .arg(QDir::toNativeSeparators(destination), reason);
}

// A write that stops short without an error is the disk filling up, as is one that fails for
// want of room (also when the last buffered bytes go out at the commit).
QString writeFailure(const QSaveFile& out, bool shortWrite) {
    if (shortWrite || out.error() == QFileDevice::ResourceError)
        return QCoreApplication::translate("NotesExchangeService", "Not enough space");
    return cannotWrite(out.fileName(), out.errorString());
}

// Streams the file: an archive can be far larger than what should sit in memory.
QString copyReplacing(const QString& source, const QString& destination) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QCoreApplication::translate("NotesExchangeService", "Cannot read %1: %2")
            .arg(QDir::toNativeSeparators(source), in.errorString());
    QSaveFile out(destination);
    return NotesExchangeService::saveStream(in, out);
}

} // namespace

QString NotesExchangeService::saveStream(QIODevice& in, QSaveFile& out) {
    if (!out.open(QIODevice::WriteOnly))
        return cannotWrite(out.fileName(), out.errorString());
    QByteArray chunk;
    // Reads up to 1 MiB at a time. An empty chunk means either the end or a read error, which the
    // atEnd() check after the loop tells apart.
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        const qint64 written = out.write(chunk);
        if (written == chunk.size())
            continue;
        // write() answers -1 on an error and a smaller count when it stops short: 4096 of 1048576
        // bytes is a short write. The text is made before cancelWriting(), which puts its own
        // error in place of the real one.
        const QString failure = writeFailure(out, written >= 0);
        out.cancelWriting();
        return failure;
    }
    if (!in.atEnd()) {
        const QString failure =
            QCoreApplication::translate("NotesExchangeService", "Cannot read the archive: %1")
                .arg(in.errorString());
        out.cancelWriting();
        return failure;
    }
    // QSaveFile has written to a temporary file so far; the destination changes only with the
    // commit.
    if (!PrivateFileMode::commitUserFile(out))
        return writeFailure(out, false);
    return {};
}

NotesExchangeService::NotesExchangeService(Ref& ref) : m_ref(ref) {}

QCoro::Task<QString> NotesExchangeService::exportNotes(ExportNotesOptions options) {
    const QString documents = getAppDocumentsDirectory();
    CoreLibApi& api = m_ref.read(coreLibApiProvider);
    const QString path = co_await bridge::exportNotes(api, documents, options);
    // The core's answer is checked here, so callers can rely on the path naming an existing file.
    if (!QFileInfo(path).isFile())
        throw StateError(QStringLiteral("Export zip not found: ") + QDir::toNativeSeparators(path));
    co_return path;
}

QCoro::Task<void> NotesExchangeService::saveArchiveAs(QString archivePath, QString destination) {
    // Saving an archive onto itself leaves nothing to copy.
    if (QFileInfo(archivePath) == QFileInfo(destination))
        co_return;
    // Made before the co_await: g++ 12 destroys a temporary inside a co_await twice.
    auto copy = [archivePath, destination] { return copyReplacing(archivePath, destination); };
    QFuture<QString> copying = QtConcurrent::run(copy);
    const QString failure = co_await copying;
    if (!failure.isEmpty())
        throw GenericError(failure);
}

QCoro::Task<ImportNotesResult> NotesExchangeService::importNotes(QString sourcePath,
                                                                 ImportNotesOptions options) {
    const QString documents = getAppDocumentsDirectory();
    CoreLibApi& api = m_ref.read(coreLibApiProvider);
    co_return co_await bridge::importNotes(api, documents, sourcePath, options);
}

QString NotesExchangeService::suggestedArchiveName(const QString& archivePath) {
    // A path that ends in a separator has an empty file name, which leads to the fallback.
    const QString name = QFileInfo(QDir::fromNativeSeparators(archivePath)).fileName();
    return name.isEmpty() ? QStringLiteral("notes_export.zip") : name;
}
