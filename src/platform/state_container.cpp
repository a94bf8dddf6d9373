/*
 * Keeps the untyped half of the state container: nodes that build a value on demand, the
 * dependency links and listeners between them, and the registry that owns them. A change reaches
 * others by two paths, callbacks to listeners and rebuilds of dependent nodes, and an exception in
 * one of these is logged so that the rest still run. Teardown depends on creation order, newest
 * first.
 */
#include "platform/state_container.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <unordered_map>

namespace state_detail {

// Rethrows the stored exception only to learn its type, so that a standard one is logged with its
// details.
void logFailure(const char* where, const std::exception_ptr& error) {
    const QString prefix =
        QStringLiteral("[ProviderContainer] %1 failed: ").arg(QLatin1String(where));
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        appLog().error(prefix, e);
    } catch (...) {
        appLog().error(prefix + QStringLiteral("unknown exception"), StackTrace::current());
    }
}

Node::Node(ProviderContainer& container) : m_container(&container), m_ref(container, *this) {}

Node::~Node() = default;

// If A's build reads B and B's build reads A, the second call finds A still building and throws
// instead of recursing forever. A failed build drops the dependencies gathered so far and leaves
// the node unbuilt, so a later call tries again.
void Node::ensureBuilt() {
    if (m_built)
        return;
    if (m_building)
        throw StateError(QStringLiteral("A provider depends on itself (circular watch or read)."));
    Q_ASSERT_X(!m_container->isTearingDown(), "ProviderContainer",
               "holders must not be read while the container is destroyed");
    m_building = true;
    try {
        build();
    } catch (...) {
        m_building = false;
        clearDependencies();
        throw;
    }
    m_building = false;
    m_built = true;
}

// Calls into the nodes it depends on or listens to, so those must still exist; the container
// therefore disposes every node before it deletes one. A node that is not built has nothing to
// undo.
void Node::dispose() {
    if (!m_built)
        return;
    // Ended before the holder goes, so its own listeners never see a half-disposed holder.
    const auto owned = std::exchange(m_ownedSubscriptions, {});
    for (const auto& [node, id] : owned)
        node->removeListener(id);
    clearDependencies();
    m_built = false;
    disposeValue();
}

// hasContext tells a listener that never had a context from one whose context has died, since the
// QPointer is null in both cases. The active flag outlives removal from the list, for a
// notification that still holds the entry.
struct Node::Listener {
    quint64 id = 0;
    bool hasContext = false;
    QPointer<QObject> context;
    ErasedCallback callback;
    QMetaObject::Connection contextDestroyed;
    bool active = true;
};

// Ids count up from 1 within this node, so an id means something only together with its node. With
// a context, the listener is removed when that object is destroyed.
quint64 Node::addErasedListener(QObject* context, ErasedCallback callback) {
    auto listener = std::make_shared<Listener>();
    listener->id = ++m_lastId;
    listener->hasContext = context != nullptr;
    listener->context = context;
    listener->callback = std::move(callback);
    if (context) {
        Q_ASSERT_X(context->thread() == m_container->thread(), "ProviderContainer::listen",
                   "the context must live on the interface thread");
        const quint64 id = listener->id;
        listener->contextDestroyed = QObject::connect(context, &QObject::destroyed, m_container,
                                                      [this, id] { removeListener(id); });
    }
    m_listeners.push_back(listener);
    return listener->id;
}

bool Node::hasListener(quint64 id) const {
    return std::any_of(m_listeners.begin(), m_listeners.end(),
                       [id](const auto& listener) { return listener->id == id; });
}

// Clears the flag before erasing, because a running notifyListeners works on a copy of the list
// and would otherwise still call this entry. An unknown id is ignored.
void Node::removeListener(quint64 id) {
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if ((*it)->id == id) {
            (*it)->active = false;
            QObject::disconnect((*it)->contextDestroyed);
            m_listeners.erase(it);
            return;
        }
    }
}

void Node::removeAllListeners() {
    for (const auto& listener : m_listeners) {
        listener->active = false;
        QObject::disconnect(listener->contextDestroyed);
    }
    m_listeners.clear();
}

void Node::notifyListeners(const void* previous, const void* next) {
    // A listener may unsubscribe itself or others, or subscribe new ones, while we call.
    const auto listeners = m_listeners;
    // If listener 1 removes 2 and adds 4 during a round over 1, 2 and 3, then 2 is skipped, 3 is
    // called and 4 waits for the next change.
    for (const auto& listener : listeners) {
        if (!listener->active || (listener->hasContext && !listener->context))
            continue;
        try {
            listener->callback(previous, next);
        } catch (...) {
            logFailure("listener", std::current_exception());
        }
    }
}

// Records the link on both sides, once per pair, so a node that watches the same dependency twice
// is rebuilt once.
void Node::addDependency(Node* dependency) {
    if (std::find(m_dependencies.begin(), m_dependencies.end(), dependency) != m_dependencies.end())
        return;
    m_dependencies.push_back(dependency);
    dependency->m_dependents.push_back(this);
}

// Removes this node from the other side as well; a leftover entry there would have it rebuilt for
// something it no longer uses.
void Node::clearDependencies() {
    for (Node* dependency : m_dependencies) {
        auto& dependents = dependency->m_dependents;
        dependents.erase(std::remove(dependents.begin(), dependents.end(), this), dependents.end());
    }
    m_dependencies.clear();
}

void Node::rebuildDependents() {
    // Rebuilding a dependent removes it from m_dependents and adds it again.
    const auto dependents = m_dependents;
    for (Node* dependent : dependents) {
        try {
            dependent->rebuild();
        } catch (...) {
            logFailure("rebuild", std::current_exception());
        }
    }
}

} // namespace state_detail

void NotifierBase::assertInterfaceThread() const {
    Q_ASSERT_X(thread() == QThread::currentThread(), "StateNotifier::setState",
               "holders change on the interface thread only");
}

Ref& NotifierBase::ref() const {
    Q_ASSERT_X(m_ref, "NotifierBase::ref", "the holder was not created by a container");
    return *m_ref;
}

ProviderSubscription::ProviderSubscription(ProviderContainer* container, state_detail::Node* node,
                                           quint64 id)
    : m_container(container), m_node(node), m_id(id) {}

void ProviderSubscription::reset() {
    if (m_container && m_node)
        m_node->removeListener(m_id);
    m_container = nullptr;
    m_node = nullptr;
}

bool ProviderSubscription::isActive() const {
    return m_container && m_node && m_node->hasListener(m_id);
}

// The created list owns the nodes and its order decides teardown, while the nodes map only points
// into it. Since each node is held by unique_ptr, its address survives growth and reordering of
// the list.
struct ProviderContainer::Registry {
    std::unordered_map<const void*, state_detail::Node*> nodes;
    std::unordered_map<const void*, std::unique_ptr<FamilyStoreBase>> families;
    std::unordered_map<const void*, std::shared_ptr<void>> overrides;
    std::vector<std::unique_ptr<state_detail::Node>> created; // in creation order
};

// With A, B, C in the list, moving A gives B, C, A: the others keep their order, and A is now the
// first to be disposed.
void ProviderContainer::moveToNewest(state_detail::Node* node) {
    auto& created = m_registry->created;
    const auto it = std::find_if(created.begin(), created.end(),
                                 [node](const auto& entry) { return entry.get() == node; });
    if (it != created.end())
        std::rotate(it, std::next(it), created.end());
}

ProviderContainer::ProviderContainer(QObject* parent)
    : QObject(parent), m_registry(std::make_unique<Registry>()) {}

// Listeners go first, so that nothing is notified during disposal. Nodes are then disposed newest
// first and deleted only in a second pass, because disposing one still unlinks it from others.
// Already built holders stay readable until their own turn.
ProviderContainer::~ProviderContainer() {
    m_tearingDown = true;
    auto& created = m_registry->created;
    for (const auto& node : created)
        node->removeAllListeners();
    // Later holders may use earlier ones until they go.
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        (*it)->dispose();
    m_registry->families.clear();
    m_registry->nodes.clear();
    // Popped one by one to fix the order of deletion, which clearing the vector would not promise.
    while (!created.empty())
        created.pop_back();
}

state_detail::Node* ProviderContainer::findNode(const void* provider) const {
    const auto it = m_registry->nodes.find(provider);
    return it == m_registry->nodes.end() ? nullptr : it->second;
}

// A null provider gives a node that the container owns but findNode cannot return.
state_detail::Node& ProviderContainer::addNode(const void* provider,
                                               std::unique_ptr<state_detail::Node> node) {
    state_detail::Node& added = *node;
    m_registry->created.push_back(std::move(node));
    if (provider)
        m_registry->nodes.emplace(provider, &added);
    return added;
}

ProviderContainer::FamilyStoreBase* ProviderContainer::findFamily(const void* family) const {
    const auto it = m_registry->families.find(family);
    return it == m_registry->families.end() ? nullptr : it->second.get();
}

ProviderContainer::FamilyStoreBase&
ProviderContainer::addFamily(const void* family, std::unique_ptr<FamilyStoreBase> store) {
    FamilyStoreBase& added = *store;
    m_registry->families.emplace(family, std::move(store));
    return added;
}

// The result is an untyped pointer to the stored factory, still owned by the registry; the caller
// must cast it back to exactly the type it was stored as.
const void* ProviderContainer::overrideFor(const void* provider) const {
    const auto it = m_registry->overrides.find(provider);
    return it == m_registry->overrides.end() ? nullptr : it->second.get();
}

// Replaces an earlier override of the same provider. Existing nodes are not touched here, so a
// caller that has one must update it itself.
void ProviderContainer::setOverride(const void* provider, std::shared_ptr<void> factory) {
    assertThread();
    m_registry->overrides[provider] = std::move(factory);
}

void ProviderContainer::assertThread() const {
    Q_ASSERT_X(QThread::currentThread() == thread(), "ProviderContainer",
               "the state container is used on the interface thread only");
}
