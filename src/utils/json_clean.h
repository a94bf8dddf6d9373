#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// JSON text that arrives quoted: one pair of surrounding double quotes is removed, then one
// pair of surrounding single quotes.
QString cleanJsonString(const QString& text);

// A JSON object as it is; a text cleaned with cleanJsonString and decoded (it must hold an
// object: FormatError otherwise); any other value: GenericError "Invalid JSON: " + the value.
QJsonObject cleanJsonMap(const QJsonValue& value);
