/*
 * Turns a router's flat page list into nested navigators and repeats the work each time the router
 * signals a change. One recursive pass hands the root navigator its pages, folds a run of pages
 * inside the same shell into a single frame page, then goes down into that frame's own navigator.
 * Pops travel the other way: a navigator passes them to the router, which owns the list.
 */
#include "platform/router_view.h"

#include "platform/navigator.h"
#include "platform/router.h"

#include <QVBoxLayout>

RouterView::RouterView(Router& router, QWidget* parent, Pages pages)
    : QWidget(parent), m_router(&router) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_root = new Navigator(this);
    m_root->setKey(router.config().rootNavigatorKey);
    for (const auto& observer : router.config().observers)
        m_root->addObserver(observer);
    m_root->setDeclaredPagePopHandler([this] {
        if (m_router)
            m_router->pop();
    });
    layout->addWidget(m_root);
    connect(&router, &Router::pagesChanged, this, &RouterView::sync);
    if (pages == Pages::Now)
        sync();
}

RouterView::~RouterView() = default;

Navigator* RouterView::shellNavigator(const RouteDefinition* shell) const {
    const auto it = m_shellNavigators.find(shell);
    return it == m_shellNavigators.end() ? nullptr : it->second.data();
}

void RouterView::showPages() {
    if (!m_synced)
        sync();
}

void RouterView::sync() {
    m_synced = true;
    if (m_router)
        syncLevel(m_root, m_router->pages(), 0);
}

// With home and note inside shell S and a login page outside it, depth 0 declares two pages, S and
// login, and groups home and note under S. At depth 1 both have one shell, which is not more than
// the depth, so they are declared as plain pages.
void RouterView::syncLevel(Navigator* navigator, const QList<RouterPage>& pages, int depth) {
    // Pages inside a shell become one page here (the shell's frame with a navigator inside);
    // their own pages go into that inner navigator, one level down.
    QList<NavigatorPage> declared;
    std::vector<std::pair<const RouteDefinition*, QList<RouterPage>>> groups;
    for (const RouterPage& page : pages) {
        if (page.shells.size() > depth) {
            const RouteDefinition* shell = page.shells[depth];
            // The key comes from the route's address, so it stays the same between passes for as
            // long as the definition stays in place.
            const QString shellKey = QStringLiteral("shell:%1").arg(quintptr(shell), 0, 16);
            if (declared.isEmpty() || declared.last().key != shellKey) {
                NavigatorPage shellPage;
                shellPage.key = shellKey;
                shellPage.name = shellKey;
                // The frame gets the state of the first page in its run; later pages of the run
                // only join the group.
                const RouteState state = page.state;
                QPointer<RouterView> self(this);
                shellPage.build = [self, shell, state]() -> QWidget* {
                    auto* inner = new Navigator;
                    inner->setKey(shell->navigatorKey);
                    if (self) {
                        inner->setDeclaredPagePopHandler([router = self->m_router] {
                            if (router)
                                router->pop();
                        });
                        // Registered while the page is built, so the loop after setPages can find
                        // the navigator and fill it.
                        self->m_shellNavigators[shell] = inner;
                    }
                    QWidget* frame = shell->shellBuilder(state, inner);
                    return frame ? frame : inner;
                };
                declared.append(shellPage);
                groups.emplace_back(shell, QList<RouterPage>());
            }
            groups.back().second.append(page);
            continue;
        }
        NavigatorPage navigatorPage;
        navigatorPage.key = page.key;
        navigatorPage.revision = page.revision;
        navigatorPage.name = page.state.name;
        const RouteState state = page.state;
        const RouteDefinition* route = page.route;
        QPointer<Router> router = m_router;
        navigatorPage.build = [route, state, router]() -> QWidget* {
            if (route && route->builder)
                return route->builder(state);
            if (!route && router)
                return router->config().errorBuilder(state);
            return nullptr;
        };
        declared.append(navigatorPage);
    }
    navigator->setPages(declared);
    // Comes after setPages because inner navigators are created by the shell pages' builders. A
    // shell whose navigator does not exist, or has been destroyed, is passed over.
    for (const auto& [shell, shellPages] : groups) {
        if (Navigator* inner = shellNavigator(shell))
            syncLevel(inner, shellPages, depth + 1);
    }
}
