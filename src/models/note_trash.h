#pragma once

#include <QString>

#include <optional>

// The one test for "this note is in the trash": it carries a deletion time that is not blank.
// Every menu, command and view asks this, so a trashed note is never moved to the trash again.
inline bool isNoteInTrash(const std::optional<QString>& deletedAt) {
    return deletedAt.has_value() && !deletedAt->trimmed().isEmpty();
}
