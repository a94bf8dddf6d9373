/*
 * Works out which rows a list view currently shows and turns an anchor note and a target row into
 * the ids between them. The geometry half reads the view's layout; the range half needs only the
 * ids in row order, so an anchor index is first resolved from its id.
 */
#include "widgets/note_list/note_list_viewport_indices.h"

#include <QListView>

#include <algorithm>

NoteListViewportIndices::Range NoteListViewportIndices::visibleNoteIndexRange(int count,
                                                                              const QListView* list) {
    if (count < 1)
        return {std::nullopt, std::nullopt};
    // Without a measurable viewport, row 0 stands for both edges.
    if (!list || !list->model() || list->viewport()->height() <= 0)
        return {0, 0};
    const QRect area = list->viewport()->rect();
    // The count may differ from the model's rows, and only rows in both are measured.
    const int rows = std::min(count, list->model()->rowCount());
    std::optional<int> first;
    std::optional<int> last;
    // Rows are laid out top to bottom: start near the top edge and stop past the bottom one.
    const QModelIndex top = list->indexAt(QPoint(area.left() + 1, area.top()));
    int row = top.isValid() ? std::max(0, top.row() - 1) : 0;
    for (; row < rows; ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // Partly visible rows count, since only those wholly outside are passed over.
        if (rect.bottom() < area.top())
            continue;
        if (rect.top() > area.bottom())
            break;
        if (!first)
            first = row;
        last = row;
    }
    // No measured row overlaps the viewport, so the whole count is reported.
    if (!first)
        return {0, count - 1};
    return {first, last};
}

std::optional<int> NoteListViewportIndices::visibleEdgeNoteIndex(int count, bool last,
                                                                 const QListView* list) {
    const Range range = visibleNoteIndexRange(count, list);
    return last ? range.second : range.first;
}

std::optional<int> NoteListRanges::resolveAnchorIndex(const QString& anchorNoteId,
                                                      const QStringList& rowIds) {
    if (anchorNoteId.isEmpty())
        return std::nullopt;
    const qsizetype at = rowIds.indexOf(anchorNoteId);
    if (at < 0)
        return std::nullopt;
    return int(at);
}

QStringList NoteListRanges::noteIdsInInclusiveRange(int anchorIndex, const QStringList& rowIds,
                                                    int targetIndex) {
    if (rowIds.isEmpty())
        return {};
    const int lastRow = int(rowIds.size()) - 1;
    // Clamping keeps stale indices usable: with 4 rows, anchor 9 becomes 3, and target 1 then
    // yields rows 1 to 3.
    const int a = std::clamp(anchorIndex, 0, lastRow);
    const int b = std::clamp(targetIndex, 0, lastRow);
    return rowIds.mid(std::min(a, b), std::abs(a - b) + 1);
}
