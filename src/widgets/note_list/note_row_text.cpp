#include "widgets/note_list/note_row_text.h"

#include "utils/date_time_format.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

QString unescapeHtml(QString text) {
    if (!text.contains(u'&'))
        return text;
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    // Last, so "&amp;lt;" stays "&lt;".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

void append(QList<SummaryRun>& runs, const QString& text, bool hit) {
    if (text.isEmpty())
        return;
    if (!runs.isEmpty() && runs.last().hit == hit)
        runs.last().text += text;
    else
        runs.append({text, hit});
}

} // namespace

QList<SummaryRun> summaryRuns(const QString& summary, bool fromSearch) {
    QList<SummaryRun> runs;
    if (!fromSearch) {
        append(runs, summary, false);
        return runs;
    }
    // Shortest pairs on one line; a marker without its partner is shown as it is.
    static const QRegularExpression hit(QStringLiteral("<b>(.*?)</b>"));
    qsizetype pos = 0;
    for (QRegularExpressionMatchIterator it = hit.globalMatch(summary); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        append(runs, unescapeHtml(summary.mid(pos, match.capturedStart() - pos)), false);
        append(runs, unescapeHtml(match.captured(1)), true);
        pos = match.capturedEnd();
    }
    append(runs, unescapeHtml(summary.mid(pos)), false);
    return runs;
}

QList<SummaryRun> noteSummaryRuns(const NoteItem& note, bool fromSearch) {
    if (!note.summary.isEmpty())
        return summaryRuns(note.summary, fromSearch);
    return summaryRuns(note.altSummary.value_or(QString()), false);
}

QString noteRowTime(const QString& isoTime, const QDateTime& now) {
    return formatDateTime(isoTime, {.includeSeconds = false, .omitCurrentDate = true,
                                    .omitCurrentYear = true},
                          now);
}
