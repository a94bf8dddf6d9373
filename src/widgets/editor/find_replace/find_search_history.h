#pragma once

#include <QString>
#include <QStringList>

// The last find texts, one list for every note and editor, kept in the preferences oldest
// first. Failures are logged and otherwise ignored.
class FindSearchHistory {
public:
    static inline const QString kPreferenceKey = QStringLiteral("find_replace_search_history_");
    static constexpr int kMaxEntries = 20;

    // Trimmed; a text already present moves to the newest place; the oldest entry goes when
    // the list would hold more than 20.
    static void addHistory(const QString& text);
    // Newest first; empty on any failure.
    static QStringList getHistory();
    static void removeHistory(const QString& text);
};
