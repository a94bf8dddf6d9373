/*
 * Keeps the palette's search text and the selected row, and emits changed when either moves. The
 * rows are not stored: callers get them from filtered and pass them back in, so the index refers
 * to the filtered list.
 */
#include "widgets/common/command_palette/command_palette_controller.h"

#include <algorithm>

void CommandPaletteController::resetForOpen() {
    m_query.clear();
    m_selectedIndex = 0;
    emit changed();
}

void CommandPaletteController::setQuery(const QString& text) {
    if (text == m_query)
        return;
    m_query = text;
    m_selectedIndex = 0;
    emit changed();
}

// Trims and lowercases only a copy of the query; a blank one returns the rows unfiltered.
CommandPaletteController::Rows CommandPaletteController::filtered(const Rows& rows) const {
    const QString query = m_query.trimmed().toLower();
    if (query.isEmpty())
        return rows;
    Rows matching;
    for (const CommandPaletteDisplayRow& row : rows) {
        if (row.matchesQuery(query))
            matching.append(row);
    }
    return matching;
}

void CommandPaletteController::moveSelection(int delta, const Rows& filteredRows) {
    const std::optional<int> next =
        nextListIndexByDelta(m_selectedIndex, delta, int(filteredRows.size()));
    if (!next || *next == m_selectedIndex)
        return;
    m_selectedIndex = *next;
    // Armed before the signal, so that listeners reacting to changed find the gate already set.
    m_scrollGate.arm();
    emit changed();
}

void CommandPaletteController::moveSelectionToStart(const Rows& filteredRows) {
    if (filteredRows.isEmpty() || m_selectedIndex == 0)
        return;
    m_selectedIndex = 0;
    m_scrollGate.arm();
    emit changed();
}

void CommandPaletteController::moveSelectionToEnd(const Rows& filteredRows) {
    const int last = int(filteredRows.size()) - 1;
    if (filteredRows.isEmpty() || m_selectedIndex == last)
        return;
    m_selectedIndex = last;
    m_scrollGate.arm();
    emit changed();
}

// Out-of-range indexes are clamped, so 9 among 4 rows selects 3. Unlike the move methods, this
// leaves the scroll gate alone.
void CommandPaletteController::jumpToFilteredIndex(int index, const Rows& filteredRows) {
    if (filteredRows.isEmpty())
        return;
    const int clamped = std::clamp(index, 0, int(filteredRows.size()) - 1);
    if (clamped == m_selectedIndex)
        return;
    m_selectedIndex = clamped;
    emit changed();
}

// To be called when the filtered list may have shrunk: index 7 with 3 rows becomes 2, and with
// none it becomes 0.
void CommandPaletteController::clampSelectionToFilteredLength(int count) {
    if (count > 0 && m_selectedIndex > count - 1) {
        m_selectedIndex = count - 1;
        emit changed();
    } else if (count == 0 && m_selectedIndex != 0) {
        m_selectedIndex = 0;
        emit changed();
    }
}
