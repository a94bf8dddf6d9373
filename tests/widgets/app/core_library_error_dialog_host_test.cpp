/*
 * Drives the screen shown when the core library cannot start, through the widgets a user would
 * press. Each test puts a bootstrap state into a new provider container and then builds the host,
 * which shows either the application or a fatal screen with an explanation, details and buttons.
 * Retry and recovery run against the real core, so those tests start it first and wait for the
 * outcome. The exit handler, log observer and language are shared by the whole process and are put
 * back after each test.
 */
#include "widgets/app/core_library_error_dialog_host.h"

#include "platform/app_error.h"
#include "platform/app_exit.h"
#include "platform/logger.h"
#include "providers/core_library_bootstrap_provider.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_support.h"
#include "widgets/common/toast_host.h"

#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

using testing_support::waitUntil;

class FatalScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pressing Exit now only records its code; the real exit would end the test program.
        setAppExitHandlerForTesting([this](int code) { exitCodes.append(code); });
    }
    void TearDown() override {
        // The host keeps using the container it was given, so the widgets have to go before the
        // container does.
        window.reset();
        container.reset();
        // Both hooks may hold references to this fixture or to locals of a test that is over, so
        // they must not stay installed.
        setAppExitHandlerForTesting({});
        appLog().setObserver({});
        testing_support::switchAppLanguage(QStringLiteral("en_US"));
    }

    // To call this a second time in one test, reset the window and then the container first. The
    // assignment below would otherwise destroy the old container while the old host still uses it.
    // The build counter keeps its value between calls.
    void start(CoreLibraryBootstrapState state) {
        container = std::make_unique<ProviderContainer>();
        testing_support::useRealCore(*container);
        // The state has to be in place before the host is built, since the tests look at the
        // result straight after start().
        testing_support::setCoreBootstrap(*container, std::move(state));
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        toasts = new ToastHost(window.get());
        auto* layout = new QVBoxLayout(window.get());
        // The host calls this to create the application widget. Counting the calls shows both that
        // a failed start builds nothing and that a retry builds it once.
        host = new CoreLibraryErrorDialogHost(*container, [this] {
            ++childBuilds;
            auto* child = new QLabel(QStringLiteral("the application"));
            child->setObjectName(QStringLiteral("app"));
            return child;
        });
        layout->addWidget(host);
        window->show();
    }

    // Gives null when there is no such button, so a test that uses the result directly relies on
    // the fatal screen being up.
    QPushButton* button(const char* name) const {
        return host->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Only usable while the fatal screen is showing, because the label is not checked for null.
    QString detail() const {
        return host->findChild<QLabel*>(QStringLiteral("fatalErrorDetail"))->text();
    }
    // The child must exist and be visible, and the fatal screen must be gone; a half-finished
    // switch between the two does not count.
    bool showsApplication() const {
        return host->child() && host->child()->isVisible() && !host->fatalScreen();
    }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    // Owned by the window once it is in the layout. The guarded pointer turns null when the window
    // is destroyed.
    QPointer<CoreLibraryErrorDialogHost> host;
    ToastHost* toasts = nullptr;
    int childBuilds = 0;
    QList<int> exitCodes;
};

TEST_F(FatalScreenTest, ReadyStateShowsTheApplicationOnly) {
    start(CoreLibraryBootstrapState::ready(testing_support::makeTempDir()));
    EXPECT_TRUE(showsApplication());
    EXPECT_EQ(host->findChild<QPushButton*>(QStringLiteral("fatalRetry")), nullptr);
    EXPECT_EQ(childBuilds, 1);
}

TEST_F(FatalScreenTest, NotReadyWithoutAnErrorShowsTheUnknownStateMessage) {
    // A default state is neither ready nor failed, so the host has to supply an error text of its
    // own.
    start(CoreLibraryBootstrapState{});
    ASSERT_NE(host->fatalScreen(), nullptr);
    EXPECT_EQ(host->child(), nullptr);
    EXPECT_EQ(childBuilds, 0); // the application is not built while the core is unusable
    EXPECT_EQ(detail(), QStringLiteral("StateError: The core library's start-up state is unknown "
                                       "(isReady=false and no error recorded). Quit the app "
                                       "completely and start it again; if this happens again, "
                                       "see the log."));
    EXPECT_EQ(button("fatalRetry")->text(), "Retry");
    EXPECT_EQ(button("fatalCopy")->text(), "Copy");
    EXPECT_EQ(button("fatalExit")->text(), "Exit app");
}

TEST_F(FatalScreenTest, ShowsTheErrorWithItsStackAndLogsIt) {
    QStringList errors;
    // Other levels are dropped, so the last entry is the most recent error line.
    appLog().setObserver([&](LogLevel level, const QString& line) {
        if (level == LogLevel::Error)
            errors << line;
    });
    start(CoreLibraryBootstrapState::failed(
        QStringLiteral("/nowhere"), std::make_exception_ptr(StateError(QStringLiteral("no core"))),
        StackTrace::fromText(QStringLiteral("#0 main\n#1 start"))));
    // The details are the error text followed by the stack on new lines. The log line below is the
    // same text behind a prefix that names the failed step.
    EXPECT_EQ(detail(), QStringLiteral("StateError: no core\n#0 main\n#1 start"));
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.last(),
              QStringLiteral(
                  "fatal start-up failure (initLibrary): StateError: no core\n#0 main\n#1 start"));
}

TEST_F(FatalScreenTest, CopyPutsTheDetailOnTheClipboardAndSaysSo) {
    // With an empty stack trace the details hold the error text alone.
    start(CoreLibraryBootstrapState::failed(
        QStringLiteral("/nowhere"), std::make_exception_ptr(StateError(QStringLiteral("x"))),
        StackTrace()));
    ui_events::mouseClick(button("fatalCopy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), detail());
    ASSERT_EQ(toasts->visibleToasts().size(), 1);
    EXPECT_EQ(toasts->visibleToasts()[0].message, "Full text copied");
    EXPECT_EQ(toasts->visibleToasts()[0].type, ToastType::Info);
}

TEST_F(FatalScreenTest, ExitEndsTheApplicationWithCodeZero) {
    start(CoreLibraryBootstrapState{});
    ui_events::mouseClick(button("fatalExit"));
    // Comparing the whole list also shows that the handler ran just once.
    EXPECT_EQ(exitCodes, QList<int>{0});
}

TEST_F(FatalScreenTest, SuccessfulRetryShowsTheApplicationAfterOneRetry) {
    // The retry makes real calls into the core, so it must be running before the button is
    // pressed.
    testing_support::startRealCore();
    const QString documents = testing_support::makeTempDir(QStringLiteral("retry-docs"));
    int retries = 0;
    // Each matching log line counts as one attempt, which is how the test can tell that the second
    // press started nothing.
    appLog().setObserver([&](LogLevel, const QString& line) {
        if (line.startsWith(QStringLiteral("core initialis")))
            ++retries;
    });
    start(CoreLibraryBootstrapState::failed(documents,
                                            std::make_exception_ptr(StateError(QStringLiteral(
                                                "the core library did not finish starting"))),
                                            StackTrace()));
    QPushButton* retry = button("fatalRetry");
    ui_events::mouseClick(retry);
    // While the retry runs, Retry and Exit are disabled and a second press starts nothing.
    EXPECT_TRUE(host->isRetrying());
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_FALSE(button("fatalExit")->isEnabled());
    // The button loses its label for as long as the retry runs.
    EXPECT_TRUE(retry->text().isEmpty());
    ui_events::mouseClick(retry);

    ASSERT_TRUE(waitUntil([&] { return showsApplication(); }));
    EXPECT_EQ(host->child()->objectName(), "app");
    EXPECT_TRUE(container->read(coreLibraryBootstrapProvider).state().isReady);
    // Waited for separately, because the application can appear before the host has cleared its
    // retrying flag.
    EXPECT_TRUE(waitUntil([&] { return !host->isRetrying(); }));
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(childBuilds, 1);
}

// The sentence above the details says what failed and what to do; the error's own words stay
// in the details.
TEST_F(FatalScreenTest, TheExplanationSaysWhatFailedAndWhatToDo) {
    // The explanation is only the beginning of the expected sentence. Several cases share the
    // notes store step and differ just in the error text, so that wording decides between damaged,
    // newer, linked, read-only and other failures. A damaged store is recognised even when the
    // step is unknown, while an unrecognised text with an unknown step gets the general sentence.
    struct Case {
        const char* name;
        CoreStartStep step;
        const char* path;
        const char* error;
        const char* explanation;
    } cases[] = {
        {"library", CoreStartStep::coreLibrary, "/d", "Cannot load library core.so: not found",
         "Tulm Note could not load its core library, so it cannot open your notes. Reinstall"},
        {"no documents folder", CoreStartStep::documentsFolder, "", "no home",
         "Tulm Note could not open the folder in your Documents folder where it keeps your notes."},
        {"documents folder", CoreStartStep::documentsFolder, "/d",
         "cannot create the application documents folder: /d",
         "Tulm Note could not open its data folder /d. Check that the folder exists"},
        {"the core cannot make the folder", CoreStartStep::notesStore, "/d",
         "cannot create the documents folder /d: Permission denied",
         "Tulm Note could not open its data folder /d."},
        {"damaged", CoreStartStep::notesStore, "/d",
         "The notes store is damaged (file is not a database): /d/data/core.sqlite3",
         "Your notes store is damaged, so nothing more is written to it."},
        {"damaged, step unknown", CoreStartStep::unknown, "/d",
         "The notes store is damaged (found earlier): /d/data/core.sqlite3",
         "Your notes store is damaged"},
        {"newer", CoreStartStep::notesStore, "/d",
         "The notes store was written by a newer version of the app (schema 9, this version "
         "knows up to 4): /d/data/core.sqlite3",
         "Your notes were saved by a newer version of Tulm Note."},
        {"a link", CoreStartStep::notesStore, "/d",
         "The notes store file /d/data/core.sqlite3 is a symbolic link; the store is only "
         "opened as a regular file.",
         "The notes store in /d/data is a link to another place"},
        {"read-only", CoreStartStep::notesStore, "/d",
         "The notes store cannot be written (attempt to write a readonly database)",
         "Tulm Note cannot write to its notes store in /d/data. Give your user account"},
        {"other store failure", CoreStartStep::notesStore, "/d", "store locked",
         "Tulm Note could not open your notes store in /d/data. Retry;"},
        {"unknown", CoreStartStep::unknown, "/d", "x",
         "The core library failed to initialize. The app cannot run until this is fixed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's window must go before its container, and both before start() builds
        // new ones.
        window.reset();
        container.reset();
        start(CoreLibraryBootstrapState::failed(
            QString::fromUtf8(c.path),
            std::make_exception_ptr(StateError(QString::fromUtf8(c.error))), StackTrace(), c.step));
        ASSERT_NE(host->fatalScreen(), nullptr);
        const QString shown = host->fatalScreen()->explanationText();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.explanation))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("StateError")));
        // The raw error stays complete in the details, whatever the explanation made of it.
        EXPECT_EQ(detail(), QStringLiteral("StateError: ") + QString::fromUtf8(c.error));
    }
}

// A path or stack line too long to wrap stays inside the card: it neither widens the text
// column past the card's edge nor cuts the explanation.
TEST_F(FatalScreenTest, ALongUnbreakableDetailKeepsTheTextInsideTheCard) {
    // The path has no spaces, so ordinary word wrapping finds no place to break its 300 letters.
    const QString path = QStringLiteral("/") + QString(300, QLatin1Char('a'));
    start(CoreLibraryBootstrapState::failed(
        QStringLiteral("/d"),
        std::make_exception_ptr(StateError(QStringLiteral("store locked: ") + path)), StackTrace(),
        CoreStartStep::notesStore));
    // Pending layout work has to run first, or the geometry below would not be final.
    QCoreApplication::processEvents();
    auto* explanation = host->findChild<QLabel*>(QStringLiteral("fatalExplanation"));
    auto* detailLabel = host->findChild<QLabel*>(QStringLiteral("fatalErrorDetail"));
    auto* scroll = host->findChild<QScrollArea*>();
    ASSERT_NE(explanation, nullptr);
    ASSERT_NE(scroll, nullptr);
    // The right edge of both labels is held against the visible width of the scroll area, so text
    // that reached past it would fail here.
    for (QLabel* label : {explanation, detailLabel})
        EXPECT_LE(label->geometry().right(), scroll->viewport()->width()) << label->width();
    EXPECT_TRUE(detail().endsWith(path)); // the label keeps the whole text for Copy
}

TEST_F(FatalScreenTest, FailedRetryStaysWithTheNewError) {
    testing_support::startRealCore();
    // The path is relative, and the core turns it down. The details must then show that new error
    // and no longer the old one.
    start(CoreLibraryBootstrapState::failed(
        QStringLiteral("relative/path"), std::make_exception_ptr(StateError(QStringLiteral("old"))),
        StackTrace()));
    ui_events::mouseClick(button("fatalRetry"));
    ASSERT_TRUE(waitUntil([&] { return !host->isRetrying(); }));
    ASSERT_NE(host->fatalScreen(), nullptr);
    EXPECT_TRUE(detail().startsWith(QStringLiteral("CoreCallError(")));
    // After a failed attempt the button is usable again and has its label back, so the user can
    // try once more.
    EXPECT_TRUE(button("fatalRetry")->isEnabled());
    EXPECT_EQ(button("fatalRetry")->text(), "Retry");
}

TEST_F(FatalScreenTest, RetryWithoutADocumentsPathKeepsTheSameError) {
    // Without a documents path there is nothing to start the core with, so the retry ends and the
    // first error remains.
    start(CoreLibraryBootstrapState::failed(
        QString(), std::make_exception_ptr(StateError(QStringLiteral("no folder"))), StackTrace()));
    ui_events::mouseClick(button("fatalRetry"));
    ASSERT_TRUE(waitUntil([&] { return !host->isRetrying(); }));
    EXPECT_EQ(detail(), "StateError: no folder");
}

TEST_F(FatalScreenTest, ADamagedStoreIsRecoveredIntoANewOneAndTheApplicationStarts) {
    testing_support::startRealCore();
    const QString documents = testing_support::makeTempDir(QStringLiteral("damaged-docs"));
    QDir(documents).mkpath(QStringLiteral("data"));
    const QString storePath = documents + QStringLiteral("/data/core.sqlite3");
    {
        // The inner block closes the file, so all bytes are written before recovery looks at it.
        QFile file(storePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // These 4096 bytes lack the header of an SQLite file, so the store really is unreadable
        // and not just reported so.
        file.write(QByteArray(4096, 'x'));
    }
    // No step is passed: the wording of the error is enough to bring up the recovery button.
    start(CoreLibraryBootstrapState::failed(
        documents,
        std::make_exception_ptr(StateError(QStringLiteral(
            "The notes store is damaged (file is not a database): ") + storePath)),
        StackTrace()));
    QPushButton* recover = button("fatalRecover");
    // isHidden() tests the button's own flag and does not depend on whether its parents are on
    // screen.
    ASSERT_FALSE(recover->isHidden());
    EXPECT_EQ(recover->text(), "Recover notes");
    ui_events::mouseClick(recover);

    ASSERT_TRUE(waitUntil([&] { return showsApplication(); }));
    ASSERT_FALSE(toasts->visibleToasts().isEmpty());
    EXPECT_EQ(toasts->visibleToasts().last().message, CoreLibraryErrorDialogHost::recoveredText());
    EXPECT_EQ(toasts->visibleToasts().last().type, ToastType::Success);
    // Recovery moves the broken store aside under a new name in the same folder. There must be one
    // such file, with its bytes unchanged, so nothing of the user's data is lost.
    const QStringList kept = QDir(documents + QStringLiteral("/data"))
                                 .entryList({QStringLiteral("core.damaged-*.sqlite3")});
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(documents + QStringLiteral("/data/") + kept[0]);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), QByteArray(4096, 'x'));
}

TEST_F(FatalScreenTest, OnlyADamagedStoreOffersRecovery) {
    start(CoreLibraryBootstrapState::failed(
        QStringLiteral("/nowhere"),
        std::make_exception_ptr(StateError(QStringLiteral(
            "The notes store cannot be written (attempt to write a readonly database)"))),
        StackTrace()));
    // The button exists on the fatal screen in this case too, but stays hidden, because a store
    // that cannot be written is not a damaged one.
    EXPECT_TRUE(button("fatalRecover")->isHidden());
}

TEST_F(FatalScreenTest, TextsFollowTheLanguage) {
    // Switched before the screen is built, so its texts are made in this language from the start.
    // TearDown switches back to English for the tests that follow.
    testing_support::switchAppLanguage(QStringLiteral("zh_CN"));
    start(CoreLibraryBootstrapState{});
    EXPECT_EQ(button("fatalRetry")->text(), QStringLiteral("重试"));
    EXPECT_EQ(button("fatalCopy")->text(), QStringLiteral("复制"));
    EXPECT_EQ(button("fatalExit")->text(), QStringLiteral("退出应用"));
    EXPECT_EQ(button("fatalRecover")->text(), QStringLiteral("恢复笔记"));
    EXPECT_EQ(detail(), QStringLiteral("StateError: 应用核心库启动状态未知（isReady=false "
                                       "且无错误记录）。请完全退出后重新启动；若仍出现请查看日志。"));
    // The second half needs a different state, so the first screen is taken down in the order
    // start() requires.
    window.reset();
    container.reset();
    start(CoreLibraryBootstrapState::failed(
        QStringLiteral("/d"), std::make_exception_ptr(StateError(QStringLiteral("no core"))),
        StackTrace(), CoreStartStep::coreLibrary));
    // Here the whole sentence is compared, not just its beginning as in the English cases.
    EXPECT_EQ(host->fatalScreen()->explanationText(),
              QStringLiteral("Tulm Note 无法加载核心库，因此无法打开你的笔记。请重新安装 Tulm Note "
                             "后再启动。"));
}

} // namespace
