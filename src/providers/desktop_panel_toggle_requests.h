#pragma once

#include "platform/state_container.h"

#include <QPointer>
#include <QWidget>

// Request counters: each change of the value is one request to whoever listens; listeners act
// on the change and never interpret the value.
class DesktopPanelToggleCounterNotifier final : public StateNotifier<int> {
public:
    DesktopPanelToggleCounterNotifier() : StateNotifier(0) {}
    void bump() { setState(state() + 1); }
};

class DismissCounterNotifier final : public StateNotifier<int> {
public:
    DismissCounterNotifier() : StateNotifier(0) {}
    void trigger() { setState(state() + 1); }
};

class LayoutHandoffRestoreTickNotifier final : public StateNotifier<int> {
public:
    LayoutHandoffRestoreTickNotifier() : StateNotifier(0) {}
    void bump() { setState(state() + 1); }
};

// Toggle requests for the desktop panels, answered by the home screen (navigation) and the
// editor screen (properties, preview).
inline const NotifierProvider<DesktopPanelToggleCounterNotifier>
    desktopNavigationToggleRequestProvider;
inline const NotifierProvider<DesktopPanelToggleCounterNotifier>
    desktopPropertiesToggleRequestProvider;
inline const NotifierProvider<DesktopPanelToggleCounterNotifier>
    desktopPreviewToggleRequestProvider;
// Close the editor's properties or preview sheet, and the home screen's navigation sheet.
inline const NotifierProvider<DismissCounterNotifier> dismissEditorAdaptiveSheetProvider;
inline const NotifierProvider<DismissCounterNotifier> dismissNavigationAdaptiveSheetProvider;
// Tells the desktop editor to restore its session after the narrow note page handed over.
inline const NotifierProvider<LayoutHandoffRestoreTickNotifier> layoutHandoffRestoreTickProvider;

// Any part of the application asks for a desktop panel to be toggled. Requests count only in
// the wide layout (window at least 600 wide).
struct DesktopPanelToggleRequests {
    static constexpr double kWideLayoutMinWidth = 600;

    static void requestNavigation(ProviderContainer& container, double windowWidth);
    static void requestProperties(ProviderContainer& container, double windowWidth);
    static void requestPreview(ProviderContainer& container, double windowWidth);
    // The same with the width of the window that `context` is in; nothing when it is gone.
    static void requestNavigationFromContext(ProviderContainer& container,
                                             const QPointer<QWidget>& context);
    static void requestPropertiesFromContext(ProviderContainer& container,
                                             const QPointer<QWidget>& context);
    static void requestPreviewFromContext(ProviderContainer& container,
                                          const QPointer<QWidget>& context);
};
