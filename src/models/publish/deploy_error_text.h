#pragma once

#include <QString>

#include <exception>

// What the user reads about a failed deploy, validation or project list: a sentence in the
// interface's language that says what failed and what to do. `detail` is the core's own
// English message (also as older versions stored it, "CoreCallError(...)"); it belongs in the
// log, not on screen. Empty for an empty detail.
QString deployErrorSentence(const QString& detail);
// The message of a caught error without its type wrapper, for the log and for the above.
QString deployErrorDetail(const std::exception& error);
