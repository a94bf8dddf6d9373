#include "widgets/update/optional_discovery_banner.h"

#include "platform/state_container.h"
#include "providers/update/app_update_controller.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/app_icons.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 18;

// A device with an arrow pointing down into it.
QPixmap systemUpdateIcon(const QColor& color, qreal dpr) {
    return paintOnIconGrid(kIconSize, dpr, [&](QPainter& painter) {
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawRoundedRect(QRectF(6, 2, 12, 20), 2, 2);
        painter.drawLine(QPointF(12, 7), QPointF(12, 15));
        painter.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(12, 15), QPointF(15, 12)}));
    });
}

bool isAnnounced(const AppUpdateSessionState& state) {
    return state.phase == AppUpdatePhase::optionalDiscoveryBanner;
}

} // namespace

OptionalDiscoveryBanner::OptionalDiscoveryBanner(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("optionalDiscoveryBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_line = new QWidget(this);
    m_line->setFixedHeight(1);
    m_line->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(m_line);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 4, 4, 4);
    row->setSpacing(8);
    m_tapArea = new QWidget(this);
    m_tapArea->setObjectName(QStringLiteral("optionalDiscoveryBannerTap"));
    m_tapArea->setCursor(Qt::PointingHandCursor);
    m_tapArea->installEventFilter(this);
    auto* tapRow = new QHBoxLayout(m_tapArea);
    tapRow->setContentsMargins(0, 0, 0, 0);
    tapRow->setSpacing(8);
    m_icon = new QLabel(m_tapArea);
    m_text = new QLabel(m_tapArea);
    m_text->setMinimumWidth(0);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    applyTextRole(m_text, TextRole::BodyMedium);
    m_text->installEventFilter(this);
    tapRow->addWidget(m_icon);
    tapRow->addWidget(m_text, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("optionalDiscoveryBannerClose"));
    m_close->setAutoRaise(true);
    m_close->setIconSize(QSize(16, 16));
    row->addWidget(m_tapArea, 1);
    row->addWidget(m_close);
    column->addLayout(row);
    connect(m_close, &QToolButton::clicked, this, [this] {
        m_container.read(appUpdateControllerProvider).snoozeOptionalBannerToday();
    });

    setVisible(isAnnounced(container.read(appUpdateControllerProvider).state()));
    container.select(
        appUpdateControllerProvider, this, isAnnounced,
        [this](bool, bool announced) { setVisible(announced); });
    restyle();
    retranslateUi();
}

void OptionalDiscoveryBanner::retranslateUi() {
    m_fullText = tr("New version available");
    m_close->setToolTip(tr("Don't remind me today"));
    m_close->setAccessibleName(m_close->toolTip());
    elideText();
}

void OptionalDiscoveryBanner::restyle() {
    const AppColorScheme& c = AppTheme::current().colors;
    m_line->setStyleSheet(QStringLiteral("background:%1;").arg(cssColor(c.outlineVariant)));
    m_text->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(c.onSurface)));
    m_icon->setPixmap(systemUpdateIcon(c.primary, devicePixelRatioF()));
    m_close->setIcon(appIcon(AppIconKind::close, 16, &AppColorScheme::onSurfaceVariant));
}

void OptionalDiscoveryBanner::elideText() {
    // One line, cut with an ellipsis once the label has its width.
    const int width = m_text->width();
    m_text->setText(width > 0 ? m_text->fontMetrics().elidedText(m_fullText, Qt::ElideRight, width)
                              : m_fullText);
    m_text->setToolTip(m_text->text() == m_fullText ? QString() : m_fullText);
}

void OptionalDiscoveryBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    else if (event->type() == QEvent::PaletteChange)
        restyle();
    else if (event->type() == QEvent::FontChange)
        elideText();
}

bool OptionalDiscoveryBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tapArea && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_container.read(appUpdateControllerProvider).openDiscoveryDialogFromBanner();
        return true;
    }
    if (watched == m_text && event->type() == QEvent::Resize)
        elideText();
    return QWidget::eventFilter(watched, event);
}
