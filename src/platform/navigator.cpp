#include "platform/navigator.h"

#include "platform/logger.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>

Navigator* NavigatorKey::currentNavigator() const {
    return qobject_cast<Navigator*>(m_navigator.data());
}

struct Navigator::Entry {
    NavigatorRoute route;
    bool declared = false;
    quint64 revision = 0;
    bool opaque = true;
    DialogOptions dialog;
    QWidget* frame = nullptr; // the widget placed in the navigator: the page or the dialog frame
    QPointer<QWidget> focusBefore;
    Completer<QVariant> result;
};

// The barrier and the dialog content above it: paints the barrier, closes on a barrier click
// or Escape when the dialog allows it, keeps Tab inside the dialog, and runs the entrance.
class Navigator::DialogFrame final : public QWidget {
public:
    DialogFrame(QWidget* content, const DialogOptions& options, std::function<void()> dismiss,
                QWidget* parent)
        : QWidget(parent), m_content(content), m_options(options), m_dismiss(std::move(dismiss)) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_NoMousePropagation);
        content->setParent(this);
        if (options.transitionMs > 0) {
            m_opacity = new QGraphicsOpacityEffect(this);
            m_opacity->setOpacity(0.0);
            setGraphicsEffect(m_opacity);
            m_progress = 0.0;
            auto* animation = new QVariantAnimation(this);
            animation->setStartValue(0.0);
            animation->setEndValue(1.0);
            animation->setDuration(options.transitionMs);
            animation->setEasingCurve(QEasingCurve::OutCubic);
            connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                m_progress = v.toDouble();
                m_opacity->setOpacity(m_progress);
                layoutContent();
            });
            connect(animation, &QVariantAnimation::finished, this, [this] {
                // Effects make painting slower; the dialog is opaque from here on.
                setGraphicsEffect(nullptr);
                m_opacity = nullptr;
            });
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }

    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_options.barrierColor);
    }

    void resizeEvent(QResizeEvent*) override { layoutContent(); }

    void mousePressEvent(QMouseEvent* event) override {
        // Presses that no widget of the dialog took land on the barrier.
        event->accept();
        if (!m_options.barrierDismissible)
            return;
        if (m_options.popInterceptor)
            m_options.popInterceptor(QVariant());
        else
            m_dismiss();
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            if (m_options.popInterceptor)
                m_options.popInterceptor(QVariant());
            else if (m_options.barrierDismissible && m_options.canPop)
                m_dismiss();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    bool focusNextPrevChild(bool next) override {
        // Tab cycles through the dialog's own widgets, never into the pages beneath.
        QList<QWidget*> chain;
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus))
                chain.append(w);
        }
        if (chain.isEmpty())
            return true;
        const int current = chain.indexOf(QApplication::focusWidget());
        int target = 0;
        if (current >= 0)
            target = (current + (next ? 1 : chain.size() - 1)) % chain.size();
        else if (!next)
            target = chain.size() - 1;
        chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    void layoutContent() {
        const double scale = m_options.initialScale + (1.0 - m_options.initialScale) * m_progress;
        const QSizeF size = QSizeF(this->size()) * scale;
        const QPointF topLeft((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
        m_content->setGeometry(QRectF(topLeft, size).toRect());
    }

    QWidget* m_content;
    DialogOptions m_options;
    std::function<void()> m_dismiss;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    double m_progress = 1.0;
};

Navigator::Navigator(QWidget* parent) : QWidget(parent) {
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* old, QWidget* now) { keepFocusAboveDialogs(old, now); });
}

Navigator::~Navigator() {
    if (m_key && m_key->m_navigator == this)
        m_key->m_navigator = nullptr;
    for (auto& entry : m_entries)
        entry->result.complete(QVariant());
}

Navigator* Navigator::of(const QWidget* context, bool rootNavigator) {
    Navigator* found = nullptr;
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) {
            found = navigator;
            if (!rootNavigator)
                break;
        }
    }
    return found;
}

bool Navigator::closeRouteOf(const QWidget* widget, const QVariant& result) {
    for (const QWidget* child = widget; child; child = child->parentWidget()) {
        auto* navigator = qobject_cast<Navigator*>(child->parentWidget());
        if (!navigator)
            continue;
        for (const auto& entry : navigator->m_entries) {
            if (entry->frame == child)
                return navigator->removeRoute(entry->route.id, result);
        }
    }
    return false;
}

void Navigator::setKey(NavigatorKey* key) {
    if (m_key && m_key->m_navigator == this)
        m_key->m_navigator = nullptr;
    m_key = key;
    if (m_key)
        m_key->m_navigator = this;
}

void Navigator::addObserver(std::shared_ptr<RouteObserver> observer) {
    m_observers.push_back(std::move(observer));
}

int Navigator::declaredCount() const {
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const auto& entry) { return entry->declared; }));
}

void Navigator::setPages(const QList<NavigatorPage>& pages) {
    // A page that leaves gives the keys back to where they were when it came.
    const QPointer<QWidget> focusBefore = QApplication::focusWidget();
    // Declared pages sit below every pushed route, in list order.
    const int declared = declaredCount();
    int keep = 0;
    while (keep < declared && keep < pages.size() &&
           m_entries[size_t(keep)]->route.key == pages[keep].key &&
           m_entries[size_t(keep)]->revision == pages[keep].revision)
        ++keep;
    const bool changed = keep < declared || keep < pages.size();
    for (int i = declared - 1; i >= keep; --i)
        removeAt(i, QVariant(), true);
    for (int i = keep; i < pages.size(); ++i) {
        auto entry = std::make_unique<Entry>();
        entry->declared = true;
        entry->revision = pages[i].revision;
        entry->route.key = pages[i].key;
        entry->route.name = pages[i].name;
        QWidget* page = pages[i].build ? pages[i].build() : nullptr;
        if (!page)
            page = new QWidget;
        entry->frame = page;
        entry->focusBefore = focusBefore;
        entry->route.widget = page;
        entry->route.id = ++m_lastId;
        page->setParent(this);
        page->setGeometry(rect());
        const NavigatorRoute* previous = i > 0 ? &m_entries[size_t(i - 1)]->route : nullptr;
        const NavigatorRoute route = entry->route;
        m_entries.insert(m_entries.begin() + i, std::move(entry));
        updateVisibility();
        for (const auto& observer : m_observers)
            observer->didPush(route, previous);
    }
    if (changed)
        Q_EMIT routesChanged();
}

void Navigator::setDeclaredPagePopHandler(std::function<void()> handler) {
    m_declaredPagePopHandler = std::move(handler);
}

quint64 Navigator::addEntry(std::unique_ptr<Entry> entry) {
    entry->route.id = ++m_lastId;
    entry->focusBefore = QApplication::focusWidget();
    entry->frame->setParent(this);
    entry->frame->setGeometry(rect());
    const NavigatorRoute* previous = m_entries.empty() ? nullptr : &m_entries.back()->route;
    const NavigatorRoute route = entry->route;
    QWidget* frame = entry->frame;
    const bool isDialog = entry->route.isDialog;
    m_entries.push_back(std::move(entry));
    updateVisibility();
    if (isDialog)
        frame->setFocus(Qt::OtherFocusReason);
    for (const auto& observer : m_observers)
        observer->didPush(route, previous);
    Q_EMIT routesChanged();
    return route.id;
}

quint64 Navigator::push(QWidget* page, const QString& name) {
    auto entry = std::make_unique<Entry>();
    entry->frame = page;
    entry->route.widget = page;
    entry->route.name = name;
    return addEntry(std::move(entry));
}

QCoro::Task<QVariant> Navigator::pushForResult(QWidget* page, const QString& name) {
    const quint64 id = push(page, name);
    const auto result = m_entries[size_t(indexOf(id))]->result;
    co_return co_await result.future();
}

QCoro::Task<QVariant> Navigator::showDialog(QWidget* content, DialogOptions options) {
    auto entry = std::make_unique<Entry>();
    entry->opaque = false;
    entry->dialog = options;
    entry->route.isDialog = true;
    entry->route.name = options.name;
    entry->route.widget = content;
    const quint64 id = m_lastId + 1;
    QPointer<Navigator> self(this);
    entry->frame = new DialogFrame(
        content, options,
        [self, id] {
            if (self)
                self->removeRoute(id);
        },
        this);
    const auto result = entry->result;
    addEntry(std::move(entry));
    co_return co_await result.future();
}

bool Navigator::canPop() const {
    return m_entries.size() > 1;
}

void Navigator::pop(const QVariant& result) {
    if (m_entries.empty())
        return;
    const auto& top = m_entries.back();
    if (top->declared && m_declaredPagePopHandler) {
        m_declaredPagePopHandler();
        return;
    }
    removeRoute(top->route.id, result);
}

bool Navigator::maybePop(const QVariant& result) {
    if (m_entries.empty())
        return false;
    const auto& top = m_entries.back();
    if (top->route.isDialog && top->dialog.popInterceptor) {
        const auto intercept = top->dialog.popInterceptor;
        intercept(result);
        return false;
    }
    if (top->route.isDialog && !top->dialog.canPop)
        return false;
    if (!top->route.isDialog && !canPop())
        return false;
    pop(result);
    return true;
}

bool Navigator::removeRoute(quint64 id, const QVariant& result) {
    const int index = indexOf(id);
    if (index < 0)
        return false;
    removeAt(index, result, index == int(m_entries.size()) - 1);
    Q_EMIT routesChanged();
    return true;
}

void Navigator::removeAt(int index, const QVariant& result, bool popped) {
    std::unique_ptr<Entry> entry = std::move(m_entries[size_t(index)]);
    m_entries.erase(m_entries.begin() + index);
    // Taken before hiding: the toolkit moves the focus of a hidden widget on.
    const QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = !focus || entry->frame == focus || entry->frame->isAncestorOf(focus);
    entry->frame->hide();
    // The route may be closing from inside one of its own widgets' handlers.
    entry->frame->deleteLater();
    updateVisibility();
    // A route that had the keys gives them back. Only within this navigator: a modal's own
    // navigator must not hand the focus to a page behind the modal.
    if (hadFocus && entry->focusBefore && entry->focusBefore->isVisible() &&
        isAncestorOf(entry->focusBefore))
        entry->focusBefore->setFocus(Qt::OtherFocusReason);
    const NavigatorRoute* previous = index > 0 ? &m_entries[size_t(index - 1)]->route : nullptr;
    for (const auto& observer : m_observers) {
        if (popped)
            observer->didPop(entry->route, previous);
        else
            observer->didRemove(entry->route, previous);
    }
    entry->result.complete(result);
}

int Navigator::indexOf(quint64 id) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->route.id == id)
            return int(i);
    }
    return -1;
}

QList<NavigatorRoute> Navigator::routes() const {
    QList<NavigatorRoute> out;
    for (const auto& entry : m_entries)
        out.append(entry->route);
    return out;
}

QWidget* Navigator::topWidget() const {
    return m_entries.empty() ? nullptr : m_entries.back()->route.widget.data();
}

int Navigator::dialogCount() const {
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const auto& entry) { return entry->route.isDialog; }));
}

void Navigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutEntries();
}

void Navigator::layoutEntries() {
    for (const auto& entry : m_entries)
        entry->frame->setGeometry(rect());
}

void Navigator::keepFocusAboveDialogs(QWidget* old, QWidget* now) {
    if (!now || !isAncestorOf(now))
        return;
    // The topmost dialog that shows: nothing opaque lies above it.
    int dialog = -1;
    for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
        const Entry& entry = *m_entries[size_t(i)];
        if (entry.route.isDialog) {
            dialog = i;
            break;
        }
        if (entry.opaque)
            return;
    }
    if (dialog < 0)
        return;
    // While a dialog shows, a page beneath it that asks for the focus (an editor whose note
    // arrived) would take the keys meant for the dialog.
    for (int i = 0; i < dialog; ++i) {
        QWidget* frame = m_entries[size_t(i)]->frame;
        if (frame != now && !frame->isAncestorOf(now))
            continue;
        QWidget* frameAbove = m_entries[size_t(dialog)]->frame;
        QWidget* back = old && old->isVisible() && frameAbove->isAncestorOf(old) ? old : frameAbove;
        back->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void Navigator::updateVisibility() {
    // Everything from the topmost opaque page upwards is shown; the pages below it are hidden
    // but keep their state.
    int firstShown = 0;
    for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
        if (m_entries[size_t(i)]->opaque) {
            firstShown = i;
            break;
        }
    }
    for (int i = 0; i < int(m_entries.size()); ++i) {
        QWidget* frame = m_entries[size_t(i)]->frame;
        if (i < firstShown) {
            frame->hide();
        } else {
            frame->setGeometry(rect());
            frame->show();
            frame->raise();
        }
    }
}
