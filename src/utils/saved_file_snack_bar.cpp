/*
 * Builds the snack bar that follows a saved file and handles its button. The text is put together
 * from the options and the file's path, and the button starts a coroutine that asks the file
 * manager to show the file. A failure there goes to the log in full and to the caller's onError as
 * a translated sentence.
 */
#include "utils/saved_file_snack_bar.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "theme/app_theme.h"
#include "utils/file_manager_reveal.h"
#include "widgets/common/toast_host.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

constexpr int kMaxDisplayLength = 32;

// The path and callback are taken by value because the coroutine can outlive the click that
// started it; the revealer is a reference and must live until the coroutine ends.
QCoro::Task<void> revealOrReport(FileManagerReveal& revealer, QString path,
                                 std::function<void(const QString&)> onError) {
    try {
        auto reveal = revealer.reveal(path);
        co_await reveal;
    } catch (const std::exception& error) {
        appLog().warning(QStringLiteral("[SavedFile] showing ") + path +
                             QStringLiteral(" in its folder failed: "),
                         error);
        if (onError)
            onError(QCoreApplication::translate(
                "SavedFileSnackBar",
                "The folder could not be opened. The file may have been moved or deleted."));
    }
}

} // namespace

QString fileNameFromPath(const QString& path) {
    const qsizetype backslash = path.lastIndexOf(QLatin1Char('\\'));
    if (backslash >= 0)
        return path.mid(backslash + 1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path that ends in its separator gives an empty name.
    if (slash >= 0)
        return path.mid(slash + 1);
    return path;
}

QString truncateFileNameForDisplay(const QString& name) {
    if (name.size() <= kMaxDisplayLength)
        return name;
    // The ellipsis takes the 32nd place, so a name of 33 units comes out at exactly the limit.
    return name.left(kMaxDisplayLength - 1) + QStringLiteral("…");
}

double snackBarCappedWidth(double windowWidth) {
    // A window of 400 gives 352; from 528 upwards the result stays at 480.
    return std::min(windowWidth - 48, 480.0);
}

void showSavedFileSnackBar(const QPointer<QWidget>& context, FileManagerReveal& reveal,
                           SavedFileSnackBarOptions options) {
    if (!context)
        return;
    ToastHost* host = ToastHost::current();
    if (!host)
        return;
    const QString displayName = options.displayName.value_or(
        truncateFileNameForDisplay(fileNameFromPath(options.filePath)));
    // The second truncation matters for a displayName given by the caller; a name derived from the
    // path is already within the limit and passes unchanged.
    const QString message =
        options.message.value_or(QCoreApplication::translate("SavedFileSnackBar", "Saved as: %1")
                                     .arg(truncateFileNameForDisplay(displayName)));
    const AppColorScheme& colors = AppTheme::current().colors;
    SnackBarOptions bar;
    bar.text = message;
    bar.background = colors.primary;
    bar.foreground = colors.onPrimary;
    bar.width = int(snackBarCappedWidth(context->window()->width()));
    bar.actionLabel = QCoreApplication::translate("SavedFileSnackBar", "Show in Folder");
    // A click can come after this function has returned, so the path and callback are copied into
    // the action.
    bar.onAction = [&reveal, path = options.filePath, onError = options.onError] {
        fireAndForget(revealOrReport(reveal, path, onError), QStringLiteral("Show in Folder"));
    };
    bar.autoCloseMs = 4000;
    host->showSnackBar(bar);
}
