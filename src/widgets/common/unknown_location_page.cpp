#include "widgets/common/unknown_location_page.h"

#include "platform/router.h"
#include "platform/router_view.h"
#include "providers/routes.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UnknownLocationPage::UnknownLocationPage(QString location, QWidget* parent)
    : QWidget(parent), m_location(std::move(location)) {
    setObjectName(QStringLiteral("unknownLocationPage"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont font = m_title->font();
    font.setBold(true);
    m_title->setFont(font);
    layout->addWidget(m_title);
    m_detail = new QLabel(this);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    // The location is outside input: show it as it is, never as rich text.
    m_detail->setTextFormat(Qt::PlainText);
    layout->addWidget(m_detail);
    m_home = new QPushButton(this);
    connect(m_home, &QPushButton::clicked, this, [this] { goHome(); });
    layout->addWidget(m_home, 0, Qt::AlignCenter);
    layout->addStretch();
    retranslate();
}

QString UnknownLocationPage::title() const {
    return m_title->text();
}

QString UnknownLocationPage::detail() const {
    return m_detail->text();
}

void UnknownLocationPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void UnknownLocationPage::retranslate() {
    m_title->setText(tr("Page Not Found"));
    m_detail->setText(tr("Nothing is shown at %1.").arg(m_location));
    m_home->setText(tr("Home"));
}

void UnknownLocationPage::goHome() {
    // The page sits in the view of the router that could not match its location.
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto* view = dynamic_cast<RouterView*>(widget)) {
            view->router().go(Routes::home());
            return;
        }
    }
}
