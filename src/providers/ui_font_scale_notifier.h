#pragma once

#include "platform/state_container.h"

#include <algorithm>

struct UiFontScale {
    static int clampFontSize(int size) { return std::clamp(size, 12, 20); }
    // The user scale of an interface text size: size / 12.88, so that the default 14 gives an
    // effective scale (× 0.92) of exactly 1.
    static double resolveUserScale(int size) { return size / 12.88; }
};

// The interface text size in whole logical pixels, 12 to 20; 14 by default.
class UiFontScaleNotifier final : public StateNotifier<int> {
public:
    UiFontScaleNotifier() : StateNotifier(14) {}

    void setFontSize(int size) { setState(UiFontScale::clampFontSize(size)); }
};

inline const NotifierProvider<UiFontScaleNotifier> uiFontScaleProvider;

inline const DerivedProvider<double> uiFontScaleFactorProvider{
    [](Ref& ref) { return UiFontScale::resolveUserScale(ref.watch(uiFontScaleProvider)); }};
