#pragma once

#include <QDateTime>
#include <QString>

// File names offered for what the user saves of a note (its PDF, its screenshot).
namespace ExportFileName {

// The note's title as a file name: trimmed, each of \ / : * ? " < > | and every control
// character made "_", cut to 80 characters; empty for a blank title.
QString fromTitle(const QString& title);

// "<title>.pdf"; "TulmNote_YYYYMMDD_HHMMSS.pdf" at `localTime` for an untitled note.
QString pdf(const QString& title, const QDateTime& localTime);

} // namespace ExportFileName
