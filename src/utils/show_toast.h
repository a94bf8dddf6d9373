#pragma once

#include "widgets/common/toast_host.h"

#include <QString>

#include <exception>
#include <optional>

// Shows a toast through the application's toast host: centred, without a close button,
// closing by itself after `durationMs` (3 s for success, 5 s otherwise). Never fails; without
// a host the message is only logged.
void showToast(const QString& message, ToastType type,
               std::optional<int> durationMs = std::nullopt);

// The colour of a message snack bar: the theme's (plain), red 700 (error), orange 700 (warning).
enum class SnackBarTone { plain, error, warning };

// A one-line message at the bottom of the window that hides after 4 seconds, replacing the one
// shown. Never fails; without a host the message is only logged.
void showMessageSnackBar(const QString& message, SnackBarTone tone = SnackBarTone::plain);

// How a failure reaches the user: `sentence` is a translated sentence that says what failed and
// what to do; the error's own text (type names, the core's wording, paths) goes only to the
// log, after `logContext`. Shown as an error toast.
void showFailureToast(const QString& sentence, const QString& logContext,
                      const std::exception& error);
