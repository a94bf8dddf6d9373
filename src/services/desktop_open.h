#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// The program the desktop opens a type with: its desktop entry's id and categories.
struct DesktopHandler {
    // "xarchiver.desktop"
    QString id;
    // The entry's Categories; empty when the entry was not found.
    QStringList categories;

    bool operator==(const DesktopHandler&) const = default;
};

// Opens files and folders through the freedesktop tools. `xdg-open` returns true once it
// started, whether or not anything opens the type, so the desktop is asked for the type's
// default handler first and nothing is opened when there is none.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;

    static constexpr const char* folderType = "inode/directory";

    // The default handler of `mimeType`, or nothing (none set, xdg-utils missing, or the
    // question failed: logged). The desktop entry is read off the interface thread.
    virtual QCoro::Task<std::optional<DesktopHandler>> defaultHandler(QString mimeType);
    // Opens `path` with its default handler. `xdg-open` returns when the handler does, so one
    // still running after a short while has the file; one that ended with an error did not.
    virtual QCoro::Task<bool> open(QString path);
    // Opens a folder in the file manager; false when there is none or it failed (logged).
    QCoro::Task<bool> openFolder(QString folder);

    // The freedesktop tools; tests point them at fakes.
    QString xdgMimeProgram = QStringLiteral("xdg-mime");
    QString xdgOpenProgram = QStringLiteral("xdg-open");
    // How long a handler that has not returned yet is given to fail.
    int handlerSettleMs = 3000;
};

// The folders desktop entries are looked up in: the user's data folder first, then the
// system's ($XDG_DATA_HOME, $XDG_DATA_DIRS, each with "applications" appended).
QStringList desktopApplicationFolders();
// The Categories of the desktop entry `id` in the first of `folders` that holds it; an id's
// dashes may stand for subfolders ("kde4-foo.desktop" is also kde4/foo.desktop). Nothing when
// no folder holds it. Reads the disk.
std::optional<QStringList> desktopEntryCategories(const QString& id, const QStringList& folders);
