/*
 * Hands short messages to the current toast host and falls back to the log when there is none. The
 * host is looked up on each call, so callers need not know whether one exists.
 */
#include "utils/show_toast.h"

#include "platform/logger.h"

void showToast(const QString& message, ToastType type, std::optional<int> durationMs) {
    if (ToastHost* host = ToastHost::current()) {
        host->showToast(message, type, durationMs);
        return;
    }
    appLog().info(QStringLiteral("toast (no host): ") + message);
}

void showMessageSnackBar(const QString& message, SnackBarTone tone) {
    ToastHost* host = ToastHost::current();
    if (!host) {
        appLog().info(QStringLiteral("snack bar (no host): ") + message);
        return;
    }
    SnackBarOptions bar;
    bar.text = message;
    if (tone == SnackBarTone::error)
        bar.background = QColor(0xD3, 0x2F, 0x2F);
    else if (tone == SnackBarTone::warning)
        bar.background = QColor(0xF5, 0x7C, 0x00);
    // The plain tone sets neither colour and leaves the defaults of SnackBarOptions in place.
    if (tone != SnackBarTone::plain)
        bar.foreground = Qt::white;
    host->showSnackBar(bar);
}

void showFailureToast(const QString& sentence, const QString& logContext,
                      const std::exception& error) {
    // The error itself is logged first; the toast gets only the sentence.
    appLog().error(logContext + QStringLiteral(": "), error);
    showToast(sentence, ToastType::Error);
}
