#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Asks where to save through the platform's save dialog (suggesting `suggestedName` in the
// downloads folder, offering only `extension`) and writes `bytes` there atomically (QSaveFile).
// Returns the written path; none when the user cancelled. Throws StateError when writing fails.
std::optional<QString> saveFileWithDialog(QWidget* parent, const QString& title,
                                          const QString& suggestedName, const QString& extension,
                                          const QByteArray& bytes);

// Tests answer the dialog instead of a user: the chooser gets the suggested path and returns
// the chosen one (empty for cancel). An empty function restores the real dialog.
using SaveFileChooser = std::function<QString(const QString& title, const QString& suggestedPath)>;
void setSaveFileChooserForTesting(SaveFileChooser chooser);
