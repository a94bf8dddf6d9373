#include "utils/show_toast.h"

#include "platform/logger.h"

void showToast(const QString& message, ToastType type, std::optional<int> durationMs) {
    if (ToastHost* host = ToastHost::current()) {
        host->showToast(message, type, durationMs);
        return;
    }
    appLog().info(QStringLiteral("toast (no host): ") + message);
}
