#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One run of a row's summary: plain text or a search hit.
struct SummaryRun {
    QString text;
    bool hit = false;

    bool operator==(const SummaryRun&) const = default;
};

// Splits a summary into runs. A search summary comes from the core with every match wrapped in
// <b>…</b> and the rest escaped as HTML; a plain summary is literal text and is kept as it is.
// An unclosed <b> marks the rest as a hit; a stray </b> is dropped.
QList<SummaryRun> summaryRuns(const QString& summary, bool fromSearch);

// The row's time: today's notes by clock time, older ones by date. Unparsable text is shown as
// it came.
QString noteRowTime(const QString& isoTime, const QDateTime& now);
