#pragma once

#include "providers/tag_tree_controller.h"

#include <QWidget>

#include <functional>
#include <vector>

class ProviderContainer;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SidebarEntry;

// One row of the tag tree: the expand arrow and the tag entry, indented by depth.
class TagTreeRow final : public QWidget {
    Q_OBJECT
public:
    explicit TagTreeRow(QWidget* parent = nullptr);
    void show(const TagNodeData& node, int depth, bool expanded);
    const TagNodeData& node() const { return m_node; }
    QToolButton* arrow() const { return m_arrow; }
    SidebarEntry* entry() const { return m_entry; }

protected:
    void resizeEvent(QResizeEvent* event) override;

signals:
    void arrowClicked();
    void entryClicked();

private:
    void fitWidth();

    TagNodeData m_node;
    QWidget* m_indent;
    QToolButton* m_arrow;
    SidebarEntry* m_entry;
};

// The tags of the shown directory as a tree loaded level by level. Rows are kept and refilled
// when the tree changes. `onSelect` runs after every tap on a tag.
class TagTreeWidget final : public QWidget {
    Q_OBJECT
public:
    TagTreeWidget(ProviderContainer& container, std::function<void()> onSelect,
                  QWidget* parent = nullptr);

    // The rows shown now, top to bottom.
    QList<TagTreeRow*> visibleRows() const;
    // Taps an arrow as the user would: loads the children first when needed.
    void toggleExpansion(const TagNodeData& node);
    // The ring shown while the first level loads, and the "No tags" text.
    QWidget* loadingRing() const { return m_loading; }
    QLabel* message() const { return m_message; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render(const TagTreeState& state);
    void appendVisible(const TagTreeState& state, const QList<TagNodeData>& nodes, int depth,
                       int& index);
    TagTreeRow* rowAt(int index);

    ProviderContainer& m_container;
    std::function<void()> m_onSelect;
    QLabel* m_message;
    QWidget* m_loading;
    QScrollArea* m_scroll;
    QVBoxLayout* m_rowsLayout;
    std::vector<TagTreeRow*> m_rows;
    int m_visible = 0;
};
