/*
 * Shows three theme modes as a choice list and ties it both ways to the theme provider. A click
 * gives an index into kModes and sets that mode; the listener calls render, which turns the
 * current mode back into an index. The constructor runs retranslateUi before render, because the
 * first creates the rows that the second checks.
 */
#include "widgets/settings/theme_settings_screen.h"

#include "platform/state_container.h"
#include "providers/theme_mode_notifier.h"
#include "widgets/settings/settings_choice_list.h"
#include "widgets/settings/settings_route_page.h"

#include <QEvent>
#include <QVBoxLayout>

#include <array>

namespace {

// The rows in their order.
constexpr std::array<ThemeMode, 3> kModes{ThemeMode::Light, ThemeMode::Dark, ThemeMode::System};

} // namespace

ThemeSettingsScreen::ThemeSettingsScreen(ProviderContainer& container, bool embedded,
                                         QWidget* parent)
    : QWidget(parent), m_container(container), m_choices(new SettingsChoiceList(!embedded)) {
    setObjectName(QStringLiteral("themeSettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The list has no parent until one of these branches adopts it.
    if (embedded)
        layout->addWidget(m_choices);
    else
        layout->addWidget(new SettingsRoutePage([] { return tr("Theme"); }, m_choices));
    connect(m_choices, &SettingsChoiceList::chosen, this, [this](int index) {
        if (index >= 0 && index < int(kModes.size()))
            m_container.read(themeModeProvider).setTheme(kModes[size_t(index)]);
    });
    container.listen(themeModeProvider, this, [this](const auto&, const auto&) { render(); });
    retranslateUi();
    render();
}

void ThemeSettingsScreen::retranslateUi() {
    m_choices->setHeading(tr("Theme"));
    // The labels must keep the order of kModes: row 1 reads "Dark theme" because kModes[1] is
    // Dark.
    m_choices->setChoices({tr("Light theme"), tr("Dark theme"), tr("Follow system")});
}

void ThemeSettingsScreen::render() {
    const ThemeMode mode = m_container.read(themeModeProvider).state();
    for (size_t i = 0; i < kModes.size(); ++i) {
        // setSelected does not emit chosen, so showing the mode cannot set it again.
        if (kModes[i] == mode)
            m_choices->setSelected(int(i));
    }
}

void ThemeSettingsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}
