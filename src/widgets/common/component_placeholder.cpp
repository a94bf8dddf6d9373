#include "widgets/common/component_placeholder.h"

#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

ComponentPlaceholder::ComponentPlaceholder(const QString& componentName, QWidget* parent)
    : QWidget(parent), m_name(componentName) {
    setObjectName(componentName);
    // Transparent, so it takes the look of the panel or sheet it sits in.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addStretch();
    m_title = new QLabel(componentName, this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    applyTextRole(m_title, TextRole::LabelLarge);
    layout->addWidget(m_title);
    m_detail = new QLabel(this);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    m_detail->hide();
    applyTextRole(m_detail, TextRole::BodySmall);
    layout->addWidget(m_detail);
    layout->addStretch();
    restyle();
}

void ComponentPlaceholder::setDetail(const QString& detail) {
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
}

QString ComponentPlaceholder::detail() const {
    return m_detail->text();
}

void ComponentPlaceholder::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ComponentPlaceholder::restyle() {
    const AppColorScheme& colors = AppTheme::current().colors;
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.outline)));
    m_detail->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.outline)));
}
