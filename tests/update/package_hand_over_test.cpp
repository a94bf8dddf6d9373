// The hand-over of a verified package to the desktop, through the real freedesktop tools'
// interface: fake `xdg-mime` and `xdg-open` scripts stand for a desktop with no handler for
// the package's type, one whose handler takes the file, and one whose handler fails.
#include "update/platform_installer.h"

#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using testing_support::makeTempDir;
using testing_support::runTask;

class CountingInstaller final : public PlatformInstaller {
public:
    void quitApplication() override { ++quits; }
    int quits = 0;
};

class PackageHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeTempDir(QStringLiteral("hand-over"));
        package = QDir(folder).filePath(QStringLiteral("tulm-note_1.0.0+2_amd64.deb"));
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("package");
        opened = QDir(folder).filePath(QStringLiteral("opened.txt"));
        queried = QDir(folder).filePath(QStringLiteral("queried.txt"));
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
};

TEST_F(PackageHandOverTest, TheApplicationQuitsOnlyWhenAHandlerTookThePackage) {
    struct Case {
        const char* name;
        QString handler;    // what xdg-mime names as the default ("" none)
        int openExit;       // xdg-open's exit code
        int openSleep;      // seconds xdg-open takes
        bool mimeToolThere; // whether xdg-mime exists at all
        PackageHandOver expected;
    } cases[] = {
        {"no handler for the type", "", 0, 0, true, PackageHandOver::noHandler},
        {"no xdg-mime", "", 0, 0, false, PackageHandOver::noHandler},
        {"the handler took it", "installer.desktop", 0, 0, true, PackageHandOver::taken},
        {"the handler failed", "installer.desktop", 4, 0, true, PackageHandOver::failed},
        {"the handler is still open", "installer.desktop", 0, 3, true, PackageHandOver::taken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(opened);
        QFile::remove(queried);
        CountingInstaller installer;
        installer.xdgMimeProgram =
            c.mimeToolThere ? script(QStringLiteral("xdg-mime"), queried, c.handler, 0)
                            : QDir(folder).filePath(QStringLiteral("missing-xdg-mime"));
        installer.xdgOpenProgram =
            script(QStringLiteral("xdg-open"), opened, QString(), c.openExit, c.openSleep);
        installer.handlerSettleMs = 1000;

        EXPECT_EQ(runTask(installer.installByPlatform(package)), c.expected);
        EXPECT_EQ(installer.quits, c.expected == PackageHandOver::taken ? 1 : 0);
        if (c.mimeToolThere)
            EXPECT_EQ(read(queried),
                      QStringLiteral("query default application/vnd.debian.binary-package"));
        // xdg-open runs only when something opens the type, and with the package alone.
        EXPECT_EQ(read(opened), c.handler.isEmpty() ? QString() : package);
        EXPECT_TRUE(QFileInfo::exists(package));
    }
}

TEST(ManualInstallCommand, QuotesThePathForAShell) {
    EXPECT_EQ(manualInstallCommand(QStringLiteral("/home/a/tulm-note_1.0.0+2_amd64.deb")),
              QStringLiteral("sudo apt install '/home/a/tulm-note_1.0.0+2_amd64.deb'"));
    EXPECT_EQ(manualInstallCommand(QStringLiteral("/home/it's $me/x.deb")),
              QStringLiteral("sudo apt install '/home/it'\\''s $me/x.deb'"));
}

} // namespace
