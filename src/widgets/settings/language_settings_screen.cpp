#include "widgets/settings/language_settings_screen.h"

#include "platform/state_container.h"
#include "providers/locale_notifier.h"
#include "widgets/settings/settings_choice_list.h"
#include "widgets/settings/settings_route_page.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {

// The rows in their order: none follows the system.
const std::optional<AppLocale> kLocales[] = {
    std::nullopt,
    AppLocale(QStringLiteral("zh"), QStringLiteral("CN")),
    AppLocale(QStringLiteral("en"), QStringLiteral("US")),
};

bool sameRow(const std::optional<AppLocale>& a, const std::optional<AppLocale>& b) {
    if (!a || !b)
        return !a && !b;
    return a->languageCode == b->languageCode && a->countryCode == b->countryCode;
}

} // namespace

LanguageSettingsScreen::LanguageSettingsScreen(ProviderContainer& container, bool embedded,
                                               QWidget* parent)
    : QWidget(parent), m_container(container), m_choices(new SettingsChoiceList(!embedded)) {
    setObjectName(QStringLiteral("languageSettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (embedded)
        layout->addWidget(m_choices);
    else
        layout->addWidget(new SettingsRoutePage([] { return tr("Language"); }, m_choices));
    connect(m_choices, &SettingsChoiceList::chosen, this, [this](int index) {
        if (index >= 0 && index < int(std::size(kLocales)))
            m_container.read(localeProvider).setLocale(kLocales[index]);
    });
    container.listen(localeProvider, this, [this](const auto&, const auto&) { render(); });
    retranslateUi();
    render();
}

void LanguageSettingsScreen::retranslateUi() {
    m_choices->setHeading(tr("Language"));
    // The language names read the same in every interface language.
    m_choices->setChoices(
        {tr("Follow system"), QStringLiteral("简体中文"), QStringLiteral("English")});
}

void LanguageSettingsScreen::render() {
    const std::optional<AppLocale>& locale = m_container.read(localeProvider).state();
    std::optional<int> selected;
    for (int i = 0; i < int(std::size(kLocales)); ++i) {
        if (sameRow(kLocales[i], locale))
            selected = i;
    }
    // A stored "zh" alone matches no row.
    m_choices->setSelected(selected);
}

void LanguageSettingsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}
