#include "models/space_name_rules.h"

#include <QCoreApplication>

namespace {

// Letters outside the basic plane (CJK extensions) come as surrogate pairs.
char32_t codePointAt(const QString& text, qsizetype& i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        const char32_t point = QChar::surrogateToUcs4(c, text.at(i + 1));
        ++i;
        return point;
    }
    return c.unicode();
}

bool isWordPoint(char32_t point) {
    return QChar::isLetterOrNumber(point) || point == U'_';
}

bool isMarkPoint(char32_t point) {
    const QChar::Category category = QChar::category(point);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

} // namespace

std::optional<SpaceNameRules::Problem> SpaceNameRules::check(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return Problem::Empty;
    if (trimmed.size() > kMaxLength)
        return Problem::TooLong;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const bool first = i == 0;
        const char32_t point = codePointAt(trimmed, i);
        if (isWordPoint(point))
            continue;
        if (first)
            return Problem::BadCharacters;
        if (isMarkPoint(point) || QChar::isSpace(point) || point == U'.' || point == U'-')
            continue;
        return Problem::BadCharacters;
    }
    return std::nullopt;
}

QString SpaceNameRules::message(Problem problem) {
    switch (problem) {
    case Problem::Empty:
        return QCoreApplication::translate("SpaceNameRules", "Space name cannot be empty");
    case Problem::TooLong:
        return QCoreApplication::translate("SpaceNameRules",
                                           "Space name cannot exceed 50 characters");
    case Problem::BadCharacters:
        return QCoreApplication::translate(
            "SpaceNameRules", "A space name may contain only letters, digits, spaces, dots, "
                              "underscores and hyphens, and must start with a letter or digit");
    }
    return QString();
}

std::optional<SpaceMove> spaceMove(const QStringList& ids, int from, int to) {
    if (from < 0 || from >= ids.size() || to < 0 || to > ids.size())
        return std::nullopt;
    QStringList order = ids;
    const QString moved = order.takeAt(from);
    const int at = to > from ? to - 1 : to;
    if (at == from)
        return std::nullopt;
    order.insert(at, moved);
    SpaceMove move{moved, std::nullopt, std::nullopt};
    if (at > 0)
        move.prevId = order.at(at - 1);
    if (at + 1 < order.size())
        move.nextId = order.at(at + 1);
    return move;
}
