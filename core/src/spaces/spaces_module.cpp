/*
 * Carries out the calls on spaces by running SpacesStore statements inside the library's read and
 * write callbacks. Names are trimmed and checked before a write begins, and a change that matches
 * no row throws the not-found error from inside the callback. Order lives in each row's position,
 * which reordering rewrites for the whole list.
 */
#include "spaces/spaces_module.h"

#include "spaces/spaces_store.h"
#include "store/record_values.h"
#include "wire.h"

#include <algorithm>

namespace corelib {

namespace {

CallError spaceNotFound(const std::string& id) {
    return CallError("space not found: " + id);
}

// Trims spaces, tabs and line ends, so "  Work " is kept as "Work" and a name of blanks alone is
// refused.
std::string nameOrRefuse(const std::string& name) {
    std::string trimmed = trimmedAscii(name);
    if (trimmed.empty())
        throw CallError("space name cannot be empty");
    return trimmed;
}

} // namespace

SpaceListOut SpacesModule::spaceList() {
    return m_library()->access().read(
        [](SqliteConnection& c) { return SpaceListOut{SpacesStore(c).inOrder()}; });
}

SpaceCreateOut SpacesModule::spaceCreate(const std::string& name) {
    const std::string trimmed = nameOrRefuse(name);
    // Held in a local because the callback needs the same library's clock for the creation time.
    const auto library = m_library();
    return library->access().write([&](SqliteConnection& c) {
        SpaceCreateOut out{randomId('s')};
        SpacesStore(c).insert(out.id, trimmed, isoTime(library->now()));
        return out;
    });
}

void SpacesModule::spaceUpdate(const std::string& spaceId, const std::string& name) {
    const std::string trimmed = nameOrRefuse(name);
    m_library()->access().write([&](SqliteConnection& c) {
        if (!SpacesStore(c).rename(spaceId, trimmed))
            throw spaceNotFound(spaceId);
    });
}

void SpacesModule::spaceDelete(const std::string& spaceId) {
    // Its notes, in the trash or not, move to the inbox: deleting a space never deletes notes.
    m_library()->access().write([&](SqliteConnection& c) {
        if (!SpacesStore(c).remove(spaceId))
            throw spaceNotFound(spaceId);
    });
}

// Moves a space next to a neighbour. With a, b, c and c moved after a, the list without c is a, b,
// the position is 1, and the result is a, c, b. prevId wins when both neighbours are given; with
// neither, or with one that isn't in the list, the space goes to the front.
void SpacesModule::spaceUpdateOrder(const std::string& spaceId,
                                    const std::optional<std::string>& prevId,
                                    const std::optional<std::string>& nextId) {
    m_library()->access().write([&](SqliteConnection& c) {
        SpacesStore spaces(c);
        std::vector<std::string> order;
        for (const auto& space : spaces.inOrder())
            order.push_back(space.id);
        const auto it = std::find(order.begin(), order.end(), spaceId);
        if (it == order.end())
            throw spaceNotFound(spaceId);
        // Taken out before the neighbours are looked up, so their indexes already fit the
        // shortened list.
        order.erase(it);
        // The same move the space list makes on its own copy before the call.
        size_t position = 0;
        if (prevId) {
            const auto prev = std::find(order.begin(), order.end(), *prevId);
            position = prev == order.end() ? 0 : size_t(prev - order.begin()) + 1;
        } else if (nextId) {
            const auto next = std::find(order.begin(), order.end(), *nextId);
            position = next == order.end() ? 0 : size_t(next - order.begin());
        }
        order.insert(order.begin() + long(position), spaceId);
        // Renumbering every row from 0 closes gaps and removes ties left by earlier changes.
        for (size_t k = 0; k < order.size(); ++k)
            spaces.setPosition(order[k], int64_t(k));
    });
}

} // namespace corelib
