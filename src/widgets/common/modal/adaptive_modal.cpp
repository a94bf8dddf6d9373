#include "widgets/common/modal/adaptive_modal.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "theme/app_theme.h"
#include "utils/remote_debug_log.h"
#include "widgets/common/dropdown/app_anchored_dropdown_overlay.h"
#include "widgets/common/modal/card_focus_return.h"
#include "widgets/common/modal/modal_dismiss_listener.h"
#include "widgets/common/motion_curves.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

int& deferralCount() {
    static int count = 0;
    return count;
}

constexpr double kSheetInitialExtent = 0.92;
constexpr double kSheetMinExtent = 0.4;
constexpr int kPagePushMs = 300;
constexpr int kPagePopMs = 250;
constexpr int kSheetSlideMs = 250;

bool isEditableText(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (const auto* line = qobject_cast<const QLineEdit*>(w))
            return !line->isReadOnly();
        if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
            return !plain->isReadOnly();
        if (const auto* rich = qobject_cast<const QTextEdit*>(w))
            return !rich->isReadOnly();
        if (qobject_cast<const QAbstractSpinBox*>(w))
            return true;
    }
    return false;
}

// A surface with rounded corners: all four for the dialog, the top two for the sheet.
class ModalSurface final : public QWidget {
public:
    ModalSurface(bool sheet, QWidget* parent) : QWidget(parent), m_sheet(sheet) {
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath path;
        if (m_sheet) {
            path.addRoundedRect(r.adjusted(0, 0, 0, 16), 16, 16);
        } else {
            path.addRoundedRect(r, 16, 16);
        }
        p.fillPath(path, AppTheme::current().colors.surface);
    }
    // A press on the card that none of its widgets took (a label, a row rebuilt under the
    // pointer) stays on the card: only presses beside it belong to the barrier.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void resizeEvent(QResizeEvent*) override {
        // Clip the pages to the rounded shape.
        const QRectF r = rect();
        QPainterPath path;
        if (m_sheet)
            path.addRoundedRect(r.adjusted(0, 0, 0, 16), 16, 16);
        else
            path.addRoundedRect(r, 16, 16);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    bool m_sheet;
};

} // namespace

// The content of the modal's dialog route: the card or sheet with the modal's own navigator.
class AdaptiveModalHost final : public QWidget {
public:
    AdaptiveModalHost(bool sheet, AdaptiveModal::Options options, QWidget* parent = nullptr)
        : QWidget(parent), m_sheet(sheet), m_options(options) {
        m_scope.isSheet = sheet;
        m_initialExtent = std::clamp(options.sheetInitialExtent.value_or(kSheetInitialExtent),
                                     0.1, 0.95);
        m_minExtent = std::clamp(options.sheetMinExtent.value_or(kSheetMinExtent), 0.05,
                                 m_initialExtent);
        m_extent = m_initialExtent;
        m_dragStartExtent = m_initialExtent;
        m_surface = new ModalSurface(sheet, this);
        auto* column = new QVBoxLayout(m_surface);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (sheet && options.narrowPresentation == AdaptiveModalNarrowPresentation::sheet) {
            m_handle = new SheetDragHandle(m_surface);
            m_handle->installEventFilter(this);
            column->addWidget(m_handle, 0, Qt::AlignHCenter);
        }
        m_navigator = new Navigator(m_surface);
        column->addWidget(m_navigator, 1);
        if (fitsContent()) {
            // A page that grows or shrinks (a message appearing, a row rebuilt) resizes the card.
            m_navigator->installEventFilter(this);
            connect(m_navigator, &Navigator::routesChanged, this, [this] { scheduleRelayout(); });
        }
        if (sheet) {
            m_slide = new QVariantAnimation(this);
            m_slide->setEasingCurve(MotionCurves::easeOut());
            connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                m_offset = v.toDouble();
                relayout();
            });
            m_offset = 1.0; // starts below the window and slides up
        }
    }

    AdaptiveModalScope& scope() { return m_scope; }
    // What a drag below the sheet's closing extent does; unset, the sheet closes.
    std::function<void()> onDragDismiss;
    Navigator* navigator() const { return m_navigator; }
    QWidget* surface() const { return m_surface; }
    bool isSheet() const { return m_sheet; }
    bool isCompact() const { return fitsContent(); }

    void startOpening() {
        if (m_slide) {
            m_slide->setStartValue(1.0);
            m_slide->setEndValue(0.0);
            m_slide->setDuration(kSheetSlideMs);
            m_slide->start();
        }
    }

    // Extent of the sheet: the share of the available height it takes.
    double sheetExtent() const { return m_extent; }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

    // Presses beside the card or sheet belong to the barrier beneath.
    void mousePressEvent(QMouseEvent* event) override { event->ignore(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_navigator) {
            if (event->type() == QEvent::LayoutRequest)
                scheduleRelayout();
            return false;
        }
        if (watched != m_handle)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            m_dragStartY = mouse->globalPosition().y();
            m_dragStartExtent = m_extent;
            m_dragging = true;
            return true;
        }
        case QEvent::MouseMove: {
            if (!m_dragging || height() <= 0)
                return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            const double dy = mouse->globalPosition().y() - m_dragStartY;
            m_extent = std::clamp(m_dragStartExtent - dy / height(), m_minExtent, 0.95);
            relayout();
            if (m_extent <= m_minExtent && m_scope.dismiss) {
                m_dragging = false;
                // Closing by drag asks the page as Escape does; a page that stays springs back.
                if (onDragDismiss) {
                    m_extent = m_initialExtent;
                    relayout();
                    onDragDismiss();
                } else {
                    m_scope.dismiss(QVariant());
                }
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                m_dragging = false;
                m_extent = m_initialExtent;
                relayout();
            }
            return true;
        default:
            return false;
        }
    }

private:
    bool fitsContent() const { return m_options.fitContentMaxWidth.has_value(); }

    // The height the top page needs at `width`, with the sheet's handle above it.
    double contentHeight(int width) const {
        QWidget* page = m_navigator->topWidget();
        if (!page)
            return 0;
        int h = page->hasHeightForWidth() ? page->heightForWidth(width) : -1;
        if (h < 0)
            h = page->sizeHint().height();
        h = std::max(h, page->minimumSizeHint().height());
        if (m_handle)
            h += m_handle->sizeHint().height();
        return h;
    }

    void scheduleRelayout() {
        if (m_relayoutPending)
            return;
        m_relayoutPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_relayoutPending = false;
                relayout();
            },
            Qt::QueuedConnection);
    }

    void relayout() {
        if (m_sheet) {
            double full = height() * m_initialExtent;
            if (fitsContent())
                full = std::min(full, contentHeight(width()));
            // A drag scales the sheet from the height it opened at.
            const double h = full * m_extent / m_initialExtent;
            const double top = height() - h + m_offset * h;
            m_surface->setGeometry(QRectF(0, top, width(), h).toRect());
            return;
        }
        // Inset 24 on every side, at most the size class's box.
        const QSizeF window = this->window() ? QSizeF(this->window()->size()) : QSizeF(size());
        const QSizeF box = ModalLayout::resolveDialogBox(m_options.size, window);
        double w = std::min(box.width(), std::max(0.0, width() - 48.0));
        double h = std::min(box.height(), std::max(0.0, height() - 48.0));
        if (fitsContent()) {
            w = std::min(w, double(std::max(0, *m_options.fitContentMaxWidth)));
            h = std::min(h, contentHeight(int(std::lround(w))));
        }
        m_surface->setGeometry(QRectF((width() - w) / 2, (height() - h) / 2, w, h).toRect());
    }

    bool m_sheet;
    AdaptiveModal::Options m_options;
    AdaptiveModalScope m_scope;
    ModalSurface* m_surface;
    SheetDragHandle* m_handle = nullptr;
    Navigator* m_navigator;
    QVariantAnimation* m_slide = nullptr;
    double m_offset = 0;
    double m_initialExtent = kSheetInitialExtent;
    double m_minExtent = kSheetMinExtent;
    double m_extent = kSheetInitialExtent;
    bool m_dragging = false;
    double m_dragStartY = 0;
    double m_dragStartExtent = kSheetInitialExtent;
    bool m_relayoutPending = false;
};

namespace {

AdaptiveModalHost* hostOf(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* host = dynamic_cast<AdaptiveModalHost*>(const_cast<QWidget*>(w)))
            return host;
    }
    return nullptr;
}

// Pops the modal's top page, sliding it out to the right first.
void popPageAnimated(Navigator* navigator, const QVariant& result) {
    QWidget* page = navigator->topWidget();
    if (!page) {
        navigator->pop(result);
        return;
    }
    auto* slide = new QVariantAnimation(page);
    slide->setStartValue(0.0);
    slide->setEndValue(1.0);
    slide->setDuration(kPagePopMs);
    slide->setEasingCurve(MotionCurves::standardEaseFlipped());
    QPointer<Navigator> nav(navigator);
    QPointer<QWidget> target(page);
    QObject::connect(slide, &QVariantAnimation::valueChanged, page, [target](const QVariant& v) {
        if (target)
            target->move(int(std::lround(v.toDouble() * target->width())), target->y());
    });
    QObject::connect(slide, &QVariantAnimation::finished, navigator, [nav, target, result] {
        if (nav && target && nav->topWidget() == target)
            nav->pop(result);
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Escape, back and barrier clicks: close what is open inside first, then go back one page,
// then close the modal.
bool consumeLocally(AdaptiveModalHost* host) {
    if (AdaptiveModal::escapeDeferralCount() >= 1)
        return true;
    if (AppAnchoredDropdownOverlay::hasAnyOpen()) {
        AppAnchoredDropdownOverlay::dismissAnyOpen();
        return true;
    }
    if (AppAnchoredPopover::hasAnyOpen()) {
        AppAnchoredPopover::dismissAnyOpen();
        return true;
    }
    if (AppAnchoredDropdownOverlay::parentEscapeSuppressionCount() >= 1)
        return true;
    QWidget* focus = QApplication::focusWidget();
    // A compact card is one short form: Escape cancels it even from its text field.
    if (focus && isEditableText(focus) && !(host && host->isCompact())) {
        focus->clearFocus();
        // The focus stays in the card, so the next Escape reaches it and not the window.
        if (host && host->parentWidget() && host->isAncestorOf(focus))
            host->parentWidget()->setFocus(Qt::OtherFocusReason);
        AdaptiveModal::markEscapeDeferral();
        return true;
    }
    return false;
}

void dismissUnguarded(const QPointer<AdaptiveModalHost>& host, const QVariant& result) {
    Navigator* navigator = host->navigator();
    if (navigator && navigator->canPop()) {
        popPageAnimated(navigator, result);
        return;
    }
    if (host->scope().dismiss)
        host->scope().dismiss(result);
}

QCoro::Task<void> dismissGuarded(QPointer<AdaptiveModalHost> host, QPointer<QWidget> page,
                                 AdaptiveModalPopGuard* guard, QVariant result) {
    const bool allowed = co_await guard->mayPop();
    // The page may have gone (or another page come on top) while the user was asked.
    if (!allowed || !host || !page || host->navigator()->topWidget() != page)
        co_return;
    dismissUnguarded(host, result);
}

// The page itself, or a guard inside it (a body wrapped in a scaffold).
AdaptiveModalPopGuard* guardOf(QWidget* page) {
    if (!page)
        return nullptr;
    if (auto* guard = dynamic_cast<AdaptiveModalPopGuard*>(page))
        return guard;
    for (QWidget* inside : page->findChildren<QWidget*>()) {
        if (auto* guard = dynamic_cast<AdaptiveModalPopGuard*>(inside))
            return guard;
    }
    return nullptr;
}

void handleDismissRequest(QPointer<AdaptiveModalHost> host, const QVariant& result) {
    if (consumeLocally(host) || !host)
        return;
    QWidget* top = host->navigator() ? host->navigator()->topWidget() : nullptr;
    if (auto* guard = guardOf(top)) {
        fireAndForget(dismissGuarded(host, top, guard, result),
                      QStringLiteral("[AdaptiveModal] guarded pop"));
        return;
    }
    dismissUnguarded(host, result);
}

QCoro::Task<void> closeGuarded(QPointer<AdaptiveModalHost> host, AdaptiveModalPopGuard* guard) {
    const bool allowed = co_await guard->mayPop();
    if (allowed && host && host->scope().dismiss)
        host->scope().dismiss(QVariant());
}

// A drag closes the whole modal, once its page agrees.
void closeByDrag(QPointer<AdaptiveModalHost> host) {
    if (!host)
        return;
    if (auto* guard = guardOf(host->navigator()->topWidget())) {
        fireAndForget(closeGuarded(host, guard), QStringLiteral("[AdaptiveModal] guarded drag"));
        return;
    }
    if (host->scope().dismiss)
        host->scope().dismiss(QVariant());
}

} // namespace

AdaptiveModalScope* AdaptiveModalScope::maybeOf(const QWidget* context) {
    AdaptiveModalHost* host = hostOf(context);
    return host ? &host->scope() : nullptr;
}

AdaptiveModalScope& AdaptiveModalScope::of(const QWidget* context) {
    AdaptiveModalScope* scope = maybeOf(context);
    if (!scope)
        throw std::logic_error("AdaptiveModalScope.of called outside an adaptive modal");
    return *scope;
}

QStringList AdaptiveModal::initialRouteNames(const QString& name) {
    if (name.isEmpty() || name == QLatin1String("/") || !name.startsWith(QLatin1Char('/')))
        return {name.isEmpty() ? QStringLiteral("/") : name};
    QStringList names{QStringLiteral("/")};
    const QStringList parts = name.mid(1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString& part : parts) {
        prefix += QLatin1Char('/') + part;
        names << prefix;
    }
    return names;
}

bool AdaptiveModal::contains(const QWidget* widget) {
    if (!widget)
        return false;
    if (hostOf(widget))
        return true;
    // The scrim around a card: keys the card ignored pass through it on their way up.
    for (const QObject* child : widget->children()) {
        if (dynamic_cast<const AdaptiveModalHost*>(child))
            return true;
    }
    return false;
}

bool AdaptiveModal::holdsFocus() {
    // A card already hidden is closing: the focus left behind in it holds no keys.
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus->isVisible() && contains(focus);
}

void AdaptiveModal::markEscapeDeferral() {
    ++deferralCount();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (deferralCount() > 0)
                --deferralCount();
        },
        Qt::QueuedConnection);
}

int AdaptiveModal::escapeDeferralCount() {
    return deferralCount();
}

QCoro::Task<QVariant> AdaptiveModal::pushPage(QWidget* context, QWidget* page,
                                              const QString& name) {
    AdaptiveModalHost* host = hostOf(context);
    Navigator* navigator = host ? host->navigator() : Navigator::of(context);
    if (!navigator) {
        delete page;
        co_return QVariant();
    }
    auto* slide = new QVariantAnimation(page);
    slide->setStartValue(1.0);
    slide->setEndValue(0.0);
    slide->setDuration(kPagePushMs);
    slide->setEasingCurve(MotionCurves::standardEase());
    QPointer<QWidget> target(page);
    QObject::connect(slide, &QVariantAnimation::valueChanged, page, [target](const QVariant& v) {
        if (target)
            target->move(int(std::lround(v.toDouble() * target->width())), target->y());
    });
    auto result = navigator->pushForResult(page, name);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    co_return co_await std::move(result);
}

namespace {

// Covers a window that has no navigator of its own while a modal is open on it.
class WindowModalLayer final : public Navigator {
public:
    explicit WindowModalLayer(QWidget* window) : Navigator(window) {
        setObjectName(QStringLiteral("windowModalLayer"));
        setGeometry(window->rect());
        window->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
};

// Where a modal opened from `caller` goes: above everything when the caller sits inside
// another modal (never inside that card), else on the nearest navigator, else on a layer
// over the caller's window.
Navigator* navigatorFor(QWidget* caller) {
    if (hostOf(caller))
        return Navigator::of(caller, true);
    if (Navigator* nearest = Navigator::of(caller))
        return nearest;
    QWidget* window = caller->window();
    return window ? new WindowModalLayer(window) : nullptr;
}

QCoro::Task<QVariant> showModal(QWidget* context, ProviderContainer* container,
                                QString initialRoute, AdaptiveModal::RouteGenerator generator,
                                AdaptiveModal::Options options) {
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return QVariant();
    QPointer<Navigator> root = navigatorFor(caller);
    if (!root)
        co_return QVariant();
    QVariant result;
    const CardFocusReturn focusReturn(caller);
    try {
        const QWidget* window = caller->window();
        const double width = window ? window->width() : 0;
        const double height = window ? window->height() : 0;
        const bool narrow = options.sheet.value_or(ModalLayout::isAdaptiveModalNarrow(width));
        RemoteDebugLog::log(QStringLiteral("[show] isNarrow=%1 size=(%2x%3) initialRoute=%4")
                                .arg(narrow ? "true" : "false")
                                .arg(std::lround(width))
                                .arg(std::lround(height))
                                .arg(initialRoute),
                            QStringLiteral("adaptiveModal"));
        if (!narrow)
            RemoteDebugLog::log(QStringLiteral("[showAsDialog] entry"),
                                QStringLiteral("adaptiveModal.dialog"));

        auto* host = new AdaptiveModalHost(narrow, options);
        QPointer<AdaptiveModalHost> hostRef(host);
        host->scope().dismiss = [hostRef](const QVariant& result) {
            if (hostRef)
                Navigator::closeRouteOf(hostRef, result);
        };
        if (options.surfaceId && container) {
            new ModalDismissListener(
                *container, options.surfaceId,
                [hostRef] {
                    if (hostRef)
                        Navigator::closeRouteOf(hostRef);
                },
                host);
        }
        if (options.closesWithContext) {
            QObject::connect(caller, &QObject::destroyed, host, [hostRef] {
                if (hostRef)
                    Navigator::closeRouteOf(hostRef);
            });
        }
        for (const QString& name : AdaptiveModal::initialRouteNames(initialRoute)) {
            if (QWidget* page = generator ? generator(name, QVariant()) : nullptr)
                host->navigator()->push(page, name);
        }

        QColor barrier = AppTheme::current().colors.scrim.isValid()
                             ? AppTheme::current().colors.scrim
                             : QColor(Qt::black);
        barrier.setAlphaF(0.4);
        DialogOptions dialog;
        dialog.name = initialRoute;
        dialog.barrierColor = barrier;
        dialog.barrierDismissible = options.barrierDismissible;
        dialog.transitionMs = narrow ? 0 : 150;
        dialog.popInterceptor = [hostRef](const QVariant& result) {
            handleDismissRequest(hostRef, result);
        };
        host->onDragDismiss = [hostRef] { closeByDrag(hostRef); };
        host->startOpening();
        auto shown = root->showDialog(host, dialog);
        result = co_await std::move(shown);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("adaptive modal failed to show: "), error);
    }
    if (auto* layer = dynamic_cast<WindowModalLayer*>(root.data()); layer && layer->dialogCount() == 0)
        layer->deleteLater();
    focusReturn.giveBack();
    co_return result;
}

} // namespace

QCoro::Task<QVariant> AdaptiveModal::show(QWidget* context, ProviderContainer& container,
                                          QString initialRoute, RouteGenerator generator,
                                          Options options) {
    return showModal(context, &container, std::move(initialRoute), std::move(generator),
                     std::move(options));
}

QCoro::Task<QVariant> AdaptiveModal::show(QWidget* context, QString initialRoute,
                                          RouteGenerator generator, Options options) {
    if (options.surfaceId)
        appLog().warning(QStringLiteral("adaptive modal: a surface id needs the provider container"));
    return showModal(context, nullptr, std::move(initialRoute), std::move(generator),
                     std::move(options));
}

SheetDragHandle::SheetDragHandle(QWidget* parent) : QWidget(parent) {
    setFixedSize(40, 16);
    setCursor(Qt::SizeVerCursor);
}

void SheetDragHandle::paintEvent(QPaintEvent*) {
    const AppColorScheme& c = AppTheme::current().colors;
    QColor color = c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface;
    color.setAlphaF(0.4);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Padding 8 above and 4 below the bar.
    p.drawRoundedRect(QRectF(0, 8, 40, 4), 2, 2);
}
