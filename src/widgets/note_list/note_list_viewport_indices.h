#pragma once

#include <QStringList>

#include <optional>
#include <utility>

class QListView;

// Which note rows the list shows, so that the first arrow key starts at a visible row.
struct NoteListViewportIndices {
    using Range = std::pair<std::optional<int>, std::optional<int>>;

    // The first and last of the `count` note rows at least partly inside the viewport; rows
    // past `count` (a loading or end row) do not count. No rows: (none, none); a view that is
    // not laid out yet: (0, 0); no row inside the viewport: the whole list.
    static Range visibleNoteIndexRange(int count, const QListView* list);
    // The last visible row when `last`, else the first.
    static std::optional<int> visibleEdgeNoteIndex(int count, bool last, const QListView* list);
};

// The two range operations of Shift-click selection.
struct NoteListRanges {
    // The row of the anchor note; none for a blank id or a note no longer listed.
    static std::optional<int> resolveAnchorIndex(const QString& anchorNoteId,
                                                 const QStringList& rowIds);
    // The ids from the smaller to the larger index (both clamped to the rows), in list order.
    static QStringList noteIdsInInclusiveRange(int anchorIndex, const QStringList& rowIds,
                                               int targetIndex);
};
