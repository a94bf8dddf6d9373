/*
 * Turns locations into a stack of pages. A location is matched against the route tree, giving a
 * chain of shells and pages from the outside in, and go(), push() and pop() each build a new stack
 * of such matches. They all end in setStack(), which flattens the stack into pages, updates the
 * published state and then signals the change. Keys and revisions carried over from the previous
 * pages tell which of them stay the same. Matches point into the configured route list, so that
 * list must stay unchanged while the router lives.
 */
#include "platform/router.h"

#include "platform/app_error.h"
#include "platform/navigator.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <functional>

namespace {

// Empty parts are dropped, so "/" has no segments and matches without consuming any of the
// location.
QStringList patternSegments(const QString& pattern) {
    return pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// A child with a leading slash is returned as it is. Otherwise "/notes" and ":id" give
// "/notes/:id", and a root or empty parent adds just one slash.
QString joinPath(const QString& parent, const QString& child) {
    if (child.startsWith(QLatin1Char('/')))
        return child;
    if (parent.isEmpty() || parent == QLatin1String("/"))
        return QLatin1Char('/') + child;
    return parent + QLatin1Char('/') + child;
}

QString normalizedLocation(const QString& location) {
    const QString trimmed = location.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("/");
    return trimmed.startsWith(QLatin1Char('/')) ? trimmed : QLatin1Char('/') + trimmed;
}

// Two absent extras are equal, and an absent one differs from any present one. The types are
// compared as well because QVariant can find an int 1 equal to a double 1.0.
bool sameExtra(const QVariant& a, const QVariant& b) {
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a.metaType() == b.metaType() && a == b;
}

// Searches depth first, so the first route with the name in declared order wins. A shell hands its
// parent's pattern on unchanged and cannot be found by name itself. The pattern is written only
// when a route is found.
const RouteDefinition* findNamed(const QList<RouteDefinition>& routes, const QString& name,
                                 const QString& parentPattern, QString& pattern) {
    for (const auto& route : routes) {
        const QString here = route.isShell() ? parentPattern : joinPath(parentPattern, route.path);
        if (!route.isShell() && route.name == name) {
            pattern = here;
            return &route;
        }
        if (const auto* found = findNamed(route.routes, name, here, pattern))
            return found;
    }
    return nullptr;
}

QWidget* buildDefaultErrorPage(Router* router, const RouteState& state) {
    auto* page = new QWidget;
    // A plain child widget does not paint its background, so a page beneath could show through.
    page->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* title = new QLabel(QCoreApplication::translate("Router", "Page Not Found"), page);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* detail = new QLabel(state.error, page);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    layout->addWidget(detail);
    auto* home = new QPushButton(QCoreApplication::translate("Router", "Home"), page);
    // The page may outlive the router; the button then does nothing.
    QPointer<Router> guard(router);
    QObject::connect(home, &QPushButton::clicked, page, [guard] {
        if (guard)
            guard->go(QStringLiteral("/"));
    });
    layout->addWidget(home, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

} // namespace

RouteDefinition RouteDefinition::page(QString path, QString name, RoutePageBuilder builder,
                                      QList<RouteDefinition> routes) {
    RouteDefinition route;
    route.path = std::move(path);
    route.name = std::move(name);
    route.builder = std::move(builder);
    route.routes = std::move(routes);
    return route;
}

// A shell gets neither path nor name. Its routes match as if they stood in its place in the
// parent's list.
RouteDefinition RouteDefinition::shell(NavigatorKey* navigatorKey, ShellPageBuilder builder,
                                       QList<RouteDefinition> routes) {
    RouteDefinition route;
    route.shellBuilder = std::move(builder);
    route.navigatorKey = navigatorKey;
    route.routes = std::move(routes);
    return route;
}

// Searches from the inner end and passes over shells. The result is null for a location that
// matched nothing, and otherwise points into this list, so it is valid only as long as the list
// is.
const RouteMatch* RouteMatchList::leaf() const {
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        if (!it->route->isShell())
            return &*it;
    }
    return nullptr;
}

Router::Router(RouterConfig config) : m_config(std::move(config)) {
    if (!m_config.errorBuilder) {
        m_config.errorBuilder = [this](const RouteState& state) {
            return buildDefaultErrorPage(this, state);
        };
    }
    // Runs after the error builder is filled in, so an initial location without a route already
    // has a page to show.
    setStack({StackEntry{match(m_config.initialLocation), 0}});
}

Router::~Router() = default;

QString Router::path() const {
    return QUrl(location()).path();
}

RouteMatchList Router::match(const QString& location, const QVariant& extra) const {
    RouteMatchList list;
    list.uri = QUrl(normalizedLocation(location));
    list.extra = extra;
    // Split while still encoded, so an escaped slash stays inside its segment: "/notes/a%2Fb"
    // gives "notes" and "a/b", not three segments. The raw form is kept beside the decoded one to
    // build matched locations.
    const QStringList raw =
        list.uri.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList decoded;
    for (const QString& segment : raw)
        decoded.append(QUrl::fromPercentEncoding(segment.toUtf8()));

    if (!matchInto(m_config.routes, decoded, raw, 0, QString(), QString(), list)) {
        list.matches.clear();
        list.error = QStringLiteral("no routes for location: ") + list.uri.toString();
        return list;
    }

    // Every route of the match sees the whole location: all path and query parameters.
    QMap<QString, QString> query;
    for (const auto& item : QUrlQuery(list.uri).queryItems(QUrl::FullyDecoded)) {
        // The first of repeated keys wins: "?a=1&a=2" gives 1.
        if (!query.contains(item.first))
            query.insert(item.first, item.second);
    }
    // Parameters accumulate on the way down, so the last match has them all. It exists here, since
    // a successful match appends at least one entry.
    const QMap<QString, QString> params = list.matches.last().state.pathParameters;
    for (auto& match : list.matches) {
        match.state.uri = list.uri;
        match.state.extra = extra;
        match.state.queryParameters = query;
        match.state.pathParameters = params;
    }
    return list;
}

// Tries the routes in order, depth first, and backs out of a branch that cannot use up every
// segment. For "/notes/7" with a route "/notes" and its child ":id", the first call consumes
// "notes" and goes on at position 1, where ":id" takes "7" and the end is reached. Order matters:
// ":id" listed before "new" also captures "new". The result is written to `out` only on success.
bool Router::matchInto(const QList<RouteDefinition>& routes, const QStringList& decoded,
                       const QStringList& raw, int position, const QString& parentPattern,
                       const QString& parentLocation, RouteMatchList& out) const {
    const QMap<QString, QString> inherited =
        out.matches.isEmpty() ? QMap<QString, QString>() : out.matches.last().state.pathParameters;
    for (const auto& route : routes) {
        // Each route works on its own copy, so a failed branch leaves no entries behind for its
        // siblings.
        RouteMatchList attempt = out;
        RouteMatch match;
        match.route = &route;
        match.state.name = route.name;
        match.state.pathParameters = inherited;
        if (route.isShell()) {
            match.state.fullPath = parentPattern.isEmpty() ? QStringLiteral("/") : parentPattern;
            match.state.matchedLocation =
                parentLocation.isEmpty() ? QStringLiteral("/") : parentLocation;
            attempt.matches.append(match);
            // A shell consumes no segments, so the position stays the same, and it matches only if
            // a route inside it does.
            if (matchInto(route.routes, decoded, raw, position, parentPattern, parentLocation,
                          attempt)) {
                out = attempt;
                return true;
            }
            continue;
        }
        const QStringList pattern = patternSegments(route.path);
        // Keeps the indexing below within the segments that are left.
        if (position + pattern.size() > decoded.size())
            continue;
        bool matches = true;
        QString location = parentLocation;
        for (int i = 0; i < pattern.size() && matches; ++i) {
            const QString& part = pattern[i];
            const QString& segment = decoded[position + i];
            // A parameter accepts any segment. One with the same name as a parent's replaces the
            // inherited value.
            if (part.startsWith(QLatin1Char(':')))
                match.state.pathParameters.insert(part.mid(1), segment);
            else
                matches = part == segment;
            // Built from the encoded segments, so the result can be given to go() again, as pop()
            // does.
            location += QLatin1Char('/') + raw[position + i];
        }
        if (!matches)
            continue;
        match.state.fullPath = joinPath(parentPattern, route.path);
        match.state.matchedLocation = location.isEmpty() ? QStringLiteral("/") : location;
        attempt.matches.append(match);
        const int next = position + int(pattern.size());
        // A location that ends here belongs to this route itself; its children are tried only when
        // segments remain.
        if (next == decoded.size() ||
            matchInto(route.routes, decoded, raw, next, match.state.fullPath, location, attempt)) {
            out = attempt;
            return true;
        }
    }
    return false;
}

// Works in the opposite direction to match(). An unknown name or a missing path parameter throws
// ArgumentError, while surplus path parameters are ignored. Query items come out in key order, as
// QMap sorts them.
QString Router::namedLocation(const QString& name, const QMap<QString, QString>& pathParameters,
                              const QMap<QString, QString>& queryParameters) const {
    QString pattern;
    if (!findNamed(m_config.routes, name, QString(), pattern))
        throw ArgumentError(QStringLiteral("unknown route name: ") + name);
    QStringList parts;
    for (const QString& part : patternSegments(pattern)) {
        if (!part.startsWith(QLatin1Char(':'))) {
            parts.append(part);
            continue;
        }
        const QString key = part.mid(1);
        if (!pathParameters.contains(key)) {
            throw ArgumentError(QStringLiteral("missing param \"%1\" for %2").arg(key, pattern));
        }
        // Encoding also covers slashes, so the value "a/b" becomes "a%2Fb" and match() reads it
        // back as one segment.
        parts.append(QString::fromUtf8(QUrl::toPercentEncoding(pathParameters.value(key))));
    }
    QString location = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    if (!queryParameters.isEmpty()) {
        QStringList items;
        for (auto it = queryParameters.cbegin(); it != queryParameters.cend(); ++it) {
            items.append(QString::fromUtf8(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=') +
                         QString::fromUtf8(QUrl::toPercentEncoding(it.value())));
        }
        location += QLatin1Char('?') + items.join(QLatin1Char('&'));
    }
    return location;
}

void Router::go(const QString& location, const QVariant& extra) {
    // Replaces the whole stack, pushed entries included. Serial 0 marks the base entry, whose
    // parent pages are shown too.
    setStack({StackEntry{match(location, extra), 0}});
}

void Router::goNamed(const QString& name, const QMap<QString, QString>& pathParameters,
                     const QMap<QString, QString>& queryParameters, const QVariant& extra) {
    go(namedLocation(name, pathParameters, queryParameters), extra);
}

void Router::push(const QString& location, const QVariant& extra) {
    QList<StackEntry> stack = m_stack;
    // Serials only go up, so pushing one location twice gives two pages with different keys.
    stack.append(StackEntry{match(location, extra), ++m_lastPushSerial});
    setStack(std::move(stack));
}

void Router::pushNamed(const QString& name, const QMap<QString, QString>& pathParameters,
                       const QMap<QString, QString>& queryParameters, const QVariant& extra) {
    push(namedLocation(name, pathParameters, queryParameters), extra);
}

bool Router::canPop() const {
    // Counts pages, not stack entries: a single entry for "/notes/7" can hold both "/notes" and
    // "/notes/7" and can then go back.
    return m_pages.size() > 1;
}

void Router::pop() {
    if (!canPop())
        return;
    // Pushed entries come off one by one before the base location starts to move up.
    if (m_stack.size() > 1) {
        QList<StackEntry> stack = m_stack;
        stack.removeLast();
        setStack(std::move(stack));
        return;
    }
    // Going up one level of the matched location: the parent page becomes the location.
    const RouteMatchList& base = m_stack.first().matches;
    QString parent;
    int pagesSeen = 0;
    for (auto it = base.matches.crbegin(); it != base.matches.crend(); ++it) {
        if (it->route->isShell())
            continue;
        // The first page met from the inner end is the current one and the second is its parent,
        // so "/notes/7" leads to "/notes". Only the matched path is passed on; the query and extra
        // are left behind.
        if (++pagesSeen == 2) {
            parent = it->state.matchedLocation;
            break;
        }
    }
    go(parent.isEmpty() ? QStringLiteral("/") : parent);
}

// The stack must not be empty, as its last entry supplies the location. The new stack is stored
// first because computePages() reads it, while m_pages still holds the old pages for comparison.
// Listeners are signalled last, when pages and state agree.
void Router::setStack(QList<StackEntry> stack) {
    m_stack = std::move(stack);
    m_pages = computePages();
    const RouteMatchList& top = m_stack.last().matches;
    setState(RouterLocation{top.uri.toString(QUrl::FullyEncoded), int(m_pages.size())});
    Q_EMIT pagesChanged();
}

QList<RouterPage> Router::computePages() {
    QList<RouterPage> pages;
    for (int i = 0; i < m_stack.size(); ++i) {
        const StackEntry& entry = m_stack[i];
        const RouteMatchList& list = entry.matches;
        if (list.isError()) {
            RouterPage page;
            // A location without a route yields one page of its own; the serial keeps pushed
            // errors apart.
            page.key = QStringLiteral("error#%1").arg(entry.pushSerial);
            page.state.uri = list.uri;
            page.state.matchedLocation = list.uri.path();
            page.state.extra = list.extra;
            page.state.error = list.error;
            page.isLeaf = true;
            pages.append(page);
            continue;
        }
        const RouteMatch* leaf = list.leaf();
        // Grows along the chain, so each page gets just the shells around it, outermost first.
        QList<const RouteDefinition*> shells;
        for (const auto& match : list.matches) {
            if (match.route->isShell()) {
                shells.append(match.route);
                continue;
            }
            // A pushed location adds only its own page; its parents are already shown.
            if (entry.pushSerial != 0 && &match != leaf)
                continue;
            RouterPage page;
            // The key leaves out the query, so a changed query is noticed through the revision
            // below.
            page.key = match.state.matchedLocation;
            if (entry.pushSerial != 0)
                page.key += QStringLiteral("#push%1").arg(entry.pushSerial);
            page.state = match.state;
            page.state.pageKey = page.key;
            page.route = match.route;
            page.shells = shells;
            page.isLeaf = &match == leaf;
            pages.append(page);
        }
    }
    // A page keeps its widget while its key stays at the same place, unless it is the page the
    // location names and its query or extra changed.
    for (int i = 0; i < pages.size(); ++i) {
        RouterPage& page = pages[i];
        // Compared by position: going from "/notes/7" to "/notes/8" under a "/notes" page keeps
        // the revision at index 0 and gives index 1 a new one.
        const RouterPage* old =
            i < m_pages.size() && m_pages[i].key == page.key ? &m_pages[i] : nullptr;
        // Both must be leaves, so a page that turns from leaf into parent, or back, keeps its
        // revision even if the query differs.
        const bool changed = old && old->isLeaf && page.isLeaf &&
                             (old->state.uri.query() != page.state.uri.query() ||
                              !sameExtra(old->state.extra, page.state.extra));
        // New numbers come from a counter that is not reset, so a revision is not given out twice.
        page.revision = old && !changed ? old->revision : ++m_lastRevision;
    }
    return pages;
}
