#include "widgets/spaces/selector_tag/tag_selector_model.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "providers/tag_utils.h"

#include <algorithm>
#include <exception>

struct TagFlatLoader::State {
    PageFetch fetch;
    quint32 maxPages = kMaxPages;
    QList<TagFlatListItem> items;
    bool loading = false;
    bool hasMore = true;
    quint32 nextPage = 1;
    std::optional<QString> error;
    std::optional<QString> spaceId;
    bool isDeleted = false;
    bool closed = false;
    bool stoppedAtBound = false;
    // Bumped by every start; a loop of an older start stops at its next answer.
    quint64 generation = 0;
};

TagFlatLoader::TagFlatLoader(PageFetch fetch, quint32 maxPages)
    : m_state(std::make_shared<State>()) {
    m_state->fetch = std::move(fetch);
    m_state->maxPages = std::max<quint32>(1, maxPages);
}

TagFlatLoader::~TagFlatLoader() {
    close();
}

QList<TagFlatListItem> TagFlatLoader::items() const {
    return m_state->items;
}
bool TagFlatLoader::isLoading() const {
    return m_state->loading;
}
bool TagFlatLoader::hasMore() const {
    return m_state->hasMore;
}
quint32 TagFlatLoader::nextPage() const {
    return m_state->nextPage;
}
std::optional<QString> TagFlatLoader::lastError() const {
    return m_state->error;
}
bool TagFlatLoader::stoppedAtBound() const {
    return m_state->stoppedAtBound;
}

void TagFlatLoader::close() {
    m_state->closed = true;
    m_state->loading = false;
}

QCoro::Task<void> TagFlatLoader::startLoading(bool isDeleted, Update onUpdate,
                                              std::optional<QString> spaceId) {
    State& s = *m_state;
    s.spaceId = std::move(spaceId);
    s.isDeleted = isDeleted;
    s.items.clear();
    s.hasMore = true;
    s.nextPage = 1;
    s.error.reset();
    s.stoppedAtBound = false;
    s.loading = false;
    ++s.generation;
    // Not a member coroutine: the loop keeps the state alive, not the loader.
    return loadAllPages(m_state, std::move(onUpdate));
}

QCoro::Task<void> TagFlatLoader::retry(Update onUpdate) {
    m_state->error.reset();
    return loadAllPages(m_state, std::move(onUpdate));
}

QCoro::Task<void> TagFlatLoader::loadAllPages(std::shared_ptr<State> state, Update onUpdate) {
    if (state->loading || !state->hasMore || state->closed)
        co_return;
    const quint64 generation = state->generation;
    auto current = [&] { return !state->closed && state->generation == generation; };
    auto notify = [&] {
        if (current() && onUpdate)
            onUpdate();
    };
    state->loading = true;
    notify();
    while (state->hasMore) {
        if (state->nextPage > state->maxPages) {
            // A core that never stops saying "has more" ends here; what came is shown.
            state->hasMore = false;
            state->stoppedAtBound = true;
            appLog().warning(QStringLiteral("[TagFlatLoader] stopped after %1 pages; the core "
                                            "still reported more tags")
                                 .arg(state->maxPages));
            break;
        }
        const quint32 requested = state->nextPage;
        TagFlatListOut page;
        std::exception_ptr failure;
        try {
            auto call = state->fetch(state->spaceId, state->isDeleted, requested);
            page = co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!current())
            co_return;
        if (failure) {
            state->error = errorText(failure);
            appLog().warning(QStringLiteral("[TagFlatLoader] page %1 failed: ").arg(requested) +
                             *state->error);
            break;
        }
        state->items.append(page.items);
        state->hasMore = page.hasMore;
        // A page number that does not move forward would ask for the same page again.
        state->nextPage = std::max(page.page, requested) + 1;
        notify();
    }
    state->loading = false;
    notify();
}

TagSelectorTreeState TagSelectorTreeState::fromItems(const QList<TagFlatListItem>& items) {
    TagSelectorTreeState tree;
    tree.append(items);
    return tree;
}

void TagSelectorTreeState::append(const QList<TagFlatListItem>& items) {
    m_items.reserve(m_items.size() + items.size());
    m_order.reserve(m_order.size() + items.size());
    for (const TagFlatListItem& item : items) {
        const std::optional<QString> display = TagUtils::formatTagPath(item.fullPath);
        Entry entry{item, display.value_or(item.name), TagUtils::normalizeFullPath(item.fullPath),
                    item.name.toLower(), display.value_or(QString()).toLower()};
        auto it = m_items.find(item.id);
        if (it == m_items.end()) {
            m_items.insert(item.id, std::move(entry));
            m_order.append(item.id);
            // An id sits under the parent it first came with, so every id is reached once.
            m_children[item.parentId].append(item.id);
        } else {
            it.value() = std::move(entry);
        }
    }
}

const TagSelectorTreeState::Entry* TagSelectorTreeState::entry(const QString& id) const {
    auto it = m_items.constFind(id);
    return it == m_items.cend() ? nullptr : &*it;
}

const TagFlatListItem* TagSelectorTreeState::item(const QString& id) const {
    const Entry* e = entry(id);
    return e ? &e->item : nullptr;
}

const QString& TagSelectorTreeState::lowerName(const QString& id) const {
    static const QString none;
    const Entry* e = entry(id);
    return e ? e->lowerName : none;
}

const QString& TagSelectorTreeState::lowerDisplayPath(const QString& id) const {
    static const QString none;
    const Entry* e = entry(id);
    return e ? e->lowerDisplayPath : none;
}

const QString& TagSelectorTreeState::label(const QString& id) const {
    static const QString none;
    const Entry* e = entry(id);
    return e ? e->label : none;
}

std::optional<QString> TagSelectorTreeState::findIdByFullPath(const QString& normalizedPath) const {
    for (const QString& id : m_order) {
        if (entry(id)->normalizedPath == normalizedPath)
            return id;
    }
    return std::nullopt;
}

TagPickerRowAppliedState
TagSelectorVisibleRowsBuilder::resolveAppliedState(const QString& selectedNormalized,
                                                   const QString& fullPath) {
    if (selectedNormalized.isEmpty())
        return TagPickerRowAppliedState::none;
    const QString own = TagUtils::normalizeFullPath(fullPath);
    if (own.isEmpty())
        return TagPickerRowAppliedState::none;
    if (own == selectedNormalized)
        return TagPickerRowAppliedState::full;
    // Both end with "/": "a/" is an ancestor of "a/b/" but not of "ab/".
    if (selectedNormalized.startsWith(own))
        return TagPickerRowAppliedState::partial;
    return TagPickerRowAppliedState::none;
}

namespace {

TagSelectorVisibleRow treeRow(const TagSelectorTreeState& tree, const QString& id,
                              const QString& selected) {
    TagSelectorVisibleRow row;
    row.item = *tree.item(id);
    row.label = tree.label(id);
    row.appliedState =
        TagSelectorVisibleRowsBuilder::resolveAppliedState(selected, row.item.fullPath);
    return row;
}

// Pre-order without recursion, so a deep chain cannot overflow the stack. Every id sits in
// exactly one child list, so nothing is reached twice and a parent cycle is never reached.
void appendTree(const TagSelectorTreeState& tree, const QString& selected,
                QList<TagSelectorVisibleRow>& out) {
    QList<QString> stack;
    const QStringList roots = tree.rootIds();
    for (auto it = roots.crbegin(); it != roots.crend(); ++it)
        stack.append(*it);
    while (!stack.isEmpty()) {
        const QString id = stack.takeLast();
        if (!tree.item(id))
            continue;
        out.append(treeRow(tree, id, selected));
        const QStringList children = tree.childIds(id);
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            stack.append(*it);
    }
}

} // namespace

QList<TagSelectorVisibleRow>
TagSelectorVisibleRowsBuilder::build(const QString& query, bool hasError, bool isLoading,
                                     const std::optional<QString>& selectedTagPath,
                                     const TagSelectorTreeState& tree) {
    const QString q = query.trimmed().toLower();
    const QString selected = TagUtils::normalizeFullPath(selectedTagPath);
    QList<TagSelectorVisibleRow> rows;
    if (q.isEmpty()) {
        rows.reserve(tree.orderedIds().size() + 1);
        appendTree(tree, selected, rows);
    } else {
        for (const QString& id : tree.orderedIds()) {
            if (tree.lowerName(id).contains(q) || tree.lowerDisplayPath(id).contains(q))
                rows.append(treeRow(tree, id, selected));
        }
    }
    if (isLoading)
        rows.append(TagSelectorVisibleRow::loading());
    else if (hasError)
        rows.append(TagSelectorVisibleRow::loadError());
    return rows;
}

TagSelectorController::TagSelectorController(TagFlatLoader::PageFetch fetch,
                                             std::function<void()> onChanged, quint32 maxPages)
    : m_onChanged(std::move(onChanged)), m_loader(std::move(fetch), maxPages) {}

QCoro::Task<void> TagSelectorController::open(bool isDeleted,
                                              std::optional<QString> selectedTagPath,
                                              std::optional<QString> spaceId) {
    m_selectedTagPath = std::move(selectedTagPath);
    m_query.clear();
    m_tree = TagSelectorTreeState::empty();
    m_indexed = 0;
    rebuildVisibleRows();
    changed();
    std::weak_ptr<bool> alive = m_alive;
    return m_loader.startLoading(
        isDeleted,
        [this, alive] {
            if (alive.lock())
                syncFromLoader();
        },
        std::move(spaceId));
}

QCoro::Task<void> TagSelectorController::retryLoad() {
    std::weak_ptr<bool> alive = m_alive;
    return m_loader.retry([this, alive] {
        if (alive.lock())
            syncFromLoader();
    });
}

void TagSelectorController::close() {
    m_loader.close();
    *m_alive = false;
}

void TagSelectorController::setFilterQuery(const QString& query) {
    m_query = query;
    rebuildVisibleRows();
    changed();
}

void TagSelectorController::syncFromLoader() {
    if (!*m_alive)
        return;
    // Pages only add items; a fresh start (fewer items) is indexed again from the first.
    const QList<TagFlatListItem> items = m_loader.items();
    if (items.size() < m_indexed) {
        m_tree = TagSelectorTreeState::empty();
        m_indexed = 0;
    }
    if (items.size() > m_indexed)
        m_tree.append(items.mid(m_indexed));
    m_indexed = items.size();
    rebuildVisibleRows();
    changed();
}

void TagSelectorController::changed() {
    if (*m_alive && m_onChanged)
        m_onChanged();
}

void TagSelectorController::ensureRows() const {
    if (!m_rowsDirty)
        return;
    m_rowsDirty = false;
    m_rows = TagSelectorVisibleRowsBuilder::build(m_query, m_loader.lastError().has_value(),
                                                  m_loader.isLoading(), m_selectedTagPath, m_tree);
    m_selectable.clear();
    m_selectable.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].isSelectable())
            m_selectable.append(i);
    }
}

const TagSelectorVisibleRow* TagSelectorController::selectableRowAt(int index) const {
    ensureRows();
    if (index < 0 || index >= m_selectable.size())
        return nullptr;
    return &m_rows[m_selectable[index]];
}

std::optional<int>
TagSelectorController::indexForFocusTagId(const std::optional<QString>& id) const {
    if (!id)
        return std::nullopt;
    ensureRows();
    for (int i = 0; i < m_selectable.size(); ++i) {
        if (m_rows[m_selectable[i]].item.id == *id)
            return i;
    }
    return std::nullopt;
}

std::optional<int>
TagSelectorController::globalFocusIndexForSelectedTag(int offset,
                                                      const std::optional<QString>& tagPath) const {
    const QString normalized = TagUtils::normalizeFullPath(tagPath);
    if (normalized.isEmpty())
        return std::nullopt;
    const std::optional<QString> id = m_tree.findIdByFullPath(normalized);
    const std::optional<int> index = indexForFocusTagId(id);
    if (!index)
        return std::nullopt;
    return offset + *index;
}
