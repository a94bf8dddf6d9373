#pragma once

#include <QPointer>
#include <QWidget>

#include <map>

class Navigator;
class Router;
struct RouteDefinition;
struct RouterPage;

// Shows a router's pages: a root navigator (carrying the root navigator key and the router's
// observers) and, for each shell route, a navigator of its own inside the shell's page. The
// widgets follow every change of the router; destroying the view leaves the router as it is,
// and a new view shows the same pages again.
class RouterView final : public QWidget {
public:
    // With PagesLater the view starts empty and builds its pages at the first showPages() or
    // change of the router: a host that wraps the view in further widgets first has the pages
    // styled once, in their final place, not again at every wrapping.
    enum class Pages { Now, Later };

    explicit RouterView(Router& router, QWidget* parent = nullptr, Pages pages = Pages::Now);
    ~RouterView() override;

    // Builds the router's pages now, if they are not built yet.
    void showPages();

    Router& router() const { return *m_router; }
    Navigator* rootNavigator() const { return m_root; }
    // The navigator of a shell route, once its page exists.
    Navigator* shellNavigator(const RouteDefinition* shell) const;

private:
    void sync();
    void syncLevel(Navigator* navigator, const QList<RouterPage>& pages, int depth);

    QPointer<Router> m_router;
    Navigator* m_root = nullptr;
    bool m_synced = false;
    std::map<const RouteDefinition*, QPointer<Navigator>> m_shellNavigators;
};
