#include "widgets/app/policy_consent_dialog.h"

#include "l10n/app_localizations.h"
#include "platform/app_exit.h"
#include "platform/navigator.h"
#include "services/legal_documents_config.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/toast_host.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kCardMaxWidth = 520;
constexpr int kCardSideInset = 24;

} // namespace

PolicyConsentDialog::PolicyConsentDialog(bool firstLaunch, QWidget* parent)
    : QWidget(parent), m_firstLaunch(firstLaunch) {
    setObjectName(QStringLiteral("policyConsentDialog"));
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("policyConsentCard"));
    // Presses on the card must not reach the barrier behind it.
    m_card->setAttribute(Qt::WA_NoMousePropagation);
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(withOpacity(Qt::black, 0.26));
    m_card->setGraphicsEffect(shadow);

    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(m_card);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // Tab goes from button to button; the area scrolls to the one that has the focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    cardLayout->addWidget(m_scroll);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("policyConsentContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(0);

    m_title = new QLabel(content);
    m_title->setObjectName(QStringLiteral("policyConsentTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    applyTextRole(m_title, TextRole::TitleLarge);
    layout->addWidget(m_title);
    layout->addSpacing(16);

    m_body = new QLabel(content);
    m_body->setObjectName(QStringLiteral("policyConsentBody"));
    m_body->setWordWrap(true);
    applyTextRole(m_body, TextRole::BodyMedium);
    layout->addWidget(m_body);
    layout->addSpacing(16);

    auto makeLink = [content, layout] {
        auto* link = new QPushButton(content);
        link->setObjectName(QStringLiteral("policyConsentLink"));
        link->setCursor(Qt::PointingHandCursor);
        applyTextRole(link, TextRole::BodyMedium);
        layout->addWidget(link, 0, Qt::AlignLeft);
        return link;
    };
    m_privacyLink = makeLink();
    m_termsLink = makeLink();
    // A build that names no site has no pages to read.
    const bool links = LegalDocumentsConfig::hasPages();
    m_privacyLink->setVisible(links);
    m_termsLink->setVisible(links);
    layout->addSpacing(links ? 24 : 8);

    m_agree = new QPushButton(content);
    m_agree->setObjectName(QStringLiteral("policyConsentAgree"));
    setAppButtonKind(m_agree, AppButtonKind::Filled);
    applyTextRole(m_agree, TextRole::LabelLarge);
    layout->addWidget(m_agree);
    layout->addSpacing(8);

    m_notNow = new QPushButton(content);
    m_notNow->setObjectName(QStringLiteral("policyConsentNotNow"));
    setAppButtonKind(m_notNow, AppButtonKind::Text);
    applyTextRole(m_notNow, TextRole::LabelLarge);
    layout->addWidget(m_notNow);
    m_scroll->setWidget(content);

    connect(m_privacyLink, &QPushButton::clicked, this, [this] { openLegalPage(true); });
    connect(m_termsLink, &QPushButton::clicked, this, [this] { openLegalPage(false); });
    connect(m_agree, &QPushButton::clicked, this, [this] { Navigator::closeRouteOf(this, true); });
    connect(m_notNow, &QPushButton::clicked, this, [] { requestAppExit(0); });

    retranslate();
    restyle();
}

void PolicyConsentDialog::retranslate() {
    m_title->setText(m_firstLaunch ? tr("Welcome to Tulm Note") : tr("What’s changed"));
    if (!LegalDocumentsConfig::hasPages()) {
        m_body->setText(m_firstLaunch
                            ? tr("Welcome to Tulm Note—a lightweight notebook built around "
                                 "plain-text Markdown, so you can write, organize, and share with "
                                 "less friction. Agree to continue and you’re all set.")
                            : tr("We’ve updated how Tulm Note uses and protects your data. Agree "
                                 "to continue and keep using Tulm Note."));
    } else {
        m_body->setText(
            m_firstLaunch
                ? tr("Welcome to Tulm Note—a lightweight notebook built around plain-text "
                     "Markdown, so you can write, organize, and share with less friction. "
                     "When you’re getting started, take a moment to read the Privacy "
                     "Policy and Terms of Service, then you’re all set.")
                : tr("We’ve refreshed our Privacy Policy and Terms of Service to spell out "
                     "more clearly how we use and protect your data. When you’re ready, "
                     "take a look—then you can keep using Tulm Note."));
    }
    m_privacyLink->setText(tr("Read privacy policy"));
    m_termsLink->setText(tr("Read terms of service"));
    m_agree->setText(tr("Agree and continue"));
    m_notNow->setText(tr("Not now (exit app)"));
    layoutCard();
}

void PolicyConsentDialog::restyle() {
    const AppTheme& theme = AppTheme::current();
    const AppColorScheme& c = theme.colors;
    m_card->setStyleSheet(
        QStringLiteral("QFrame#policyConsentCard { background-color: %1; "
                       "border-radius: 16px; }\n"
                       "QWidget#policyConsentContent { background: transparent; }")
            .arg(cssColor(c.surface)));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.onSurface)));
    m_body->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.onSurface)));
    const QString link = QStringLiteral("QPushButton { color: %1; text-decoration: underline; "
                                        "border: none; background: transparent; padding: 6px 8px; "
                                        "text-align: left; }\n"
                                        "QPushButton:hover { background-color: %2; border-radius: "
                                        "4px; }")
                             .arg(cssColor(c.primary), cssColor(withOpacity(c.primary, 0.08)));
    m_privacyLink->setStyleSheet(link);
    m_termsLink->setStyleSheet(link);
    m_agree->setStyleSheet(QStringLiteral("QPushButton { min-height: 24px; padding: 12px 16px; }"));
    m_notNow->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; min-height: 24px; padding: 12px 16px; }\n"
                       "QPushButton:hover { background-color: %2; }")
            .arg(cssColor(c.error), cssColor(withOpacity(c.error, 0.08))));
}

void PolicyConsentDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCard();
}

void PolicyConsentDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::PaletteChange)
        restyle();
}

void PolicyConsentDialog::layoutCard() {
    const int width = std::max(0, std::min(kCardMaxWidth, this->width() - 2 * kCardSideInset));
    QWidget* content = m_scroll->widget();
    const int wanted = content->heightForWidth(width) > 0 ? content->heightForWidth(width)
                                                          : content->sizeHint().height();
    const int height = std::min(wanted, int(this->height() * 0.85));
    m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void PolicyConsentDialog::openLegalPage(bool privacy) {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const AppLocale locale = l10n ? l10n->locale() : AppLocale::system();
    const QUrl url(privacy ? LegalDocumentsConfig::privacyUrlForLocale(locale)
                           : LegalDocumentsConfig::termsUrlForLocale(locale));
    if (url.isEmpty() || !url.isValid())
        return;
    if (QDesktopServices::openUrl(url))
        return;
    if (ToastHost* host = ToastHost::current()) {
        SnackBarOptions options;
        options.text = tr("Failed to open in system browser");
        options.background = AppTheme::current().colors.inverseSurface;
        options.foreground = AppTheme::current().colors.surface;
        host->showSnackBar(options);
    }
}
