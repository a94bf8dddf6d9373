/*
 * Stacks an app bar over a body widget, and supplies a plain message as the body for a page
 * without content. The title is kept as a function, not a string, so that a language change can
 * ask for it again. The page becomes the parent of the body it is given, directly or through the
 * scroll area, so the caller must not delete it or place it elsewhere.
 */
#include "widgets/settings/settings_route_page.h"

#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/route_page_app_bar.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

SettingsRoutePage::SettingsRoutePage(std::function<QString()> title, QWidget* body,
                                     bool scrollable, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_body(body) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // An empty title function gives an empty title, and changeEvent then leaves the bar alone.
    m_appBar = buildRoutePageAppBar(m_title ? m_title() : QString());
    m_appBar->setParent(this);
    column->addWidget(m_appBar);
    if (scrollable) {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidget(body);
        // The stretch factor gives the body all the height the app bar leaves.
        column->addWidget(m_scroll, 1);
    } else {
        body->setParent(this);
        column->addWidget(body, 1);
    }
}

void SettingsRoutePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_title)
        m_appBar->setTitle(m_title());
}

SettingsPageNotAvailable::SettingsPageNotAvailable(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 48, 24, 48);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("settingsPageNotAvailable"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    applyTextRole(m_label, TextRole::BodyMedium);
    column->addWidget(m_label);
    // Spare height goes below the label, which keeps the message near the top.
    column->addStretch(1);
    retranslateUi();
}

void SettingsPageNotAvailable::retranslateUi() {
    m_label->setText(tr("This page is not available yet."));
}

void SettingsPageNotAvailable::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}
