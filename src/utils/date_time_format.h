#pragma once

#include <QDateTime>
#include <QString>

struct FormatDateTimeOptions {
    bool includeSeconds = true;
    // Today's dates show the time only.
    bool omitCurrentDate = false;
    // Dates of the current year leave the year out.
    bool omitCurrentYear = false;
};

// The date-and-time text of lists and headers: "2025-06-10 16:05:09", "06-10 16:05",
// "16:05:09". The input is an ISO 8601 date-time (a space may stand for the "T"; without a
// zone it is local time), shown in local time. Text that does not parse comes back unchanged.
QString formatDateTime(const QString& text, const FormatDateTimeOptions& options = {});
// The same against a given current time (tests).
QString formatDateTime(const QString& text, const FormatDateTimeOptions& options,
                       const QDateTime& now);
