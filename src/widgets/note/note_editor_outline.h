#pragma once

#include "models/markdown_heading.h"
#include "platform/state_container.h"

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

// One outline row: the title on one line, indented 16 per level below the first; the active
// row is bold in the primary colour on a rounded, half-transparent primary-container backdrop.
class NoteOutlineListTile final : public QWidget {
public:
    static constexpr int kIndentPerLevel = 16;

    NoteOutlineListTile(int level, const QString& title, bool isActive,
                        std::function<void()> onTap, QWidget* parent = nullptr);

    void setHeading(int level, const QString& title, bool isActive);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

    int level() const { return m_level; }
    QString title() const { return m_fullTitle; }
    bool isActive() const { return m_active; }
    int indent() const { return (std::max(1, m_level) - 1) * kIndentPerLevel; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();

    int m_level = 1;
    QString m_fullTitle;
    bool m_active = false;
    std::function<void()> m_onTap;
    QLabel* m_label;
};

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

    // The heading the reader is in at `offset`: the last one starting at or before it (the first
    // of equal starts), or the first heading when the offset lies above all of them.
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
