/*
 * Checks the notice shown after a file is saved, from its name and width helpers to the button
 * that reveals the file in its folder. Revealing is tried through the desktop's file manager
 * service first and falls back to opening the folder; the tests replace the process runner and the
 * URL opener to watch both ways. The last test covers the toasts, which share a host widget with
 * the snack bar.
 */
#include "utils/saved_file_snack_bar.h"

#include "support/test_support.h"
#include "utils/file_manager_reveal.h"
#include "widgets/common/toast_host.h"

#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace {

using testing_support::waitUntil;

TEST(SavedFileSnackBarTest, FileNamesAndWidths) {
    // A path with a backslash is cut at the backslash, so the slash after it stays part of the
    // name.
    EXPECT_EQ(fileNameFromPath("C:\\docs\\a/b.pdf"), "a/b.pdf");
    EXPECT_EQ(fileNameFromPath("/home/u/b.pdf"), "b.pdf");
    EXPECT_EQ(fileNameFromPath("b.pdf"), "b.pdf");
    const QString forty(40, QLatin1Char('x'));
    // Forty characters become 31 plus the ellipsis, 32 in all, and a name of exactly 32 is left
    // alone.
    EXPECT_EQ(truncateFileNameForDisplay(forty), QString(31, QLatin1Char('x')) + "…");
    const QString thirtyTwo(32, QLatin1Char('y'));
    EXPECT_EQ(truncateFileNameForDisplay(thirtyTwo), thirtyTwo);
    // The bar is 48 narrower than its window, 400 - 48 = 352, until the cap of 480 takes over:
    // 1280 - 48 would be 1232.
    EXPECT_EQ(snackBarCappedWidth(400), 352);
    EXPECT_EQ(snackBarCappedWidth(1280), 480);
}

TEST(SavedFileSnackBarTest, ShowsTheSavedNameAndReportsARevealFailure) {
    QWidget window;
    window.resize(400, 300);
    ToastHost host(&window);
    window.show();
    // The file is never created, which is what makes the reveal fail later.
    const QString missing = QDir(testing_support::makeTempDir()).filePath("report.pdf");
    QStringList errors;
    SavedFileSnackBarOptions options;
    options.filePath = missing;
    options.onError = [&](const QString& message) { errors << message; };
    FileManagerReveal reveal;
    showSavedFileSnackBar(&window, reveal, options);

    QWidget* bar = host.snackBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->width(), 352);
    EXPECT_EQ(bar->findChild<QLabel*>()->property("fullText").toString(), "Saved as: report.pdf");
    auto* action = bar->findChild<QPushButton*>();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Show in Folder");
    ui_events::mouseClick(action);
    // The failure is reported asynchronously, so the test has to keep the event loop turning until
    // it arrives.
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors[0],
              "The folder could not be opened. The file may have been moved or deleted.");
}

TEST(FileManagerRevealTest, AsksTheFileManagerServiceWithThePathAsOneArgument) {
    // The comma and the spaces are deliberate: dbus-send splits array values at commas, so the
    // path must be encoded to remain one item.
    const QString folder = testing_support::makeTempDir(QStringLiteral("reveal, with comma"));
    const QString file = QDir(folder).filePath("a b.txt");
    QFile(file).open(QIODevice::WriteOnly);
    QStringList programs;
    QList<QStringList> arguments;
    // The fake runner reads this by reference on each run, so changing it later changes the next
    // answer.
    int exitCode = 0;
    QList<QUrl> opened;
    FileManagerReveal revealer(
        [&](QString program, QStringList args) -> QCoro::Task<FileManagerReveal::ProcessResult> {
            programs << program;
            arguments << args;
            co_return FileManagerReveal::ProcessResult{true, exitCode, {}};
        },
        [&](const QUrl& url) {
            opened << url;
            return true;
        });
    bool done = false;
    // The coroutine reaches its captures through this closure, so the closure must be a named
    // variable that outlives the run.
    auto reveal = [&]() -> QCoro::Task<void> {
        co_await revealer.reveal(file);
        done = true;
    };
    auto task = reveal();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(programs, QStringList{"dbus-send"});
    // This refers into the list, so it must not be used once another run has appended to it.
    const QStringList& args = arguments[0];
    EXPECT_TRUE(args.contains("org.freedesktop.FileManager1.ShowItems"));
    const QString item = args.filter("array:string:").value(0);
    // Decoding the item must give back the exact path, which shows that the encoding loses
    // nothing.
    EXPECT_EQ(QUrl(item.mid(QStringLiteral("array:string:").size())).toLocalFile(), file);
    EXPECT_FALSE(item.mid(13).contains(QLatin1Char(','))); // dbus-send would split there
    EXPECT_TRUE(opened.isEmpty());

    // No file manager service: the folder opens instead.
    exitCode = 1;
    done = false;
    auto again = reveal();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The fallback gets the folder that holds the file, not the file itself.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

} // namespace

// Toasts and snack bars show error texts, names and paths from outside as they are.
TEST(ToastHostTest, MessagesThatLookLikeMarkupAreShownAsText) {
    QWidget window;
    window.resize(400, 300);
    ToastHost host(&window);
    window.show();
    const QString message = QStringLiteral("Command execution failed: <b>x</b> <img src=a>");
    QWidget* toast = host.showToast(message, ToastType::Error);
    ASSERT_NE(toast, nullptr);
    auto* label = toast->findChild<QLabel*>(QStringLiteral("appToastMessage"));
    ASSERT_NE(label, nullptr);
    // A label left on Qt's automatic format would take this message for rich text and hide the
    // tags.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), message);
}
