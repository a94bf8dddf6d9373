/*
 * Turns the strings stored for a note into what its list row displays. summaryRuns() cuts a search
 * text at its bold tags first and unescapes each piece afterwards, so an escaped tag in the note's
 * own words is not taken for a hit mark. noteRowTime() chooses between clock time, month with day,
 * and full date.
 */
#include "widgets/note/list/note_row_text.h"

#include <QDateTime>
#include <QLocale>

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

// Drops empty pieces and joins neighbours of the same kind, so "<b>a</b><b>b</b>" comes out as the
// single hit "ab".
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
    static const QString open = QStringLiteral("<b>");
    static const QString close = QStringLiteral("</b>");
    bool hit = false;
    qsizetype pos = 0;
    // Each turn handles the nearer of the next two tags: "x <b>y</b> z" gives "x " plain, "y" as a
    // hit and " z" plain. `hit` is a flag, not a depth, so one closing tag ends nested opening
    // ones.
    while (pos < summary.size()) {
        const qsizetype nextOpen = summary.indexOf(open, pos, Qt::CaseInsensitive);
        const qsizetype nextClose = summary.indexOf(close, pos, Qt::CaseInsensitive);
        qsizetype tag = -1;
        qsizetype tagLength = 0;
        bool opens = false;
        if (nextOpen >= 0 && (nextClose < 0 || nextOpen < nextClose)) {
            tag = nextOpen;
            tagLength = open.size();
            opens = true;
        } else if (nextClose >= 0) {
            tag = nextClose;
            tagLength = close.size();
        }
        if (tag < 0) {
            append(runs, unescapeHtml(summary.mid(pos)), hit);
            break;
        }
        append(runs, unescapeHtml(summary.mid(pos, tag - pos)), hit);
        hit = opens;
        pos = tag + tagLength;
    }
    return runs;
}

QString noteRowTime(const QString& isoTime, const QDateTime& now) {
    QDateTime time = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(isoTime, Qt::ISODate);
    if (!time.isValid())
        return isoTime;
    // Both times go to local time first, so "today" follows the reader's calendar and not UTC's.
    const QDateTime local = time.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const QLocale locale;
    if (local.date() == localNow.date())
        return locale.toString(local.time(), QLocale::ShortFormat);
    // Seen on 5 May 2024, a note of 3 May 2024 reads "May 3" in English, while one of December
    // 2023 gets the locale's short date with its year.
    if (local.date().year() == localNow.date().year())
        return locale.toString(local.date(), QStringLiteral("MMM d"));
    return locale.toString(local.date(), QLocale::ShortFormat);
}
