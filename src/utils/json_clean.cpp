/*
 * Turns JSON that may arrive as a ready object or as quoted text into a QJsonObject. Text loses
 * its surrounding quotes before it is parsed, and a value that is neither object nor text ends in
 * an exception that prints it.
 */
#include "utils/json_clean.h"

#include "platform/app_error.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

bool wrappedIn(const QString& text, QChar quote) {
    // The length check keeps a lone quote from counting as both ends of a pair, and keeps front()
    // and back() off an empty string.
    return text.size() >= 2 && text.front() == quote && text.back() == quote;
}

QString valueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // 17 significant digits tell any two doubles apart, so 0.1 prints as 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        return QStringLiteral("undefined");
    default:
        return value.toString();
    }
}

} // namespace

QString cleanJsonString(const QString& text) {
    QString out = text;
    // Double quotes go first: "'x'" loses both pairs and gives x, while '"x"' loses the single
    // quotes and keeps the double ones.
    if (wrappedIn(out, QLatin1Char('"')))
        out = out.mid(1, out.size() - 2);
    if (wrappedIn(out, QLatin1Char('\'')))
        out = out.mid(1, out.size() - 2);
    return out;
}

QJsonObject cleanJsonMap(const QJsonValue& value) {
    if (value.isObject())
        return value.toObject();
    if (value.isString()) {
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(cleanJsonString(value.toString()).toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            throw FormatError(error.errorString());
        if (!document.isObject())
            throw FormatError(QStringLiteral("JSON text is not an object"));
        return document.object();
    }
    throw GenericError(QStringLiteral("Invalid JSON: ") + valueText(value));
}
