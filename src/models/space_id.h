#pragma once

#include <QString>

#include <optional>

// Which system directory a space identifier names. Only the three words are compared ignoring
// case; the empty text is the inbox as the sidebar stores it; nothing is trimmed.
struct SpaceId {
    static inline const QString kAll = QStringLiteral("all");
    static inline const QString kInbox = QStringLiteral("inbox");
    static inline const QString kTrash = QStringLiteral("trash");

    // Absent, or "all" in any case.
    static bool isAll(const std::optional<QString>& spaceId) {
        return !spaceId || spaceId->compare(kAll, Qt::CaseInsensitive) == 0;
    }
    // "inbox" in any case, or the empty text; never an absent identifier.
    static bool isInbox(const std::optional<QString>& spaceId) {
        return spaceId &&
               (spaceId->isEmpty() || spaceId->compare(kInbox, Qt::CaseInsensitive) == 0);
    }
    // "trash" in any case.
    static bool isTrash(const std::optional<QString>& spaceId) {
        return spaceId && spaceId->compare(kTrash, Qt::CaseInsensitive) == 0;
    }
};
