#include "widgets/common/route_placeholder_page.h"

#include "l10n/app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

RoutePlaceholderPage::RoutePlaceholderPage(QString english, QString chinese, QWidget* parent)
    : QWidget(parent), m_english(std::move(english)), m_chinese(std::move(chinese)) {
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
    m_label->setText(localizedText(AppLocalizations::of(this), m_english, m_chinese));
}
