#pragma once

#include <QWidget>

class ProviderContainer;
class SettingsChoiceList;

// Follow the system, Simplified Chinese or English; a choice applies at once. `embedded`: the
// body of the desktop settings dialog's "/language" page; otherwise the page of
// "/settings/language".
class LanguageSettingsScreen final : public QWidget {
    Q_OBJECT

public:
    LanguageSettingsScreen(ProviderContainer& container, bool embedded, QWidget* parent = nullptr);

    SettingsChoiceList* choices() const { return m_choices; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void render();

    ProviderContainer& m_container;
    SettingsChoiceList* m_choices;
};
