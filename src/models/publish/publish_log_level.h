#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The level of a log line: its second whitespace-separated token ("<time> INFO message").
// A line without one shows and hides with the nearest line above that has one (a stack trace
// under an ERROR line stays with it).
enum class PublishLogLevel { debug, info, warn, error };

// The enabled levels, in the order DEBUG, INFO, WARN, ERROR.
using PublishLogLevelSet = QList<PublishLogLevel>;

namespace PublishLogLevels {

// "DEBUG", "INFO", "WARN", "ERROR".
QString token(PublishLogLevel level);
// The four levels in order.
PublishLogLevelSet all();
// Same levels, whatever the order.
bool sameSet(const PublishLogLevelSet& a, const PublishLogLevelSet& b);
bool isAll(const PublishLogLevelSet& set);

std::optional<PublishLogLevel> parseLine(QStringView line);
QList<std::optional<PublishLogLevel>> resolveEffectiveLevels(const QStringList& lines);
// The lines of the enabled levels (and those before the first line with a level); the list
// itself when every level is enabled.
QStringList filterLines(const QStringList& lines, const PublishLogLevelSet& enabled);
// A stored token: "DEBUG", "INFO", "WARN", "ERROR" in any case, around blanks.
std::optional<PublishLogLevel> fromToken(const QString& text);

} // namespace PublishLogLevels
