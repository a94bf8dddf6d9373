#pragma once

#include "bridge/notes.h"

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
// A <b> or </b> without its partner stays in the text as it is.
QList<SummaryRun> summaryRuns(const QString& summary, bool fromSearch);

// The runs a row shows for its note: a search's own summary carries hit marks; the plain summary
// standing in for it, and every summary outside a search, is text as it is.
QList<SummaryRun> noteSummaryRuns(const NoteItem& note, bool fromSearch);

// The row's time, local: "16:05" today, "06-10 16:05" this year, "2024-06-10 16:05" before.
// Unparsable text is shown as it came.
QString noteRowTime(const QString& isoTime, const QDateTime& now);
