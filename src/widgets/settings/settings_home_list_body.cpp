/*
 * Fills a column with settings rows and footer links, and keeps their texts in step with the
 * theme, locale, font and font scale held by the container. The constructor builds the widgets
 * first, then registers the listeners, and last runs retranslateUi and restyle, which use the
 * pointers that buildItems stored. Later provider and language changes end in retranslateUi, a
 * palette change in restyle. Presses on page rows and web links go to the navigation object this
 * widget owns; the container is held by reference and has to outlive it.
 */
#include "widgets/settings/settings_home_list_body.h"

#include "l10n/app_localizations.h"
#include "platform/state_container.h"
#include "providers/font_notifier.h"
#include "providers/locale_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "providers/ui_font_scale_notifier.h"
#include "services/legal_documents_config.h"
#include "services/settings/app_links_config.h"
#include "theme/app_theme.h"
#include "utils/show_toast.h"
#include "widgets/common/settings/settings_icons.h"
#include "widgets/common/settings/settings_tiles.h"
#include "widgets/common/wrap_layout.h"
#include "widgets/settings/settings_action_tiles.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

SettingsListTile* navigationRow(const QString& svg, QWidget* parent) {
    auto* tile = new SettingsListTile(svg, parent);
    tile->setTappable(true);
    tile->setTrailing(new SettingsListTileLeadingIcon(SettingsIcons::chevronRight()));
    return tile;
}

// Falls back to the system locale when no localizations are found for the widget, so openLegalPage
// has a locale in either case.
AppLocale interfaceLocale(const QWidget* context) {
    const AppLocalizations* localizations = AppLocalizations::of(context);
    return localizations ? localizations->locale() : AppLocale::system();
}

} // namespace

SettingsHomeListBody::SettingsHomeListBody(ProviderContainer& container,
                                           std::unique_ptr<SettingsSubpageNavigation> navigation,
                                           bool embedded, QWidget* parent)
    : QWidget(parent), m_container(container), m_navigation(std::move(navigation)),
      m_embedded(embedded) {
    setObjectName(QStringLiteral("settingsHomeListBody"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The list comes back without a parent; the layout or the scroll area below adopts it.
    QWidget* items = buildItems();
    if (embedded) {
        outer->addWidget(items);
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // The list follows the viewport's width, so with the horizontal bar off only its height
        // scrolls.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(items);
        outer->addWidget(scroll);
    }
    // The generic parameters let one lambda serve four providers with different state types. It
    // ignores the values passed, because retranslateUi reads the current states itself.
    auto refresh = [this](const auto&, const auto&) { retranslateUi(); };
    container.listen(themeModeProvider, this, refresh);
    container.listen(localeProvider, this, refresh);
    container.listen(fontProvider, this, refresh);
    container.listen(uiFontScaleProvider, this, refresh);
    retranslateUi();
    restyle();
}

SettingsHomeListBody::~SettingsHomeListBody() = default;

QWidget* SettingsHomeListBody::buildItems() {
    auto* items = new QWidget;
    m_items = new QVBoxLayout(items);
    m_items->setContentsMargins(0, 0, 0, 0);
    m_items->setSpacing(0);
    // `slot` refers to the member pointer, so the new row is at hand for retranslateUi and row().
    // `page` is copied into the tap handler, which outlives this call.
    auto addPageRow = [this, items](SettingsListTile*& slot, const QString& svg,
                                    SettingsPage page) {
        slot = navigationRow(svg, items);
        slot->setObjectName(QStringLiteral("settingsRow_") +
                            SettingsSubpageNavigation::pageName(page));
        connect(slot, &SettingsListTile::tapped, this, [this, page] { m_navigation->open(page); });
        m_items->addWidget(slot);
    };
    addPageRow(m_language, SettingsIcons::globe(), SettingsPage::language);
    addPageRow(m_theme, SettingsIcons::palette(), SettingsPage::theme);
    addPageRow(m_font, SettingsIcons::font(), SettingsPage::font);
    addPageRow(m_export, SettingsIcons::download(), SettingsPage::exportNotes);
    addPageRow(m_import, SettingsIcons::upload(), SettingsPage::importNotes);
    addPageRow(m_deploy, SettingsIcons::cloudUpload(), SettingsPage::deploy);
    // No pointer is kept to this tile or to the update tile below, so retranslateUi does not reach
    // them.
    m_items->addWidget(new SettingsRebuildSearchIndexTile(m_container, items));

    // Without an address m_help stays null, which retranslateUi checks for. The handler copies the
    // address, as `docs` ends with this block.
    if (const QString docs = AppLinksConfig::documentationUrl(); !docs.isEmpty()) {
        m_help = navigationRow(SettingsIcons::help(), items);
        m_help->setObjectName(QStringLiteral("settingsRow_help"));
        connect(m_help, &SettingsListTile::tapped, this,
                [this, docs] { m_navigation->openWebPage(docs); });
        m_items->addWidget(m_help);
    }
    if (const QString email = AppLinksConfig::contactEmail(); !email.isEmpty()) {
        m_contact = new SettingsListTile(SettingsIcons::envelope(), items);
        m_contact->setObjectName(QStringLiteral("settingsRow_contact"));
        m_contact->setTappable(true);
        // Unlike the other rows here with a tap handler, this one goes to the system's mail
        // handler and not through m_navigation.
        connect(m_contact, &SettingsListTile::tapped, this, [this] { openContactEmail(); });
        m_items->addWidget(m_contact);
    }
    m_items->addWidget(new SettingsCheckForUpdatesTile(m_container, items));
    // Both gaps get their height in restyle, since it depends on the theme.
    m_sectionGap = new QWidget(items);
    m_items->addWidget(m_sectionGap);
    m_items->addWidget(buildFooter());
    m_closingGap = new QWidget(items);
    m_items->addWidget(m_closingGap);
    // The stretch takes up spare height, so the rows stay together at the top of a tall window.
    m_items->addStretch(1);
    return items;
}

QWidget* SettingsHomeListBody::buildFooter() {
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("settingsFooter"));
    // One centred line that wraps on a narrow window rather than cutting the links off.
    auto* row = new WrapLayout(footer, 0);
    row->setAlignment(Qt::AlignHCenter);
    // The legal pages and the home page are build settings: an empty one leaves its link out.
    auto add = [row, footer](SettingsFooterLink* link) {
        // The first link gets no separator and each later one is preceded by one. The count
        // includes separators: three links make five items.
        if (row->count() > 0)
            row->addWidget(new SettingsFooterLinkSeparator(footer));
        row->addWidget(link);
    };
    if (LegalDocumentsConfig::hasPages()) {
        // Privacy and terms exist together or not at all. Their labels stay empty until
        // retranslateUi sets them, while the home link below takes its text from the configuration
        // and is not translated.
        m_privacy = new SettingsFooterLink(QString(), footer);
        connect(m_privacy, &SettingsFooterLink::tapped, this, [this] { openLegalPage(true); });
        add(m_privacy);
        m_terms = new SettingsFooterLink(QString(), footer);
        connect(m_terms, &SettingsFooterLink::tapped, this, [this] { openLegalPage(false); });
        add(m_terms);
    }
    if (const QString home = AppLinksConfig::homeUrl(); !home.isEmpty()) {
        m_home = new SettingsFooterLink(AppLinksConfig::homeLinkText(), footer);
        connect(m_home, &SettingsFooterLink::tapped, this,
                [this, home] { m_navigation->openWebPage(home); });
        add(m_home);
    }
    // An explicit hide stays in force when the parent is shown, so an empty footer takes no room
    // in the column.
    if (row->count() == 0)
        footer->hide();
    return footer;
}

// Deploy leaves the switch by `break` so that the function ends in a return. buildItems creates
// these six rows unconditionally, so after construction none of them is null.
SettingsListTile* SettingsHomeListBody::row(SettingsPage page) const {
    switch (page) {
    case SettingsPage::language:
        return m_language;
    case SettingsPage::theme:
        return m_theme;
    case SettingsPage::font:
        return m_font;
    case SettingsPage::exportNotes:
        return m_export;
    case SettingsPage::importNotes:
        return m_import;
    case SettingsPage::deploy:
        break;
    }
    return m_deploy;
}

// Language and country both have to match. No locale, or another pair such as en with GB, ends at
// the last line.
QString SettingsHomeListBody::languageSubtitle(const std::optional<AppLocale>& locale) {
    // The two language names read the same in every interface language.
    if (locale && locale->languageCode == QLatin1String("zh") &&
        locale->countryCode == QLatin1String("CN"))
        return tr("Simplified Chinese");
    if (locale && locale->languageCode == QLatin1String("en") &&
        locale->countryCode == QLatin1String("US"))
        return QStringLiteral("English");
    return tr("Follow system");
}

// Runs after a change of language or of any of the four providers, and rewrites the texts of all
// rows it holds without asking what changed. The six page rows are used unchecked, so buildItems
// has to come first.
void SettingsHomeListBody::retranslateUi() {
    m_language->setTitle(tr("Language"));
    m_language->setSubtitle(languageSubtitle(m_container.read(localeProvider).state()));
    m_theme->setTitle(tr("Theme"));
    switch (m_container.read(themeModeProvider).state()) {
    case ThemeMode::System:
        m_theme->setSubtitle(tr("Follow system"));
        break;
    case ThemeMode::Light:
        m_theme->setSubtitle(tr("Light theme"));
        break;
    case ThemeMode::Dark:
        m_theme->setSubtitle(tr("Dark theme"));
        break;
    }
    const std::optional<QString> fontId = m_container.read(fontProvider).state();
    m_font->setTitle(tr("Font"));
    // Without a font id and with a scale of 1 this reads "Follow system · 1" in English.
    m_font->setSubtitle((fontId ? *fontId : tr("Follow system")) + QStringLiteral(" · ") +
                        QString::number(m_container.read(uiFontScaleProvider).state()));
    m_export->setTitle(tr("Export notes"));
    m_export->setSubtitle(tr("Export as zip or folder structure"));
    m_import->setTitle(tr("Import notes"));
    m_import->setSubtitle(tr("Import from zip, folder, or markdown file"));
    m_deploy->setTitle(tr("Deploy targets"));
    m_deploy->setSubtitle(tr("Configure Vercel, Netlify, or EdgeOne credentials"));
    if (m_help) {
        m_help->setTitle(tr("Help"));
        m_help->setSubtitle(tr("Documentation"));
    }
    if (m_contact) {
        m_contact->setTitle(tr("Contact us"));
        m_contact->setSubtitle(AppLinksConfig::contactEmail());
        // The trailing widget receives its message when it is constructed, so a new language needs
        // a new one.
        m_contact->setTrailing(
            new SettingsCopyTrailing(AppLinksConfig::contactEmail(), tr("Contact email copied")));
    }
    if (m_privacy)
        m_privacy->setLabel(tr("Privacy policy"));
    if (m_terms)
        m_terms->setLabel(tr("Terms of service"));
}

void SettingsHomeListBody::restyle() {
    const DesktopUiTokens tokens = DesktopUiTokens::of(AppTheme::current());
    // Rounded to whole pixels. With a gap of 24 and a bottom inset of 16, the closing gap inside
    // the dialog is 8; an inset of 32 would give -8, which the lower bound turns into 0.
    const int gap = int(std::lround(tokens.settingsFooterGap));
    m_sectionGap->setFixedHeight(gap);
    // Inside the dialog its own bottom inset makes up the rest.
    const int closing = m_embedded ? std::max(0, gap - tokens.modalSheetPadding.bottom()) : gap;
    m_closingGap->setFixedHeight(closing);
}

void SettingsHomeListBody::openContactEmail() {
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    // Setting the path apart from the scheme keeps a character such as ? in the address from
    // starting a query.
    mail.setPath(AppLinksConfig::contactEmail());
    if (!QDesktopServices::openUrl(mail))
        showToast(tr("Failed to open in system browser"), ToastType::Error);
}

void SettingsHomeListBody::openLegalPage(bool privacy) {
    // Looked up at each press, so the page follows a language change made since the footer was
    // built.
    const AppLocale locale = interfaceLocale(this);
    m_navigation->openWebPage(privacy ? LegalDocumentsConfig::privacyUrlForLocale(locale)
                                      : LegalDocumentsConfig::termsUrlForLocale(locale));
}

void SettingsHomeListBody::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The two events are handled apart because texts do not depend on the palette, nor the gaps on
    // the language.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    else if (event->type() == QEvent::PaletteChange)
        restyle();
}
