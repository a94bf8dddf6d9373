#pragma once

#include "widgets/common/screen_placeholder.h"

// The page of the route "settings". Stands in until the settings are built.
class SettingsScreen final : public ScreenPlaceholder {
public:
    explicit SettingsScreen(QWidget* parent = nullptr)
        : ScreenPlaceholder(QStringLiteral("SettingsScreen"), {}, parent) {}
};
