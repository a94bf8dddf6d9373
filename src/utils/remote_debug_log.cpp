/*
 * Writes tagged lines to the application log at debug level, including one that records a window's
 * size for a numbered build.
 */
#include "utils/remote_debug_log.h"

#include "platform/logger.h"

#include <QWidget>

void RemoteDebugLog::log(const QString& message, const QString& tag) {
    appLog().debug(QLatin1Char('[') + tag + QStringLiteral("] ") + message);
}

void RemoteDebugLog::logKeyboardInsets(const QString& tag, const QWidget* context,
                                       int buildNumber) {
    // Measures the top-level window, not the widget itself; a null context is logged as size 0x0.
    const QWidget* window = context ? context->window() : nullptr;
    const double width = window ? window->width() : 0;
    const double height = window ? window->height() : 0;
    log(QStringLiteral(" build #%1 viewInsets.bottom=%2 size=(%3x%4) padding.bottom=%5")
            .arg(buildNumber)
            .arg(0.0, 0, 'f', 1)
            .arg(width, 0, 'f', 0)
            .arg(height, 0, 'f', 0)
            .arg(0.0, 0, 'f', 1),
        tag);
}
