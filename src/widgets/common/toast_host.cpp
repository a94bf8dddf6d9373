#include "widgets/common/toast_host.h"

#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

QList<QPointer<ToastHost>>& hosts() {
    static QList<QPointer<ToastHost>> list;
    return list;
}

QColor typeColor(ToastType type) {
    switch (type) {
    case ToastType::Info:
        return QColor(QRgb(0x2196F3));
    case ToastType::Success:
        return QColor(QRgb(0x4CAF50));
    case ToastType::Warning:
        return QColor(QRgb(0xFF9800));
    case ToastType::Error:
        return QColor(QRgb(0xF44336));
    }
    return Qt::gray;
}

QString typeGlyph(ToastType type) {
    switch (type) {
    case ToastType::Info:
        return QStringLiteral("i");
    case ToastType::Success:
        return QStringLiteral("✓");
    case ToastType::Warning:
        return QStringLiteral("!");
    case ToastType::Error:
        return QStringLiteral("✕");
    }
    return {};
}

constexpr int kToastGap = 8;
constexpr int kToastMaxWidth = 420;

} // namespace

int toastDurationMs(ToastType type, std::optional<int> durationMs) {
    if (durationMs)
        return *durationMs;
    return type == ToastType::Success ? 3000 : 5000;
}

ToastHost::ToastHost(QWidget* host) : QObject(host), m_host(host) {
    host->installEventFilter(this);
    hosts().append(this);
}

ToastHost::~ToastHost() {
    hosts().removeAll(this);
    // Toasts live on the window, which may outlast the host.
    for (const auto& toast : m_toasts)
        delete toast.widget.data();
}

QWidget* ToastHost::layer() const {
    // Toasts float over the whole window: the sheets and overlays the window holds beside the
    // host would cover them otherwise.
    return m_host->window();
}

void ToastHost::raiseToasts() {
    if (m_raising)
        return;
    m_raising = true;
    for (const auto& toast : m_toasts) {
        if (toast.widget)
            toast.widget->raise();
    }
    m_raising = false;
}

ToastHost* ToastHost::current() {
    auto& list = hosts();
    list.removeAll(nullptr);
    return list.isEmpty() ? nullptr : list.last().data();
}

QWidget* ToastHost::showToast(const QString& message, ToastType type,
                              std::optional<int> durationMs) {
    const AppTheme& theme = AppTheme::current();
    const QColor accent = typeColor(type);
    QWidget* window = layer();
    if (window != m_host && m_watchedLayer != window) {
        window->installEventFilter(this);
        m_watchedLayer = window;
    }
    auto* toast = new QFrame(window);
    toast->setObjectName(QStringLiteral("appToast"));
    // A toast only informs; clicks go to what lies beneath it.
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    toast->setStyleSheet(QStringLiteral("QFrame#appToast { background-color: %1; border: 1px "
                                        "solid %2; border-radius: 12px; }")
                             .arg(cssColor(theme.colors.surfaceContainerLowest), cssColor(accent)));
    auto* layout = new QHBoxLayout(toast);
    layout->setContentsMargins(14, 10, 16, 10);
    layout->setSpacing(10);
    auto* icon = new QLabel(typeGlyph(type), toast);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(22, 22);
    icon->setStyleSheet(QStringLiteral("background-color: %1; color: white; border-radius: 11px; "
                                       "font-weight: bold;")
                            .arg(cssColor(accent)));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(message, toast);
    text->setObjectName(QStringLiteral("appToastMessage"));
    // Messages carry error texts, file paths and names from outside: never read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurface)));
    applyTextRole(text, TextRole::TitleSmall);
    layout->addWidget(text, 1);
    const int maxWidth = std::min(kToastMaxWidth, std::max(120, m_host->width() - 32));
    toast->setMaximumWidth(maxWidth);
    // A word-wrapping label picks a narrow width of its own; ask for the width the message takes
    // when wrapped only at the toast's own width, so a short one stays on one line.
    const QMargins margins = layout->contentsMargins();
    const int room = maxWidth - margins.left() - margins.right() - icon->width() -
                     layout->spacing();
    if (room > 0)
        text->setMinimumWidth(
            text->fontMetrics()
                .boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, message)
                .width());

    const int duration = toastDurationMs(type, durationMs);
    m_toasts.append({toast, {message, type, duration}});
    QTimer::singleShot(duration, toast, [this, toast] { closeToast(toast); });
    toast->show();
    relayout();
    return toast;
}

void ToastHost::closeToast(QWidget* widget) {
    m_toasts.removeIf([widget](const Toast& toast) { return toast.widget == widget; });
    widget->hide();
    widget->deleteLater();
    relayout();
}

QList<ToastHost::ToastInfo> ToastHost::visibleToasts() const {
    QList<ToastInfo> out;
    for (const auto& toast : m_toasts) {
        if (toast.widget)
            out.append(toast.info);
    }
    return out;
}

QWidget* ToastHost::showSnackBar(const SnackBarOptions& options) {
    hideSnackBar();
    auto* bar = new QFrame(m_host);
    bar->setObjectName(QStringLiteral("appSnackBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#appSnackBar { background-color: %1; border-radius: "
                                      "4px; }")
                           .arg(cssColor(options.background)));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 6, 8, 6);
    layout->setSpacing(8);
    auto* text = new QLabel(bar);
    text->setObjectName(QStringLiteral("appSnackBarText"));
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(options.foreground)));
    text->setProperty("fullText", options.text);
    layout->addWidget(text, 1);
    if (!options.actionLabel.isEmpty()) {
        auto* action = new QPushButton(options.actionLabel, bar);
        action->setObjectName(QStringLiteral("appSnackBarAction"));
        action->setFlat(true);
        action->setCursor(Qt::PointingHandCursor);
        action->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px "
                                             "8px; background: transparent; font-weight: 500; }")
                                  .arg(cssColor(options.foreground)));
        auto callback = options.onAction;
        connect(action, &QPushButton::clicked, bar, [callback] {
            if (callback)
                callback();
        });
        layout->addWidget(action);
    }
    const int width = options.width.value_or(std::min(480, std::max(200, m_host->width() - 48)));
    bar->setFixedWidth(width);
    // One line, shortened with an ellipsis.
    const int textWidth =
        width - layout->contentsMargins().left() - layout->contentsMargins().right() -
        (options.actionLabel.isEmpty() ? 0 : layout->itemAt(1)->sizeHint().width() + 8);
    text->setText(QFontMetrics(text->font())
                      .elidedText(options.text, Qt::ElideRight, std::max(40, textWidth)));
    m_snackBar = bar;
    if (options.autoCloseMs > 0) {
        QPointer<QWidget> guard(bar);
        QTimer::singleShot(options.autoCloseMs, this, [this, guard] {
            if (guard && m_snackBar == guard)
                hideSnackBar();
        });
    }
    bar->show();
    relayout();
    return bar;
}

QWidget* ToastHost::snackBar() const {
    return m_snackBar;
}

void ToastHost::hideSnackBar() {
    if (!m_snackBar)
        return;
    m_snackBar->hide();
    m_snackBar->deleteLater();
    m_snackBar = nullptr;
}

bool ToastHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize)
        relayout();
    if (watched == m_host || watched == m_watchedLayer) {
        // A sheet or overlay put on the window later is raised when it shows: the toasts are
        // raised above it again.
        if (event->type() == QEvent::ChildAdded) {
            auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
            const bool ours = std::any_of(m_toasts.cbegin(), m_toasts.cend(),
                                          [child](const Toast& t) { return t.widget == child; });
            if (child && !ours && child != m_snackBar)
                child->installEventFilter(this);
        }
        return false;
    }
    if (!m_toasts.isEmpty() && (event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange))
        raiseToasts();
    return false;
}

void ToastHost::relayout() {
    m_toasts.removeIf([](const Toast& toast) { return !toast.widget; });
    int total = 0;
    for (const auto& toast : m_toasts) {
        toast.widget->adjustSize();
        total += toast.widget->height() + (total > 0 ? kToastGap : 0);
    }
    const QPoint origin = m_host->mapTo(layer(), QPoint(0, 0));
    int y = origin.y() + (m_host->height() - total) / 2;
    for (const auto& toast : m_toasts) {
        QWidget* w = toast.widget;
        w->move(origin.x() + (m_host->width() - w->width()) / 2, y);
        w->raise();
        y += w->height() + kToastGap;
    }
    if (m_snackBar) {
        m_snackBar->adjustSize();
        m_snackBar->move((m_host->width() - m_snackBar->width()) / 2,
                         m_host->height() - m_snackBar->height() - 16);
        m_snackBar->raise();
    }
}
