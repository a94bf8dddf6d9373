#include "providers/tag_tree_controller.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/filter_state_notifier.h"
#include "providers/tag_utils.h"
#include "services/repositories/tags_repository.h"

#include <QPointer>

#include <exception>

namespace {

QString lastSegment(const QString& fullPath) {
    const QStringList parts = fullPath.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? fullPath : parts.last();
}

QString describe(const FilterState& filter) {
    return QStringLiteral("spaceId=%1 isDeleted=%2")
        .arg(filter.spaceId.value_or(QStringLiteral("<none>")),
             filter.isTrash() ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

TagNodeData TagNodeData::fromItem(const TagListItem& item) {
    TagNodeData node;
    node.id = item.id;
    node.fullPath = item.fullPath;
    node.name = lastSegment(item.fullPath);
    node.hasChildren = item.hasChildren;
    node.count = item.noteCount;
    return node;
}

TagNodeData TagNodeData::marked(const std::optional<QString>& filterTagPath) const {
    TagNodeData out = *this;
    const QString applied = TagUtils::normalizeFullPath(filterTagPath);
    const QString own = TagUtils::normalizeFullPath(fullPath);
    out.isSelected = !applied.isEmpty() && applied == own;
    // Both end with "/", so a is an ancestor of a/b but not of ab.
    out.isAncestorOfSelected =
        !out.isSelected && !applied.isEmpty() && !own.isEmpty() && applied.startsWith(own);
    return out;
}

TagTreeController::TagTreeController(Ref& ref) : StateNotifier(ref, TagTreeState{}) {
    ref.listen(filterStateProvider, [this](const FilterState& previous, const FilterState& next) {
        if (previous.tagFullPath != next.tagFullPath) {
            TagTreeState changed = state();
            changed.nodeMap = markedMap(changed.nodeMap);
            setState(std::move(changed));
        }
        if (previous.spaceId != next.spaceId)
            fireAndForget(reloadRoot(), QStringLiteral("[TagTreeController] reloadRoot"));
    });
}

FilterState TagTreeController::filter() const {
    return ref().read(filterStateProvider).state();
}

QHash<QString, QList<TagNodeData>>
TagTreeController::markedMap(const QHash<QString, QList<TagNodeData>>& map) const {
    const std::optional<QString> tag = filter().tagFullPath;
    QHash<QString, QList<TagNodeData>> out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QList<TagNodeData> nodes;
        nodes.reserve(it.value().size());
        for (const TagNodeData& node : it.value())
            nodes.append(node.marked(tag));
        out.insert(it.key(), std::move(nodes));
    }
    return out;
}

QCoro::Task<QList<TagNodeData>> TagTreeController::fetchLevel(std::optional<QString> parentId,
                                                              FilterState filter) {
    const TagListWithNoteCountOut out = co_await ref().read(tagsRepositoryProvider)
                                            .level(parentId, filter.spaceId, filter.isTrash());
    QList<TagNodeData> nodes;
    nodes.reserve(out.items.size());
    for (const TagListItem& item : out.items)
        nodes.append(TagNodeData::fromItem(item));
    co_return nodes;
}

QCoro::Task<void> TagTreeController::loadRootTags() {
    if (state().isLoading)
        co_return;
    const FilterState current = filter();
    const quint64 generation = m_generation;
    markLoading();
    appLog().info(QStringLiteral("[TagTreeController] loadRootTags ") + describe(current));
    QPointer<TagTreeController> self(this);
    std::exception_ptr failure;
    QList<TagNodeData> roots;
    try {
        roots = co_await fetchLevel(std::nullopt, current);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_generation) {
        // The tree was forgotten meanwhile; whoever forgot it loads its own root.
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    TagTreeState next = finishLoading(failure, QStringLiteral("loadRootTags"));
    QHash<QString, QList<TagNodeData>> map;
    map.insert(QString(), roots);
    next.nodeMap = markedMap(map);
    setState(std::move(next));
}

void TagTreeController::markLoading() {
    TagTreeState loading = state();
    loading.isLoading = true;
    setState(std::move(loading));
}

TagTreeState TagTreeController::finishLoading(const std::exception_ptr& failure,
                                              const QString& what) {
    TagTreeState next = state();
    next.isLoading = false;
    if (failure) {
        appLog().warning(QStringLiteral("[TagTreeController] ") + what +
                         QStringLiteral(" failed: ") + errorText(failure));
        setState(std::move(next));
        std::rethrow_exception(failure);
    }
    return next;
}

QCoro::Task<void> TagTreeController::loadChildren(QString parentId) {
    const quint64 generation = m_generation;
    QPointer<TagTreeController> self(this);
    QList<TagNodeData> children;
    try {
        children = co_await fetchLevel(parentId, filter());
    } catch (...) {
        appLog().warning(QStringLiteral("[TagTreeController] loadChildren failed: ") +
                         errorText(std::current_exception()));
        throw;
    }
    if (!self || generation != m_generation)
        co_return;
    TagTreeState next = state();
    QHash<QString, QList<TagNodeData>> map = next.nodeMap;
    map.insert(parentId, children);
    next.nodeMap = markedMap(map);
    setState(std::move(next));
}

QCoro::Task<void> TagTreeController::reloadRoot() {
    ++m_generation;
    setState(TagTreeState{});
    co_await loadRootTags();
}

QCoro::Task<void> TagTreeController::refreshSubtree(
    const QList<TagNodeData>& nodes, const QHash<QString, QList<TagNodeData>>& remembered,
    QHash<QString, QList<TagNodeData>>& out, FilterState filter, quint64 generation) {
    QPointer<TagTreeController> self(this);
    for (const TagNodeData& node : nodes) {
        if (!remembered.contains(node.id))
            continue;
        const QList<TagNodeData> children = co_await fetchLevel(node.id, filter);
        if (!self || generation != m_generation)
            co_return;
        out.insert(node.id, children);
        co_await refreshSubtree(children, remembered, out, filter, generation);
    }
}

QCoro::Task<void> TagTreeController::refresh() {
    if (state().isLoading)
        co_return;
    const FilterState current = filter();
    const quint64 generation = m_generation;
    const TagTreeState before = state();
    markLoading();
    QPointer<TagTreeController> self(this);
    QHash<QString, QList<TagNodeData>> map;
    std::exception_ptr failure;
    try {
        const QList<TagNodeData> roots = co_await fetchLevel(std::nullopt, current);
        map.insert(QString(), roots);
        if (self && generation == m_generation)
            co_await refreshSubtree(roots, before.nodeMap, map, current, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_generation) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    TagTreeState next = finishLoading(failure, QStringLiteral("refresh"));
    next.nodeMap = markedMap(map);
    next.expandedNodeIds = before.expandedNodeIds;
    setState(std::move(next));
}

void TagTreeController::updateExpansion(const QString& nodeId, bool expanded) {
    TagTreeState next = state();
    if (expanded)
        next.expandedNodeIds.insert(nodeId);
    else
        next.expandedNodeIds.remove(nodeId);
    setState(std::move(next));
}
