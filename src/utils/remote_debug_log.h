#pragma once

#include <QString>

class QWidget;

// Tagged debug lines: "[tag] message" at debug level.
struct RemoteDebugLog {
    static void log(const QString& message, const QString& tag);
    // The keyboard and window metrics of `context`, for the keyboard avoidance of modals.
    // Desktop windows have no on-screen keyboard or safe area: both insets are 0.
    static void logKeyboardInsets(const QString& tag, const QWidget* context, int buildNumber);
};
