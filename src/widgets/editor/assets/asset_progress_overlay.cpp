/*
 * Covers a window with a translucent scrim and a centred card that holds a progress ring and a
 * text. The overlay is a plain child of the window, so it follows the window's size through an
 * event filter. The delayed variant waits on a timer and creates the overlay only if its context
 * still exists and its condition allows it; destroying the delayed object cancels the wait or
 * removes the overlay.
 */
#include "widgets/editor/assets/asset_progress_overlay.h"

#include "theme/app_theme.h"
#include "theme/theme_changes.h"
#include "widgets/common/progress_ring.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

AssetProgressOverlay::AssetProgressOverlay(const QString& text, QWidget* window)
    : QWidget(window) {
    setObjectName(kObjectName);
    // Mouse events the overlay does not handle stop here instead of travelling on to the window
    // behind it.
    setAttribute(Qt::WA_NoMousePropagation);
    const AppColorScheme& colors = AppTheme::current().colors;

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("assetProgressCard"));
    // Falls back to the plain surface colour when the theme defines no valid container colour.
    const QColor cardColor =
        colors.surfaceContainerHigh.isValid() ? colors.surfaceContainerHigh : colors.surface;
    card->setStyleSheet(QStringLiteral("#assetProgressCard { background: %1; border-radius: 12px; }")
                            .arg(cardColor.name(QColor::HexArgb)));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    card->setGraphicsEffect(shadow);

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(28, 22, 28, 22);
    row->setSpacing(18);
    auto* ring = new ProgressRing(28, 2.5, card);
    ring->setColor(colors.primary);
    row->addWidget(ring);
    auto* label = new QLabel(text, card);
    label->setObjectName(QStringLiteral("assetProgressText"));
    setThemeColor(label, QPalette::WindowText, &AppColorScheme::onSurface);
    row->addWidget(label);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();

    // No layout of the window manages the overlay, so its geometry is set by hand here and again
    // on each resize. raise() puts it above its siblings, and show() is needed because a child
    // added to a visible window starts hidden.
    setGeometry(window->rect());
    window->installEventFilter(this);
    raise();
    show();
}

// Searches direct children only, so an overlay that belongs to a nested widget is not found. A
// null window gives null.
AssetProgressOverlay* AssetProgressOverlay::find(const QWidget* window) {
    return window ? window->findChild<AssetProgressOverlay*>(kObjectName, Qt::FindDirectChildrenOnly)
                  : nullptr;
}

bool AssetProgressOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void AssetProgressOverlay::paintEvent(QPaintEvent*) {
    const QColor scrim = AppTheme::current().colors.scrim;
    QPainter painter(this);
    // The 0.35 opacity keeps the window's content visible through the scrim; black stands in when
    // the theme's colour is invalid.
    painter.fillRect(rect(), withOpacity(scrim.isValid() ? scrim : QColor(Qt::black), 0.35));
}

DelayedAssetProgressOverlay::DelayedAssetProgressOverlay(QWidget* context, QString text,
                                                         std::function<bool()> canShow,
                                                         int delayMs)
    : m_context(context), m_text(std::move(text)), m_canShow(std::move(canShow)),
      m_timer(std::make_unique<QTimer>()) {
    m_timer->setSingleShot(true);
    // The lambda captures this without a context object. That holds because the timer is owned by
    // this object and dies with it, so it cannot fire later.
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        // Both conditions are checked when the delay ends, not at construction, so work that
        // finished meanwhile can prevent the overlay. An empty canShow counts as yes.
        if (!m_context || (m_canShow && !m_canShow()))
            return;
        if (QWidget* window = m_context->window())
            m_overlay = new AssetProgressOverlay(m_text, window);
    });
    m_timer->start(delayMs);
}

// If the timer never fired there is no overlay, and deleting null does nothing.
DelayedAssetProgressOverlay::~DelayedAssetProgressOverlay() {
    m_timer->stop();
    delete m_overlay.data();
}
