#pragma once

#include <QWidget>

class ProviderContainer;
class SettingsChoiceList;

// Light theme, dark theme or follow the system; a choice applies at once. `embedded`: the body
// of the desktop settings dialog's "/theme" page; otherwise the page of "/settings/theme".
class ThemeSettingsScreen final : public QWidget {
    Q_OBJECT

public:
    ThemeSettingsScreen(ProviderContainer& container, bool embedded, QWidget* parent = nullptr);

    SettingsChoiceList* choices() const { return m_choices; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void render();

    ProviderContainer& m_container;
    SettingsChoiceList* m_choices;
};
