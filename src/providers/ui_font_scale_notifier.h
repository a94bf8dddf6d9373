#pragma once

#include "platform/state_container.h"

#include <QString>

#include <optional>

struct UiFontScale {
    static inline const QString kPreferenceKey = QStringLiteral("app_ui_font_scale_preset");

    static int clampFontSize(int size) { return size < 12 ? 12 : size > 20 ? 20 : size; }
    // The user scale of an interface text size: size / 12.88, so that the default 14 gives an
    // effective scale (× 0.92) of exactly 1.
    static double resolveUserScale(int size) { return size / 12.88; }
    // A stored decimal size (clamped) or one of the preset words of earlier versions.
    static std::optional<int> fromStorage(const std::optional<QString>& text);
};

// The interface text size in whole logical pixels, 12 to 20; 14 until the stored size is read.
class UiFontScaleNotifier final : public StateNotifier<int> {
public:
    // Starts reading the stored size without waiting for it.
    UiFontScaleNotifier();

    // Applies the clamped size at once, then stores it; a failed write is only logged.
    void setFontSize(int size);

private:
    void load();
};

inline const NotifierProvider<UiFontScaleNotifier> uiFontScaleProvider;

inline const DerivedProvider<double> uiFontScaleFactorProvider{
    [](Ref& ref) { return UiFontScale::resolveUserScale(ref.watch(uiFontScaleProvider)); }};
