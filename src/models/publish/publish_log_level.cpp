/*
 * Reads levels out of log lines and filters a log by them. parseLine looks at one line alone;
 * resolveEffectiveLevels and filterLines walk the lines from the top and carry the last level
 * found down to lines without one. Both therefore need the lines in their original order. Names
 * written by token are read back by fromToken.
 */
#include "models/publish/publish_log_level.h"

namespace PublishLogLevels {

QString token(PublishLogLevel level) {
    switch (level) {
    case PublishLogLevel::debug:
        return QStringLiteral("DEBUG");
    case PublishLogLevel::info:
        return QStringLiteral("INFO");
    case PublishLogLevel::warn:
        return QStringLiteral("WARN");
    case PublishLogLevel::error:
        return QStringLiteral("ERROR");
    }
    return {};
}

PublishLogLevelSet all() {
    return {PublishLogLevel::debug, PublishLogLevel::info, PublishLogLevel::warn,
            PublishLogLevel::error};
}

// Compares membership level by level, because the set is a plain list that may hold duplicates:
// {info, info} equals {info}.
bool sameSet(const PublishLogLevelSet& a, const PublishLogLevelSet& b) {
    for (PublishLogLevel level : all())
        if (a.contains(level) != b.contains(level))
            return false;
    return true;
}

bool isAll(const PublishLogLevelSet& set) {
    return sameSet(set, all());
}

// Leading blanks are skipped, then one token of any content, and the next token must be the whole
// level word. "12:00 warn disk" gives warn, while "12:00 warn: disk" gives none because the colon
// belongs to the word.
std::optional<PublishLogLevel> parseLine(QStringView line) {
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && line[i].isSpace())
        ++i;
    // Skip the first token.
    while (i < n && !line[i].isSpace())
        ++i;
    if (i >= n)
        return std::nullopt;
    while (i < n && line[i].isSpace())
        ++i;
    const qsizetype start = i;
    while (i < n && !line[i].isSpace())
        ++i;
    // Reached with nothing left when only blanks follow the first token.
    if (start >= n)
        return std::nullopt;
    const QStringView word = line.mid(start, i - start);
    // Level words are short; anything longer is no level.
    if (word.size() > 7)
        return std::nullopt;
    const QString upper = word.toString().toUpper();
    if (upper == QLatin1String("DEBUG"))
        return PublishLogLevel::debug;
    if (upper == QLatin1String("INFO"))
        return PublishLogLevel::info;
    if (upper == QLatin1String("WARN") || upper == QLatin1String("WARNING"))
        return PublishLogLevel::warn;
    if (upper == QLatin1String("ERROR"))
        return PublishLogLevel::error;
    return std::nullopt;
}

// The result has one entry per line, at the same index. For the lines "x", "t ERROR a", "b" it is
// none, error, error.
QList<std::optional<PublishLogLevel>> resolveEffectiveLevels(const QStringList& lines) {
    QList<std::optional<PublishLogLevel>> out;
    out.reserve(lines.size());
    std::optional<PublishLogLevel> last;
    for (const QString& line : lines) {
        if (const auto own = parseLine(line))
            last = own;
        out.append(last);
    }
    return out;
}

QStringList filterLines(const QStringList& lines, const PublishLogLevelSet& enabled) {
    if (isAll(enabled))
        return lines;
    QStringList out;
    std::optional<PublishLogLevel> last;
    for (const QString& line : lines) {
        if (const auto own = parseLine(line))
            last = own;
        // Lines before the first level are kept even when enabled is empty. The carrying of last
        // has to match resolveEffectiveLevels, or the shown levels and the filter would disagree.
        if (!last || enabled.contains(*last))
            out.append(line);
    }
    return out;
}

// Accepts just the four names that token writes, so "WARNING" gives none here although parseLine
// takes it as warn.
std::optional<PublishLogLevel> fromToken(const QString& text) {
    const QString upper = text.trimmed().toUpper();
    for (PublishLogLevel level : all())
        if (upper == token(level))
            return level;
    return std::nullopt;
}

} // namespace PublishLogLevels
