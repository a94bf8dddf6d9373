#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a space name may be: trimmed, not empty, at most 50 UTF-16 units, starting with a letter,
// digit or "_" of any script, then letters, digits, combining marks, white space, ".", "_", "-".
struct SpaceNameRules {
    static constexpr int kMaxLength = 50;

    enum class Problem { Empty, TooLong, BadCharacters };

    // The first rule the trimmed name breaks, or none.
    static std::optional<Problem> check(const QString& name);
    // The rule's message in the interface's language.
    static QString message(Problem problem);
};

// A move in a list of space ids: the moved id and its new neighbours.
struct SpaceMove {
    QString spaceId;
    std::optional<QString> prevId;
    std::optional<QString> nextId;

    bool operator==(const SpaceMove&) const = default;
};

// Moves the id at `from` to `to`, where `to` counts positions before the removal (as a list
// drag reports them). None when either position is outside the list or nothing moves.
std::optional<SpaceMove> spaceMove(const QStringList& ids, int from, int to);
