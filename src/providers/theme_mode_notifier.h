#pragma once

#include "platform/state_container.h"

#include <QString>

#include <optional>

// Light, dark, or whatever the platform prefers.
enum class ThemeMode { System, Light, Dark };

// How the theme mode is stored: one exact, case-sensitive word under "app_theme_mode".
struct ThemeModeStorage {
    static inline const QString kPreferenceKey = QStringLiteral("app_theme_mode");

    static QString toStorage(ThemeMode mode);
    // "light", "dark" or "system"; none for anything else.
    static std::optional<ThemeMode> fromStorage(const QString& text);
};

// The chosen theme mode: light at once, then the stored choice as soon as it has been read.
// An unknown stored word shows light and stays stored until the user picks a mode.
class ThemeModeNotifier final : public StateNotifier<ThemeMode> {
public:
    // Starts reading the stored value without waiting for it.
    ThemeModeNotifier();

    // Applies the mode at once, then stores it; a failed write is only logged.
    void setTheme(ThemeMode mode);
    // Reads the stored choice now unless it has been read or set already: the window's first
    // frame is painted in it.
    void loadNow();

private:
    void _loadTheme();

    bool m_settled = false;
};

inline const NotifierProvider<ThemeModeNotifier> themeModeProvider;
