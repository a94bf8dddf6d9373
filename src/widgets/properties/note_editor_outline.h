#pragma once

#include "models/markdown_heading.h"
#include "platform/state_container.h"
#include "widgets/common/note_outline_list_tile.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class EditorStateNotifier;
class QLabel;
class QScrollArea;
class QVBoxLayout;
struct EditorStateData;

// The open note's headings, indented by level. The row of the heading the reader is in (at or
// above the top of the editor's view) is marked and brought to the top of the list 250 ms after
// the view stops moving; choosing a row moves the editor's cursor there and scrolls to it.
class NoteEditorOutline final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFollowDelayMs = 250;

    NoteEditorOutline(ProviderContainer& container,
                      const NotifierProvider<EditorStateNotifier>& editorStateProvider,
                      std::function<void()> onHeadingSelected = {}, QWidget* parent = nullptr);

    // The heading the reader is in at `offset`: the last one whose line starts at or before it
    // (the first of equal starts), or the first heading when the offset lies above all of them.
    static std::optional<int> indexOfNearestHeading(const QList<MarkdownHeading>& headings,
                                                    int offset);

    std::optional<int> activeIndex() const { return m_activeIndex; }
    int rowCount() const { return int(m_headings.size()); }
    NoteOutlineListTile* row(int index) const;
    QLabel* emptyLabel() const { return m_empty; }
    QScrollArea* list() const { return m_scroll; }
    bool isFollowPending() const { return m_followTimer.isActive(); }
    // The row last brought to the top of the list.
    std::optional<int> lastScrolledIndex() const { return m_lastScrolledIndex; }

    // Chooses row `index` as a click on it does.
    void selectRow(int index);

private:
    void rebuild(const EditorStateData& state);
    void scrollToHeading(int index);

    ProviderContainer& m_container;
    const NotifierProvider<EditorStateNotifier>& m_editorStateProvider;
    std::function<void()> m_onHeadingSelected;

    QList<MarkdownHeading> m_headings;
    std::optional<int> m_activeIndex;
    std::optional<int> m_lastSyncedViewportTop;
    bool m_initialSyncDone = false;
    bool m_initialSyncPending = false;
    std::optional<int> m_lastHeadingCount;
    std::optional<int> m_tappedIndex;
    std::optional<int> m_lastScrolledIndex;
    std::optional<int> m_pendingScrollIndex;
    QTimer m_followTimer;

    QLabel* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_rowsHost;
    QVBoxLayout* m_rowsLayout;
    std::vector<NoteOutlineListTile*> m_rows;
};
