#include "utils/date_time_format.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

QDateTime parseIsoDateTime(const QString& text) {
    QString normalized = text.trimmed();
    // "2025-06-10 08:05:09" is accepted as well as "2025-06-10T08:05:09".
    static const QRegularExpression spaceSeparator(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) "));
    normalized.replace(spaceSeparator, QStringLiteral("\\1T"));
    QDateTime parsed = QDateTime::fromString(normalized, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(normalized, Qt::ISODate);
    if (!parsed.isValid()) {
        // A bare date is midnight local time.
        const QDate date = QDate::fromString(normalized, Qt::ISODate);
        if (date.isValid())
            parsed = date.startOfDay();
    }
    return parsed;
}

} // namespace

QString formatDateTime(const QString& text, const FormatDateTimeOptions& options) {
    return formatDateTime(text, options, QDateTime::currentDateTime());
}

QString formatDateTime(const QString& text, const FormatDateTimeOptions& options,
                       const QDateTime& now) {
    const QDateTime parsed = parseIsoDateTime(text);
    if (!parsed.isValid())
        return text;
    const QDateTime local = parsed.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString time = local.toString(options.includeSeconds ? QStringLiteral("HH:mm:ss")
                                                               : QStringLiteral("HH:mm"));
    if (options.omitCurrentDate && local.date() == today)
        return time;
    const QString year = options.omitCurrentYear && local.date().year() == today.year()
                             ? QString()
                             : QString::number(local.date().year()) + QLatin1Char('-');
    return year + local.toString(QStringLiteral("MM-dd")) + QLatin1Char(' ') + time;
}
