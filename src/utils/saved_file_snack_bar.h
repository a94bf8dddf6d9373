#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class FileManagerReveal;

// The file name of a path: after the last "\", else after the last "/", else the whole path.
QString fileNameFromPath(const QString& path);
// Names longer than 32 UTF-16 units become their first 31 and "…".
QString truncateFileNameForDisplay(const QString& name);
// The window width minus 48, at most 480.
double snackBarCappedWidth(double windowWidth);

struct SavedFileSnackBarOptions {
    // Shown instead of the file's name.
    std::optional<QString> displayName;
    QString filePath;
    // Receives "Operation failed: …" when the file manager cannot show the file.
    std::function<void(const QString& message)> onError;
    // Accepted for other platforms; the desktop reveals filePath.
    std::optional<QString> openFilePath;
    // Shown instead of "Saved as: <name>".
    std::optional<QString> message;
};

// Reports a saved file in a snack bar (primary colour, one ellipsised line, as wide as
// snackBarCappedWidth) with "Show in Folder", which reveals the file through `reveal` (the
// container's service, which outlives the bar). It closes after 4 seconds. Nothing happens
// when `context` is gone.
void showSavedFileSnackBar(const QPointer<QWidget>& context, FileManagerReveal& reveal,
                           SavedFileSnackBarOptions options);
