#pragma once

#include "platform/service_provider.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Tests answer the dialog instead of a user: the chooser gets the suggested path and returns
// the chosen one (empty for cancel).
using SaveFileChooser = std::function<QString(const QString& title, const QString& suggestedPath)>;

// The window's save dialog: the platform's unless a test puts a chooser here.
struct SaveFileDialogs {
    SaveFileChooser choose;
};

inline const ServiceProvider<SaveFileDialogs> saveFileDialogsProvider;

// Asks where to save through the platform's save dialog (suggesting `suggestedName` in the
// folder last saved into, else the documents folder; offering only `extension`) and writes `bytes`
// there atomically (QSaveFile). Returns the written path; none when the user cancelled. Throws
// StateError when writing fails.
std::optional<QString> saveFileWithDialog(const SaveFileDialogs& dialogs, QWidget* parent,
                                          const QString& title, const QString& suggestedName,
                                          const QString& extension, const QByteArray& bytes);
