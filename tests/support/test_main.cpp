// Shared main of every test program: headless Qt, and a private HOME and XDG folders for the
// process, so that parallel tests never share files or touch the user's own.
#include "support/test_support.h"

#include "l10n/app_translations.h"
#include "platform/detached_tasks.h"
#include "platform/preference_writer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>

namespace {

// The tests of one program share its preferences file: a write one test queued lands before
// the next test starts, never inside it.
// Background work a test started (saves, state writes after its editor went) ends before the
// next test, and before the program ends, where the sanitizer would count it as leaked.
class PreferenceWritesBetweenTests : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (!testing_support::waitUntil([] { return runningDetachedTasks() == 0; }, 3000))
            qWarning("%s left %d background task(s) running", test.name(),
                     runningDetachedTasks());
        waitForPreferenceWrites();
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests run as root in CI, where the web engine's sandbox cannot start. Set here, not by
    // CTest: every program may open a web view, through a feature it drives.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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
    // Tests read English texts whatever the machine's language; a test that needs Chinese
    // installs it (ScopedAppLanguage).
    AppTranslations::install(AppLocale(QStringLiteral("en"), QStringLiteral("US")));
    ::testing::UnitTest::GetInstance()->listeners().Append(new PreferenceWritesBetweenTests);
    return RUN_ALL_TESTS();
}
