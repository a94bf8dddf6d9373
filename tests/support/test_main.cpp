// Shared main of every test program: headless Qt, and a private HOME and XDG folders for the
// process, so that parallel tests never share files or touch the user's own.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Set here, not only through CTest: the discovered tests' property list reaches them cut
    // after its first variable, and a web view then refuses to start as root.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const QString home = testing_support::tempHome();
    const QString runtime = home + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home + "/Documents").toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TulmNoteTests"));
    QApplication::setApplicationName(QStringLiteral("TulmNoteTests"));
    return RUN_ALL_TESTS();
}
