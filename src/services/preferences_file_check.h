#pragma once

#include <QString>

class Logger;

// Looks at the preferences file before anything reads it. Qt reads a preferences file it cannot
// open or parse as if it were empty, and the next save replaces it with the few values set
// since, so the user's other settings would go without a word; this says so in the log.
// Returns whether a warning was logged.
bool warnIfPreferencesFileUnusable(Logger& logger);
bool warnIfPreferencesFileUnusable(Logger& logger, const QString& path);
