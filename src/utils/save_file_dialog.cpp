/*
 * Carries one save from the question to the file: choose a path, complete its extension, write,
 * then remember the folder. Cancelling or a failed write leaves before the last step, so the
 * remembered folder changes only after a successful save.
 */
#include "utils/save_file_dialog.h"

#include "platform/app_error.h"
#include "platform/private_file_mode.h"
#include "utils/save_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <QStandardPaths>

std::optional<QString> saveFileWithDialog(const SaveFileDialogs& dialogs, QWidget* parent,
                                          const QString& title, const QString& suggestedName,
                                          const QString& extension, const QByteArray& bytes) {
    const QString suggested = SaveFolder::suggestedPath(suggestedName);
    QString chosen;
    if (dialogs.choose) {
        chosen = dialogs.choose(title, suggested);
    } else {
        const QString filter = QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension);
        chosen = QFileDialog::getSaveFileName(parent, title, suggested, filter);
    }
    if (chosen.isEmpty())
        return std::nullopt;
    // The extension comes without its dot. For "pdf", "a.PDF" stays as it is and "a.txt" becomes
    // "a.txt.pdf".
    if (!chosen.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        chosen += QLatin1Char('.') + extension;
    QSaveFile file(chosen);
    // The chain stops at the first failing step, so a short write is never committed over an
    // existing file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !PrivateFileMode::commitUserFile(file))
        throw StateError(file.errorString());
    SaveFolder::rememberSavedFile(chosen);
    return chosen;
}
