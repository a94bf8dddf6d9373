#include "widgets/update/optional_discovery_banner.h"

#include "platform/state_container.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "update/optional_update_banner_notifier.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

OptionalDiscoveryBanner::OptionalDiscoveryBanner(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("optionalDiscoveryBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;")
                            .arg(cssColor(AppTheme::current().colors.outlineVariant)));
    column->addWidget(line);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 4, 4, 4);
    row->setSpacing(8);
    m_tapArea = new QWidget(this);
    m_tapArea->setCursor(Qt::PointingHandCursor);
    m_tapArea->installEventFilter(this);
    auto* tapRow = new QHBoxLayout(m_tapArea);
    tapRow->setContentsMargins(0, 0, 0, 0);
    tapRow->setSpacing(8);
    auto* icon = new QLabel(m_tapArea);
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_ArrowUp).pixmap(18, 18));
    m_text = new QLabel(m_tapArea);
    m_text->setMinimumWidth(0);
    applyTextRole(m_text, TextRole::BodyMedium);
    tapRow->addWidget(icon);
    tapRow->addWidget(m_text, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("optionalDiscoveryBannerClose"));
    m_close->setAutoRaise(true);
    m_close->setText(QStringLiteral("✕"));
    row->addWidget(m_tapArea, 1);
    row->addWidget(m_close);
    column->addLayout(row);
    connect(m_close, &QToolButton::clicked, this,
            [this] { m_container.read(optionalUpdateBannerProvider).snoozeToday(); });

    retranslateUi();
    setVisible(container.read(optionalUpdateBannerProvider).state().announced);
    container.select(
        optionalUpdateBannerProvider, this,
        [](const OptionalUpdateBannerState& s) { return s.announced; },
        [this](bool, bool announced) { setVisible(announced); });
}

void OptionalDiscoveryBanner::retranslateUi() {
    m_text->setText(tr("New version available"));
    m_close->setToolTip(tr("Don't remind me today"));
}

void OptionalDiscoveryBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

bool OptionalDiscoveryBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tapArea && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_container.read(optionalUpdateBannerProvider).openDiscoveryDialog();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
