#pragma once

#include "platform/state_container.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One history per picker; the values are also the keys of the history family.
enum class PickerSearchHistoryScope { spaceSelector, recentOpenedNotes, commandPalette };

// The committed queries of one picker, most recent first: trimmed, non-empty, no duplicates
// (compared exactly). Older/newer navigation walks it with a cursor. It lives in memory only.
// The state is the list of entries, so a view can listen to it.
class PickerSearchQueryHistory final : public StateNotifier<QStringList> {
public:
    // Enough to walk back a working session; the oldest query goes first.
    static constexpr int kMaxEntries = 50;

    PickerSearchQueryHistory() = default;
    explicit PickerSearchQueryHistory(PickerSearchHistoryScope) {}

    void commit(const QString& text);
    std::optional<QString> moveOlder();
    std::optional<QString> moveNewer();
    void clearCursor() { m_historyCursor.reset(); }

    QStringList history() const { return state(); }
    std::optional<int> historyCursor() const { return m_historyCursor; }

private:
    std::optional<int> m_historyCursor;
};

inline const FamilyProvider<PickerSearchQueryHistory, PickerSearchHistoryScope>
    pickerSearchQueryHistoryProvider;

// Binds a picker's filter field to its history: Alt+Up/Alt+Down replace the field's text with
// an older or newer query; an edit by the user ends the navigation.
class PickerFilterSearchHistoryHandle {
public:
    PickerFilterSearchHistoryHandle(PickerSearchQueryHistory& history,
                                    std::function<QString()> readQuery,
                                    std::function<void(const QString&)> writeQuery);

    void commitIfNonEmpty();
    // True when the field's text was replaced.
    bool navigateHistory(bool older);
    void onTextEditedByUser();

    bool applyingFromHistory() const { return m_applyingFromHistory; }

private:
    PickerSearchQueryHistory* m_history;
    std::function<QString()> m_readQuery;
    std::function<void(const QString&)> m_writeQuery;
    bool m_applyingFromHistory = false;
};
