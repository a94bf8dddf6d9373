#pragma once

#include <QWidget>

class ProviderContainer;
class SettingsHomeListBody;

// The page of the route "/settings" (narrow windows): the app bar "Settings" over the settings
// list, whose rows open the "/settings/..." routes.
class SettingsScreen final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    SettingsHomeListBody* body() const { return m_body; }

private:
    SettingsHomeListBody* m_body;
};
