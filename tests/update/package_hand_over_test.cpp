// The hand-over of a verified package to the desktop: what "Install now" does for each desktop
// (a package installer, an archive manager, nothing, a file manager or none for an archive),
// the freedesktop tools' side through fake `xdg-mime` and `xdg-open` scripts and real desktop
// entries, and the command that installs a package by hand.
#include "update/platform_installer.h"

#include "support/recording_installer.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

using testing_support::makeTempDir;
using testing_support::RecordingInstaller;
using testing_support::runTask;

const DesktopHandler kInstaller{QStringLiteral("org.example.installer.desktop"),
                                {QStringLiteral("System"), QStringLiteral("PackageManager")}};
const DesktopHandler kArchiveManager{QStringLiteral("xarchiver.desktop"),
                                     {QStringLiteral("GTK"), QStringLiteral("Utility"),
                                      QStringLiteral("Archiving"), QStringLiteral("Compression")}};
const DesktopHandler kFileManager{QStringLiteral("pcmanfm.desktop"),
                                  {QStringLiteral("System"), QStringLiteral("FileManager")}};

TEST(PackageHandOverPlan, OnlyAPackageInstallerGetsTheDebAndAnArchiveShowsItsFolder) {
    const QString deb = QStringLiteral("/cache/app_update/tulm-note_1.0.0+2_amd64.deb");
    const QString archive = QStringLiteral("/cache/app_update/tulm-note-1.0.0+2-linux-x86_64.tar.gz");
    struct Case {
        const char* name;
        QString package;
        std::optional<DesktopHandler> packageHandler;
        std::optional<DesktopHandler> fileManager;
        PackageHandOver expected;
        QStringList opened;
        QStringList folders;
    } cases[] = {
        {"a package installer", deb, kInstaller, kFileManager, PackageHandOver::taken, {deb}, {}},
        {"a known installer without the category", deb,
         DesktopHandler{QStringLiteral("gdebi.desktop"), {QStringLiteral("System")}},
         kFileManager, PackageHandOver::taken, {deb}, {}},
        {"an archive manager", deb, kArchiveManager, kFileManager, PackageHandOver::noInstaller,
         {}, {}},
        {"a handler whose entry is missing", deb,
         DesktopHandler{QStringLiteral("gone.desktop"), {}}, kFileManager,
         PackageHandOver::noInstaller, {}, {}},
        {"nothing opens a .deb", deb, std::nullopt, kFileManager, PackageHandOver::noInstaller,
         {}, {}},
        {"an archive with a file manager", archive, kInstaller, kFileManager,
         PackageHandOver::folderShown, {}, {QStringLiteral("/cache/app_update")}},
        {"an archive without a file manager", archive, kInstaller, std::nullopt,
         PackageHandOver::folderNotShown, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingInstaller installer;
        installer.packageHandler = c.packageHandler;
        installer.fileManager = c.fileManager;
        EXPECT_EQ(runTask(installer.installByPlatform(c.package)), c.expected);
        EXPECT_EQ(installer.opened, c.opened);
        EXPECT_EQ(installer.folders, c.folders);
        // Quitting is the caller's, once it recorded the hand-over.
        EXPECT_EQ(installer.quits, 0);
    }
}

TEST(PackageHandOverPlan, AHandlerThatFailsReportsIt) {
    RecordingInstaller installer;
    installer.openResult = false;
    EXPECT_EQ(runTask(installer.installByPlatform(QStringLiteral("/c/tulm.deb"))),
              PackageHandOver::failed);
    EXPECT_EQ(runTask(installer.installByPlatform(QStringLiteral("/c/tulm.tar.gz"))),
              PackageHandOver::folderNotShown);
    EXPECT_FALSE(runTask(installer.showFolder(QStringLiteral("/c"))));
}

TEST(ManualInstallCommand, UsesWhatTheSystemHasToBecomeRoot) {
    struct Case {
        const char* name;
        AdminTools tools;
        const char* command;
    } cases[] = {
        {"root", {true, true, true}, "apt install '/home/a/tulm-note_1.0.0+2_amd64.deb'"},
        {"sudo", {false, true, true}, "sudo apt install '/home/a/tulm-note_1.0.0+2_amd64.deb'"},
        {"pkexec", {false, false, true},
         "pkexec apt install '/home/a/tulm-note_1.0.0+2_amd64.deb'"},
        {"neither", {false, false, false},
         "su -c \"apt install '/home/a/tulm-note_1.0.0+2_amd64.deb'\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manualInstallCommand(QStringLiteral("/home/a/tulm-note_1.0.0+2_amd64.deb"),
                                       c.tools),
                  QString::fromUtf8(c.command));
    }
    EXPECT_EQ(manualInstallCommand(QStringLiteral("/home/it's $me/x.deb"), {false, true, false}),
              QStringLiteral("sudo apt install '/home/it'\\''s $me/x.deb'"));
}

// The su form is run by a shell as the user types it, then by root's shell: the path arrives
// whole, with or without characters special to a shell.
TEST(ManualInstallCommand, TheSuFormGivesTheShellThePathWhole) {
    for (const QString& path : {QStringLiteral("/home/ann/a b.deb"),
                                QStringLiteral("/home/it's $me/a \"b\" `c` \\d!.deb")}) {
        SCOPED_TRACE(path.toStdString());
        const QString command = manualInstallCommand(path, {false, false, false});
        ASSERT_TRUE(command.startsWith(QLatin1String("su -c ")));
        // What su hands to root's shell, as the user's shell parses the argument.
        QProcess shell;
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("printf '%s' ") + command.mid(int(qstrlen("su -c ")))});
        ASSERT_TRUE(shell.waitForFinished(10000));
        const QString inner = QString::fromUtf8(shell.readAllStandardOutput());
        EXPECT_EQ(inner.left(int(qstrlen("apt install "))), QStringLiteral("apt install "));
        QProcess root;
        root.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("printf '%s' ") + inner.mid(int(qstrlen("apt install ")))});
        ASSERT_TRUE(root.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(root.readAllStandardOutput()), path);
    }
}

TEST(DesktopEntries, CategoriesAreReadFromTheFirstFolderThatHoldsTheEntry) {
    const QString user = makeTempDir(QStringLiteral("apps-user"));
    const QString system = makeTempDir(QStringLiteral("apps-system"));
    const auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QDir(user).filePath(QStringLiteral("xarchiver.desktop")),
          "[Desktop Entry]\nName=Archive\nCategories=GTK;Utility;Archiving;Compression;\n"
          "[Desktop Action new]\nCategories=PackageManager;\n");
    write(QDir(system).filePath(QStringLiteral("xarchiver.desktop")),
          "[Desktop Entry]\nCategories=System;PackageManager;\n");
    write(QDir(system).filePath(QStringLiteral("kde4/installer.desktop")),
          "# a comment\n[Desktop Entry]\nCategories = System;PackageManager\n");
    const QStringList folders{user, system};

    EXPECT_EQ(desktopEntryCategories(QStringLiteral("xarchiver.desktop"), folders),
              (QStringList{"GTK", "Utility", "Archiving", "Compression"}));
    EXPECT_EQ(desktopEntryCategories(QStringLiteral("kde4-installer.desktop"), folders),
              (QStringList{"System", "PackageManager"}));
    EXPECT_EQ(desktopEntryCategories(QStringLiteral("missing.desktop"), folders), std::nullopt);
    // An id is a name in the folder, never a way out of it.
    EXPECT_EQ(desktopEntryCategories(QStringLiteral("../apps-user/xarchiver.desktop"), folders),
              std::nullopt);
}

TEST(DesktopEntries, WhatInstallsPackages) {
    EXPECT_TRUE(installsPackages(kInstaller));
    EXPECT_TRUE(installsPackages({QStringLiteral("gdebi.desktop"), {}}));
    EXPECT_TRUE(installsPackages({QStringLiteral("org.gnome.Software.desktop"), {}}));
    EXPECT_FALSE(installsPackages(kArchiveManager));
    for (const char* archiver : {"org.gnome.FileRoller.desktop", "engrampa.desktop",
                                 "org.kde.ark.desktop", "xarchiver.desktop"})
        EXPECT_FALSE(installsPackages({QString::fromLatin1(archiver), {}})) << archiver;
}

// The real freedesktop tools' interface: fake `xdg-mime` and `xdg-open` scripts, and the
// handler's desktop entry in the user's data folder.
class DesktopToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeTempDir(QStringLiteral("hand-over"));
        package = QDir(folder).filePath(QStringLiteral("tulm-note_1.0.0+2_amd64.deb"));
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("package");
        opened = QDir(folder).filePath(QStringLiteral("opened.txt"));
        queried = QDir(folder).filePath(QStringLiteral("queried.txt"));
        data = makeTempDir(QStringLiteral("data"));
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.toLocal8Bit());
        QDir().mkpath(QDir(data).filePath(QStringLiteral("applications")));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", savedDataHome); }

    void entry(const QString& id, const QString& categories) {
        QFile file(QDir(data).filePath(QStringLiteral("applications/") + id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=x\nExec=x %f\n"
                                  "Categories=%1\n")
                       .arg(categories)
                       .toUtf8());
    }
    // A script that records its arguments in `log`, prints `output` and exits with `code`
    // after `sleepSeconds`.
    QString script(const QString& name, const QString& log, const QString& output, int code,
                   int sleepSeconds = 0) {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n%2%3exit %4\n")
                       .arg(log,
                            output.isEmpty() ? QString()
                                             : QStringLiteral("echo '%1'\n").arg(output),
                            sleepSeconds ? QStringLiteral("sleep %1\n").arg(sleepSeconds)
                                         : QString())
                       .arg(code)
                       .toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }
    static QString read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    }

    QString folder;
    QString package;
    QString opened;
    QString queried;
    QString data;
    QByteArray savedDataHome;
};

TEST_F(DesktopToolsTest, ThePackageGoesOnlyToAnInstallerThatTheDesktopNames) {
    entry(QStringLiteral("installer.desktop"), QStringLiteral("System;PackageManager;"));
    entry(QStringLiteral("xarchiver.desktop"), QStringLiteral("GTK;Utility;Archiving;Compression;"));
    struct Case {
        const char* name;
        QString handler;    // what xdg-mime names as the default ("" none)
        int openExit;       // xdg-open's exit code
        int openSleep;      // seconds xdg-open takes
        bool mimeToolThere; // whether xdg-mime exists at all
        PackageHandOver expected;
        bool handed;        // whether xdg-open got the package
    } cases[] = {
        {"no handler for the type", "", 0, 0, true, PackageHandOver::noInstaller, false},
        {"no xdg-mime", "", 0, 0, false, PackageHandOver::noInstaller, false},
        {"an archive manager", "xarchiver.desktop", 0, 0, true, PackageHandOver::noInstaller,
         false},
        {"the installer took it", "installer.desktop", 0, 0, true, PackageHandOver::taken, true},
        {"the installer failed", "installer.desktop", 4, 0, true, PackageHandOver::failed, true},
        {"the installer is still open", "installer.desktop", 0, 3, true, PackageHandOver::taken,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(opened);
        QFile::remove(queried);
        PlatformInstaller installer;
        installer.desktop->xdgMimeProgram =
            c.mimeToolThere ? script(QStringLiteral("xdg-mime"), queried, c.handler, 0)
                            : QDir(folder).filePath(QStringLiteral("missing-xdg-mime"));
        installer.desktop->xdgOpenProgram =
            script(QStringLiteral("xdg-open"), opened, QString(), c.openExit, c.openSleep);
        installer.desktop->handlerSettleMs = 1000;

        EXPECT_EQ(runTask(installer.installByPlatform(package)), c.expected);
        if (c.mimeToolThere)
            EXPECT_EQ(read(queried),
                      QStringLiteral("query default application/vnd.debian.binary-package"));
        // xdg-open runs only for a package installer, and with the package alone.
        EXPECT_EQ(read(opened), c.handed ? package : QString());
        EXPECT_TRUE(QFileInfo::exists(package));
    }
}

TEST_F(DesktopToolsTest, AFolderOpensOnlyWhenAFileManagerIsThere) {
    for (const bool fileManager : {true, false}) {
        SCOPED_TRACE(fileManager);
        QFile::remove(opened);
        QFile::remove(queried);
        DesktopOpener desktop;
        desktop.xdgMimeProgram =
            script(QStringLiteral("xdg-mime"), queried,
                   fileManager ? QStringLiteral("pcmanfm.desktop") : QString(), 0);
        desktop.xdgOpenProgram = script(QStringLiteral("xdg-open"), opened, QString(), 0);
        desktop.handlerSettleMs = 1000;
        EXPECT_EQ(runTask(desktop.openFolder(folder)), fileManager);
        EXPECT_EQ(read(queried), QStringLiteral("query default inode/directory"));
        EXPECT_EQ(read(opened), fileManager ? folder : QString());
    }
}

} // namespace
