#include "services/settings/notes_exchange_service.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/app_error.h"
#include "platform/private_file_mode.h"
#include "services/app_documents.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

namespace {

// Streams the file: an archive can be far larger than what should sit in memory. Answers what
// failed, or the empty text.
QString copyReplacing(const QString& source, const QString& destination) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read %1: %2")
            .arg(QDir::toNativeSeparators(source), in.errorString());
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2")
            .arg(QDir::toNativeSeparators(destination), out.errorString());
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            break;
    }
    if (in.error() != QFileDevice::NoError || out.error() != QFileDevice::NoError) {
        const QString reason =
            in.error() != QFileDevice::NoError ? in.errorString() : out.errorString();
        out.cancelWriting();
        return QStringLiteral("Cannot write %1: %2")
            .arg(QDir::toNativeSeparators(destination), reason);
    }
    if (!PrivateFileMode::commitUserFile(out))
        return QStringLiteral("Cannot write %1: %2")
            .arg(QDir::toNativeSeparators(destination), out.errorString());
    return {};
}

} // namespace

NotesExchangeService::NotesExchangeService(Ref& ref) : m_ref(ref) {}

QCoro::Task<QString> NotesExchangeService::exportNotes(ExportNotesOptions options) {
    const QString documents = getAppDocumentsDirectory();
    CoreLibApi& api = m_ref.read(coreLibApiProvider);
    const QString path = co_await bridge::exportNotes(api, documents, options);
    if (!QFileInfo(path).isFile())
        throw StateError(QStringLiteral("Export zip not found: ") + QDir::toNativeSeparators(path));
    co_return path;
}

QCoro::Task<void> NotesExchangeService::saveArchiveAs(QString archivePath, QString destination) {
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
    const QString name = QFileInfo(QDir::fromNativeSeparators(archivePath)).fileName();
    return name.isEmpty() ? QStringLiteral("notes_export.zip") : name;
}
