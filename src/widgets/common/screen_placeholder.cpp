#include "widgets/common/screen_placeholder.h"

#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/route_page_app_bar.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

ScreenPlaceholder::ScreenPlaceholder(const QString& screenName, const QStringList& details,
                                     QWidget* parent)
    : QWidget(parent), m_screenName(screenName), m_details(details) {
    setObjectName(screenName);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A way back from a pushed page.
    layout->addWidget(buildRoutePageAppBar(QString()));
    layout->addStretch();
    m_title = new QLabel(screenName, this);
    m_title->setAlignment(Qt::AlignCenter);
    applyTextRole(m_title, TextRole::TitleMedium);
    layout->addWidget(m_title);
    m_detail = new QLabel(details.join(QLatin1Char('\n')), this);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail->setVisible(!details.isEmpty());
    applyTextRole(m_detail, TextRole::BodySmall);
    layout->addWidget(m_detail);
    layout->addStretch();
    restyle();
}

void ScreenPlaceholder::setDetails(const QStringList& details) {
    if (details == m_details)
        return;
    m_details = details;
    m_detail->setText(details.join(QLatin1Char('\n')));
    m_detail->setVisible(!details.isEmpty());
}

void ScreenPlaceholder::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ScreenPlaceholder::restyle() {
    const AppColorScheme& colors = AppTheme::current().colors;
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.onSurfaceVariant)));
    m_detail->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.outline)));
}
