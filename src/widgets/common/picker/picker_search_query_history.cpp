/*
 * Keeps a picker's committed queries, newest first, and lets a filter field step through them. The
 * handle reads and writes the field through callbacks, while the cursor lives in the history
 * itself. Committing or a user edit resets the cursor, so the next step back starts at the newest
 * entry.
 */
#include "widgets/common/picker/picker_search_query_history.h"

void PickerSearchQueryHistory::commit(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    QStringList entries = state();
    // Removing first moves a repeated query to the front instead of storing it twice.
    entries.removeAll(trimmed);
    entries.prepend(trimmed);
    while (entries.size() > kMaxEntries)
        entries.removeLast();
    m_historyCursor.reset();
    setState(std::move(entries));
}

std::optional<QString> PickerSearchQueryHistory::moveOlder() {
    const QStringList& entries = state();
    if (entries.isEmpty())
        return std::nullopt;
    if (!m_historyCursor) {
        m_historyCursor = 0;
        return entries.front();
    }
    if (*m_historyCursor + 1 < entries.size()) {
        ++*m_historyCursor;
        return entries.at(*m_historyCursor);
    }
    // With 3 entries, calls give 0, 1, 2, then nothing; the one after that starts at 0 again.
    m_historyCursor.reset();
    return std::nullopt;
}

std::optional<QString> PickerSearchQueryHistory::moveNewer() {
    const QStringList& entries = state();
    if (entries.isEmpty() || !m_historyCursor)
        return std::nullopt;
    if (*m_historyCursor > 0) {
        --*m_historyCursor;
        return entries.at(*m_historyCursor);
    }
    m_historyCursor.reset();
    return std::nullopt;
}

PickerFilterSearchHistoryHandle::PickerFilterSearchHistoryHandle(
    PickerSearchQueryHistory& history, std::function<QString()> readQuery,
    std::function<void(const QString&)> writeQuery)
    : m_history(&history), m_readQuery(std::move(readQuery)), m_writeQuery(std::move(writeQuery)) {}

void PickerFilterSearchHistoryHandle::commitIfNonEmpty() {
    m_history->commit(m_readQuery());
}

bool PickerFilterSearchHistoryHandle::navigateHistory(bool older) {
    const std::optional<QString> entry = older ? m_history->moveOlder() : m_history->moveNewer();
    if (!entry) {
        m_history->clearCursor();
        return false;
    }
    // Writing the field may report a text change; the flag stops onTextEditedByUser from clearing
    // the cursor, and the guard's destructor lowers it on every way out.
    m_applyingFromHistory = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_applyingFromHistory};
    m_writeQuery(*entry);
    return true;
}

void PickerFilterSearchHistoryHandle::onTextEditedByUser() {
    if (!m_applyingFromHistory)
        m_history->clearCursor();
}
