#pragma once

#include "bridge/tags.h"
#include "models/filter_state.h"
#include "platform/state_container.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// One row of the tag tree.
struct TagNodeData {
    QString id;
    // The last non-empty segment of fullPath (the whole path when it has none).
    QString name;
    QString fullPath;
    bool hasChildren = false;
    std::optional<qint64> count;
    bool isSelected = false;
    bool isAncestorOfSelected = false;

    bool operator==(const TagNodeData&) const = default;

    static TagNodeData fromItem(const TagListItem& item);
    // The node with its marks set for the applied tag path.
    TagNodeData marked(const std::optional<QString>& filterTagPath) const;
};

// The loaded levels of the tag tree and what is expanded. The key "" holds the root level.
struct TagTreeState {
    bool isLoading = false;
    QSet<QString> expandedNodeIds;
    QHash<QString, QList<TagNodeData>> nodeMap;

    bool isNodeLoaded(const QString& parentId) const { return nodeMap.contains(parentId); }
    QList<TagNodeData> getChildren(const QString& parentId) const {
        return nodeMap.value(parentId);
    }
    QList<TagNodeData> getRootNodes() const { return nodeMap.value(QString()); }

    bool operator==(const TagTreeState&) const = default;
};

// Loads the tag tree of the shown directory level by level. Follows the view filter: a new tag
// only moves the marks, a new directory forgets the tree and loads its root level.
class TagTreeController final : public StateNotifier<TagTreeState> {
public:
    explicit TagTreeController(Ref& ref);

    QCoro::Task<void> loadRootTags();
    QCoro::Task<void> loadChildren(QString parentId);
    // Forgets the tree, expansion included, and loads the root level.
    QCoro::Task<void> reloadRoot();
    // Loads the root and every level loaded before again, keeping the expansion.
    QCoro::Task<void> refresh();
    void updateExpansion(const QString& nodeId, bool expanded);

private:
    QCoro::Task<QList<TagNodeData>> fetchLevel(std::optional<QString> parentId, FilterState filter);
    void markLoading();
    // Ends a load that is still current: clears the loading flag; a failure is logged, shown as
    // not loading and rethrown; otherwise the state to fill in is returned.
    TagTreeState finishLoading(const std::exception_ptr& failure, const QString& what);
    QCoro::Task<void> refreshSubtree(const QList<TagNodeData>& nodes,
                                     const QHash<QString, QList<TagNodeData>>& remembered,
                                     QHash<QString, QList<TagNodeData>>& out, FilterState filter,
                                     quint64 generation);
    QHash<QString, QList<TagNodeData>>
    markedMap(const QHash<QString, QList<TagNodeData>>& map) const;
    FilterState filter() const;

    // Bumped whenever the tree is forgotten; a load started before answers into nothing.
    quint64 m_generation = 0;
};

inline const NotifierProvider<TagTreeController> tagTreeStateProvider;
