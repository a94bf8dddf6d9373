/*
 * Builds the tag lists shown beside a view of the notes. Both calls get their rows from
 * visibleTags, which reads the tags and their counts, marks the tags to show and sorts them by
 * path; one call then picks the children of a parent, the other a page. Nothing is kept between
 * calls, so each page is worked out from the store's state at that time.
 */
#include "tags/tags_module.h"

#include "notes/notes_view.h"
#include "store/record_values.h"
#include "tags/tags_store.h"

#include <algorithm>
#include <unordered_map>

namespace corelib {

// A stored tag with what one view adds to it. The two flags are filled in by visibleTags and start
// out false.
struct TagsModule::TagNode {
    int64_t id = 0;
    std::optional<int64_t> parentId;
    std::string name;
    std::string fullPath;
    int64_t noteCount = 0;
    bool visible = false;
    bool hasVisibleChildren = false;
};

std::vector<TagsModule::TagNode> TagsModule::visibleTags(const std::optional<std::string>& spaceId,
                                                         bool isDeleted) {
    const NotesView view = viewOf(spaceId);
    const bool inTrash = isDeleted || view.trash();
    std::vector<StoredTag> stored;
    std::vector<std::pair<int64_t, int64_t>> counts;
    // Both results are copied out in a single read; the tree is worked out after it has returned.
    m_library()->access().read([&](SqliteConnection& c) {
        TagsStore tags(c);
        stored = tags.all();
        counts = tags.counts(inTrash, countKey(view));
    });
    std::vector<TagNode> nodes;
    // Holds positions, not pointers, because nodes may move its elements while it grows.
    std::unordered_map<int64_t, size_t> index;
    for (auto& tag : stored) {
        TagNode node;
        node.id = tag.id;
        node.parentId = tag.parentId;
        node.name = std::move(tag.name);
        node.fullPath = std::move(tag.fullPath);
        index[node.id] = nodes.size();
        nodes.push_back(std::move(node));
    }
    for (const auto& [tagId, n] : counts) {
        const auto it = index.find(tagId);
        if (it == index.end())
            continue;
        nodes[it->second].noteCount = n;
    }
    // A tag shows when a note in the view carries it or a tag below it.
    for (auto& node : nodes) {
        if (node.noteCount == 0)
            continue;
        const TagNode* child = &node;
        node.visible = true;
        // With notes only on "a/b/c", the walk marks "a/b" and then "a". It may stop at a parent
        // already visible: whatever made that one visible also walks on to its ancestors.
        // hasVisibleChildren is set before that test, since a parent visible through its own notes
        // may not have it yet.
        while (child->parentId) {
            const auto it = index.find(*child->parentId);
            if (it == index.end())
                break;
            TagNode& parent = nodes[it->second];
            parent.hasVisibleChildren = true;
            if (parent.visible)
                break;
            parent.visible = true;
            child = &parent;
        }
    }
    std::vector<TagNode> out;
    for (auto& node : nodes)
        if (node.visible)
            out.push_back(std::move(node));
    // A parent's path is a prefix of its children's, so it comes before them. Paging relies on
    // this order being the same from call to call.
    std::sort(out.begin(), out.end(),
              [](const TagNode& a, const TagNode& b) { return a.fullPath < b.fullPath; });
    return out;
}

TagListWithNoteCountOut TagsModule::tagListWithNoteCount(const std::optional<std::string>& parentId,
                                                         const std::optional<std::string>& spaceId,
                                                         bool isDeleted) {
    TagListWithNoteCountOut out;
    std::optional<int64_t> parent;
    // A missing or empty parentId leaves parent unset, which asks for the top-level tags. Text
    // that is not a number gives an empty list instead of falling back to those.
    if (parentId && !parentId->empty()) {
        if (!isDecimal(*parentId))
            return out;
        parent = parseOffset(*parentId);
    }
    const auto nodes = visibleTags(spaceId, isDeleted);
    for (const auto& node : nodes) {
        if (node.parentId != parent)
            continue;
        out.items.push_back(TagListItem{std::to_string(node.id), node.fullPath,
                                        node.hasVisibleChildren, node.noteCount});
    }
    return out;
}

TagFlatListOut TagsModule::tagFlatListWithNoteCount(const std::optional<std::string>& spaceId,
                                                    bool isDeleted, uint32_t page) {
    if (page == 0)
        page = 1;
    const auto nodes = visibleTags(spaceId, isDeleted);
    TagFlatListOut out;
    out.total = uint32_t(nodes.size());
    out.page = page;
    out.pageSize = kPageSize;
    // Widened before multiplying, as a high page number times 100 does not fit 32 bits. With 250
    // tags, page 3 starts at 200 and holds 50 rows; hasMore is false because 300 is not below 250.
    const uint64_t first = uint64_t(page - 1) * kPageSize;
    for (uint64_t k = first; k < nodes.size() && k < first + kPageSize; ++k) {
        const auto& node = nodes[k];
        out.items.push_back(TagFlatListItem{
            std::to_string(node.id), node.parentId ? std::to_string(*node.parentId) : "", node.name,
            node.fullPath, node.hasVisibleChildren, node.noteCount});
    }
    out.hasMore = first + kPageSize < nodes.size();
    return out;
}

} // namespace corelib
