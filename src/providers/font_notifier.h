#pragma once

#include "platform/state_container.h"

#include <QString>

#include <optional>

// The chosen interface font id, or none for the platform's interface font. The font
// settings change it.
class FontNotifier final : public StateNotifier<std::optional<QString>> {
public:
    FontNotifier() : StateNotifier(std::nullopt) {}

    void setFont(std::optional<QString> fontId) { setState(std::move(fontId)); }
};

inline const NotifierProvider<FontNotifier> fontProvider;
