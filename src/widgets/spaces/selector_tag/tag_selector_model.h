#pragma once

#include "bridge/tags.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// How a tag row relates to the applied tag filter.
enum class TagPickerRowAppliedState { none, partial, full };

// One row of the selector's tag section: a tag (the only kind that can be focused and chosen),
// or the single trailing loading or load-error row.
struct TagSelectorVisibleRow {
    enum class Kind { treeNode, loading, loadError };

    Kind kind = Kind::treeNode;
    TagFlatListItem item;
    // The full path without one trailing "/", or the name when the path is empty.
    QString label;
    TagPickerRowAppliedState appliedState = TagPickerRowAppliedState::none;

    bool isSelectable() const { return kind == Kind::treeNode; }
    static TagSelectorVisibleRow loading() { return {Kind::loading, {}, {}, {}}; }
    static TagSelectorVisibleRow loadError() { return {Kind::loadError, {}, {}, {}}; }
};

// Fetches the core's flat tag list page by page until it says there is no more, a page fails,
// the loader is closed, or the page bound is reached (a core that keeps answering "has more"
// must not keep the loop alive for ever).
class TagFlatLoader {
public:
    using PageFetch = std::function<QCoro::Task<TagFlatListOut>(std::optional<QString> spaceId,
                                                               bool isDeleted, quint32 page)>;
    using Update = std::function<void()>;

    // 100,000 tags at the core's page size of 100; far beyond what anybody keeps.
    static constexpr quint32 kMaxPages = 1000;

    explicit TagFlatLoader(PageFetch fetch, quint32 maxPages = kMaxPages);
    ~TagFlatLoader();
    TagFlatLoader(const TagFlatLoader&) = delete;
    TagFlatLoader& operator=(const TagFlatLoader&) = delete;

    QList<TagFlatListItem> items() const;
    bool isLoading() const;
    bool hasMore() const;
    quint32 nextPage() const;
    // The text of the last failure; none after a success.
    std::optional<QString> lastError() const;
    // True when the loop gave up at the page bound with the core still saying "has more".
    bool stoppedAtBound() const;

    // Forgets what was loaded and loads every page from the first. Completes when the loop ends.
    QCoro::Task<void> startLoading(bool isDeleted, Update onUpdate, std::optional<QString> spaceId);
    // Loads on from the page that failed, keeping the pages loaded so far.
    QCoro::Task<void> retry(Update onUpdate);
    // Stops the loop once the page in flight answers; no update is sent after this.
    void close();

private:
    struct State;
    static QCoro::Task<void> loadAllPages(std::shared_ptr<State> state, Update onUpdate);

    std::shared_ptr<State> m_state;
};

// The loaded tags as a forest: id → item and parent id → children ids, both in load order.
class TagSelectorTreeState {
public:
    static TagSelectorTreeState empty() { return {}; }
    static TagSelectorTreeState fromItems(const QList<TagFlatListItem>& items);
    // Adds items after those already indexed, as fromItems over the longer list would.
    void append(const QList<TagFlatListItem>& items);

    QStringList rootIds() const { return m_children.value(QString()); }
    QStringList childIds(const QString& parentId) const { return m_children.value(parentId); }
    // The ids in insertion order (a repeated id keeps its first place and the later item).
    const QStringList& orderedIds() const { return m_order; }
    const TagFlatListItem* item(const QString& id) const;
    // The first item (in order) whose normalised full path equals `normalizedPath`.
    std::optional<QString> findIdByFullPath(const QString& normalizedPath) const;
    // The lower-cased name and display path of an id, for matching queries.
    const QString& lowerName(const QString& id) const;
    const QString& lowerDisplayPath(const QString& id) const;
    // The full path without one trailing "/", or the name when the path is empty.
    const QString& label(const QString& id) const;

private:
    struct Entry {
        TagFlatListItem item;
        QString label;
        QString normalizedPath;
        QString lowerName;
        QString lowerDisplayPath;
    };
    const Entry* entry(const QString& id) const;

    QHash<QString, Entry> m_items;
    QStringList m_order;
    QHash<QString, QStringList> m_children;
};

struct TagSelectorVisibleRowsBuilder {
    // The depth-first tree without a query; with one, the flat list of matching tags only.
    // A trailing loading row while loading, else an error row after a failure.
    static QList<TagSelectorVisibleRow> build(const QString& query, bool hasError, bool isLoading,
                                              const std::optional<QString>& selectedTagPath,
                                              const TagSelectorTreeState& tree);
    // `selectedNormalized` is the normalised applied path ("" for none).
    static TagPickerRowAppliedState resolveAppliedState(const QString& selectedNormalized,
                                                        const QString& fullPath);
};

// The selector's tag section for one opening: loads the tags, keeps the rows for the query and
// the applied tag, and maps rows to focus positions. `onChanged` fires whenever rows change.
class TagSelectorController {
public:
    TagSelectorController(TagFlatLoader::PageFetch fetch, std::function<void()> onChanged,
                          quint32 maxPages = TagFlatLoader::kMaxPages);

    QCoro::Task<void> open(bool isDeleted, std::optional<QString> selectedTagPath,
                           std::optional<QString> spaceId);
    void setFilterQuery(const QString& query);
    QCoro::Task<void> retryLoad();
    // Stops the load and every further change report (the selector has closed).
    void close();

    const QList<TagSelectorVisibleRow>& visibleRows() const {
        ensureRows();
        return m_rows;
    }
    int selectableCount() const {
        ensureRows();
        return int(m_selectable.size());
    }
    const TagSelectorVisibleRow* selectableRowAt(int index) const;
    std::optional<int> indexForFocusTagId(const std::optional<QString>& id) const;
    std::optional<int> globalFocusIndexForSelectedTag(int offset,
                                                      const std::optional<QString>& tagPath) const;

    const TagFlatLoader& loader() const { return m_loader; }
    const TagSelectorTreeState& tree() const { return m_tree; }
    const QString& filterQuery() const { return m_query; }

private:
    void syncFromLoader();
    // The rows are built when first read after a change: pages that arrive together are
    // turned into rows once.
    void rebuildVisibleRows() { m_rowsDirty = true; }
    void ensureRows() const;
    void changed();

    std::function<void()> m_onChanged;
    TagFlatLoader m_loader;
    TagSelectorTreeState m_tree;
    QString m_query;
    std::optional<QString> m_selectedTagPath;
    mutable QList<TagSelectorVisibleRow> m_rows;
    // Positions in m_rows of the selectable rows.
    mutable QList<int> m_selectable;
    mutable bool m_rowsDirty = false;
    // How many of the loader's items the tree holds.
    qsizetype m_indexed = 0;
    // Shared with the loader's updates, which may arrive after the controller has gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
