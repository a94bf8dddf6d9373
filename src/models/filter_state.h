#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The kinds of view, in this order.
enum class FilterType { all, inbox, trash, space };

QString toString(FilterType type);

// The current view: a system directory or a user space, optionally narrowed to one tag path.
// The default value is All Notes without a tag.
struct FilterState {
    // Absent or "all": All Notes; "inbox" or empty: the inbox; "trash": the trash; else a space.
    std::optional<QString> spaceId;
    // The applied tag path as it was handed in (with or without a trailing "/"); absent for none.
    std::optional<QString> tagFullPath;

    FilterType type() const;
    bool isTrash() const;
    // The tag path to narrow a query by: none when absent or empty.
    std::optional<QString> effectiveTagPath() const;

    // Texts compared exactly: an absent space and "all" are different values although both
    // show All Notes.
    bool operator==(const FilterState& other) const {
        return type() == other.type() && spaceId == other.spaceId &&
               tagFullPath == other.tagFullPath;
    }
};

size_t qHash(const FilterState& filter, size_t seed = 0);
QString toString(const FilterState& filter);
