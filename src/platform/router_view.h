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
    explicit RouterView(Router& router, QWidget* parent = nullptr);
    ~RouterView() override;

    Router& router() const { return *m_router; }
    Navigator* rootNavigator() const { return m_root; }
    // The navigator of a shell route, once its page exists.
    Navigator* shellNavigator(const RouteDefinition* shell) const;

private:
    void sync();
    void syncLevel(Navigator* navigator, const QList<RouterPage>& pages, int depth);

    QPointer<Router> m_router;
    Navigator* m_root = nullptr;
    std::map<const RouteDefinition*, QPointer<Navigator>> m_shellNavigators;
};
