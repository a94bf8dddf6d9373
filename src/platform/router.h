#pragma once

// A small declarative router: a table of routes with path parameters (":noteId"), query
// parameters and an extra value, named routes, go/push/pop, and shell routes whose pages live
// in a navigator of their own. The router holds the page list; RouterView turns it into
// navigators and widgets.
//
//   RouterConfig config;
//   config.rootNavigatorKey = &rootKey;
//   config.routes = {RouteDefinition::shell(&shellKey, passThrough, {
//       RouteDefinition::page("/", "home", buildHome, {
//           RouteDefinition::page("note/:noteId", "noteDetail", buildNote)})})};
//   Router router(std::move(config));
//   router.go("/note/42", QStringLiteral("share_intent"));
//
// Interface thread only.

#include "platform/state_container.h"

#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class NavigatorKey;
class QWidget;
class RouteObserver;

// What a page builder learns about the route it builds.
struct RouteState {
    QUrl uri;                // the whole location, query included
    QString matchedLocation; // the part of the path this route matched, e.g. "/note/42"
    QString fullPath;        // the route's pattern from the root, e.g. "/note/:noteId"
    QString name;
    QString pageKey;
    QMap<QString, QString> pathParameters;  // decoded
    QMap<QString, QString> queryParameters; // decoded; the first value of a repeated key
    QVariant extra;
    QString error; // set only for the page of a location that matches no route

    QString location() const { return uri.toString(QUrl::FullyEncoded); }
};

using RoutePageBuilder = std::function<QWidget*(const RouteState&)>;
using ShellPageBuilder = std::function<QWidget*(const RouteState&, QWidget* child)>;

struct RouteDefinition {
    // Relative to the parent route ("note/:noteId"); the top route is absolute ("/").
    QString path;
    QString name;
    RoutePageBuilder builder;
    // Set for a shell route: it matches no path of its own and wraps the navigator (keyed by
    // navigatorKey) that shows the pages of its child routes.
    ShellPageBuilder shellBuilder;
    NavigatorKey* navigatorKey = nullptr;
    QList<RouteDefinition> routes;

    bool isShell() const { return bool(shellBuilder); }

    static RouteDefinition page(QString path, QString name, RoutePageBuilder builder,
                                QList<RouteDefinition> routes = {});
    static RouteDefinition shell(NavigatorKey* navigatorKey, ShellPageBuilder builder,
                                 QList<RouteDefinition> routes);
};

struct RouterConfig {
    NavigatorKey* rootNavigatorKey = nullptr;
    QString initialLocation = QStringLiteral("/");
    QList<RouteDefinition> routes;
    // Observers of the root navigator.
    std::vector<std::shared_ptr<RouteObserver>> observers;
    // The page for a location that matches no route; a plain "Page not found" page when unset.
    RoutePageBuilder errorBuilder;
};

struct RouteMatch {
    const RouteDefinition* route = nullptr;
    RouteState state;
};

// The routes one location matches, from the top route down to the page it names.
struct RouteMatchList {
    QUrl uri;
    QVariant extra;
    QList<RouteMatch> matches;
    QString error;

    bool isError() const { return matches.isEmpty(); }
    // The deepest page route (not a shell), or null for an error.
    const RouteMatch* leaf() const;
};

// One page that the navigators show.
struct RouterPage {
    QString key;
    quint64 revision = 0;
    RouteState state;
    const RouteDefinition* route = nullptr; // null for the error page
    QList<const RouteDefinition*> shells;   // the shell routes around it, outermost first
    bool isLeaf = false;
};

// The router's observable state: where it is and how deep its page stack is.
struct RouterLocation {
    QString location;
    int pageCount = 0;

    bool operator==(const RouterLocation&) const = default;
};

class Router final : public StateNotifier<RouterLocation> {
    Q_OBJECT

public:
    // A router without routes (its only page is the error page).
    Router() : Router(RouterConfig{}) {}
    explicit Router(RouterConfig config);
    ~Router() override;

    const RouterConfig& config() const { return m_config; }

    // The current location ("/webBrowser?url=…") and its path ("/webBrowser").
    QString location() const { return state().location; }
    QString path() const;

    // The routes `location` matches; an error list when none does.
    RouteMatchList match(const QString& location, const QVariant& extra = {}) const;
    // The location of a named route; throws ArgumentError for an unknown name or a missing
    // path parameter. Parameter values are percent-encoded.
    QString namedLocation(const QString& name, const QMap<QString, QString>& pathParameters = {},
                          const QMap<QString, QString>& queryParameters = {}) const;

    // Replaces the page stack with the pages `location` matches.
    void go(const QString& location, const QVariant& extra = {});
    void goNamed(const QString& name, const QMap<QString, QString>& pathParameters = {},
                 const QMap<QString, QString>& queryParameters = {}, const QVariant& extra = {});
    // Puts the page `location` names on top of the current ones.
    void push(const QString& location, const QVariant& extra = {});
    void pushNamed(const QString& name, const QMap<QString, QString>& pathParameters = {},
                   const QMap<QString, QString>& queryParameters = {}, const QVariant& extra = {});
    bool canPop() const;
    // Removes the top page: a pushed one, else the deepest page of the matched location.
    void pop();

    const QList<RouterPage>& pages() const { return m_pages; }

Q_SIGNALS:
    void pagesChanged();

private:
    struct StackEntry {
        RouteMatchList matches;
        quint64 pushSerial = 0; // 0 for the entry made by go()
    };

    bool matchInto(const QList<RouteDefinition>& routes, const QStringList& decoded,
                   const QStringList& raw, int position, const QString& parentPattern,
                   const QString& parentLocation, RouteMatchList& out) const;
    void setStack(QList<StackEntry> stack);
    QList<RouterPage> computePages();

    RouterConfig m_config;
    QList<StackEntry> m_stack;
    QList<RouterPage> m_pages;
    quint64 m_lastRevision = 0;
    quint64 m_lastPushSerial = 0;
};
