#pragma once

#include "platform/completer.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class Navigator;

// Names one navigator so that code without a widget inside it can reach it: the application's
// root navigator shows dialogs above every page.
class NavigatorKey {
public:
    explicit NavigatorKey(QString label = {}) : m_label(std::move(label)) {}
    NavigatorKey(const NavigatorKey&) = delete;
    NavigatorKey& operator=(const NavigatorKey&) = delete;

    const QString& label() const { return m_label; }
    // The navigator that carries this key, or null while none exists.
    Navigator* currentNavigator() const;

private:
    friend class Navigator;
    QString m_label;
    QPointer<QObject> m_navigator;
};

// What a navigator tells its observers about one of its routes.
struct NavigatorRoute {
    quint64 id = 0;
    QString name;
    // The page key for a page of a declared list; empty for a pushed route.
    QString key;
    bool isDialog = false;
    QPointer<QWidget> widget;
};

class RouteObserver {
public:
    virtual ~RouteObserver() = default;
    virtual void didPush(const NavigatorRoute& /*route*/, const NavigatorRoute* /*previous*/) {}
    virtual void didPop(const NavigatorRoute& /*route*/, const NavigatorRoute* /*previous*/) {}
    virtual void didRemove(const NavigatorRoute& /*route*/, const NavigatorRoute* /*previous*/) {}
    virtual void didReplace(const NavigatorRoute* /*newRoute*/,
                            const NavigatorRoute* /*oldRoute*/) {}
};

// One page of a declared page list (see Navigator::setPages). A page whose key and revision
// are unchanged keeps its widget; a new revision of the same key builds it again.
struct NavigatorPage {
    QString key;
    quint64 revision = 0;
    QString name;
    std::function<QWidget*()> build;
};

struct DialogOptions {
    QString name;
    // A click on the barrier closes the dialog (with a null result).
    bool barrierDismissible = true;
    // Escape and back close the dialog; off for dialogs only their own buttons may end.
    bool canPop = true;
    QColor barrierColor = QColor(0, 0, 0, 138);
    int transitionMs = 150;
    // The dialog fades in while it grows from this scale to 1.
    double initialScale = 1.0;
    // When set, the dialog refuses every pop (barrier click, Escape, back) and hands it here
    // instead; the owner decides (a modal with pages of its own goes back one page first).
    std::function<void(const QVariant& result)> popInterceptor;
};

// A stack of routes over Qt widgets: opaque pages, of which the top one is shown, and dialogs
// drawn above them over a barrier. Pages come from a declared list (setPages, used by the
// router) or are pushed; dialogs are always pushed. Routes that are removed complete their
// result (null unless a result was given) and their widgets are deleted on the next loop turn.
// Navigators nest: a modal can hold a navigator of its own for its pages.
class Navigator : public QWidget {
    Q_OBJECT

public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The nearest navigator around `context` (the outermost one with rootNavigator).
    static Navigator* of(const QWidget* context, bool rootNavigator = false);
    // Closes the route that holds `widget`, whichever navigator it is on; false when none does.
    static bool closeRouteOf(const QWidget* widget, const QVariant& result = {});

    void setKey(NavigatorKey* key);
    void addObserver(std::shared_ptr<RouteObserver> observer);

    // Declares the page list below every pushed route (see NavigatorPage).
    void setPages(const QList<NavigatorPage>& pages);
    // Called when back pops a page of the declared list; it answers by declaring a new list.
    // Without a handler such a page is simply removed.
    void setDeclaredPagePopHandler(std::function<void()> handler);

    // Pushes an opaque page; the navigator owns the widget.
    quint64 push(QWidget* page, const QString& name = {});
    QCoro::Task<QVariant> pushForResult(QWidget* page, const QString& name = {});
    // Shows `content` above everything over a barrier; `content` fills the navigator and lays
    // out its own card. Completes with the result the dialog was closed with.
    QCoro::Task<QVariant> showDialog(QWidget* content, DialogOptions options = {});

    bool canPop() const;
    // Pops the top route unconditionally.
    void pop(const QVariant& result = {});
    // Pops the top route unless it refuses (a dialog with canPop off); true when popped.
    bool maybePop(const QVariant& result = {});
    bool removeRoute(quint64 id, const QVariant& result = {});

    QList<NavigatorRoute> routes() const;
    QWidget* topWidget() const;
    int dialogCount() const;

Q_SIGNALS:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry;
    class DialogFrame;

    quint64 addEntry(std::unique_ptr<Entry> entry);
    void removeAt(int index, const QVariant& result, bool popped);
    void layoutEntries();
    void updateVisibility();
    // Sends the focus back into the dialog on top when `now` lies in a route beneath it.
    void keepFocusAboveDialogs(QWidget* old, QWidget* now);
    const NavigatorRoute* routeBelow(int index) const;
    int indexOf(quint64 id) const;
    int declaredCount() const;

    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<std::shared_ptr<RouteObserver>> m_observers;
    std::function<void()> m_declaredPagePopHandler;
    NavigatorKey* m_key = nullptr;
    quint64 m_lastId = 0;
};
