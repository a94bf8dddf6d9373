#include "widgets/common/route_placeholder_page.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

RoutePlaceholderPage::RoutePlaceholderPage(TrText text, QWidget* parent)
    : QWidget(parent), m_text(text) {
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    retranslate();
}

QString RoutePlaceholderPage::text() const {
    return m_label->text();
}

void RoutePlaceholderPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void RoutePlaceholderPage::retranslate() {
    m_label->setText(m_text.text());
}
