#pragma once

#include "platform/state_container.h"

// Light, dark, or whatever the platform prefers.
enum class ThemeMode { System, Light, Dark };

// The chosen theme mode; light until the user chooses. The settings pages change it.
class ThemeModeNotifier final : public StateNotifier<ThemeMode> {
public:
    ThemeModeNotifier() : StateNotifier(ThemeMode::Light) {}

    void setTheme(ThemeMode mode) { setState(mode); }
};

inline const NotifierProvider<ThemeModeNotifier> themeModeProvider;
