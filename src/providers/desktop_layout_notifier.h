#pragma once

#include "models/desktop_layout_state.h"
#include "platform/state_container.h"

#include <QCoroTask>

// Holds the desktop panel layout. Loaded from the preferences once at start-up (bootstrap), so
// the first frame already has the stored widths; each later change is applied at once and then
// written to its own preferences key.
class DesktopLayoutNotifier final : public StateNotifier<DesktopLayoutState> {
public:
    DesktopLayoutNotifier();

    // Replaces the state with the stored layout.
    QCoro::Task<void> bootstrap();
    static QCoro::Task<DesktopLayoutState> loadPersistedState();

    QCoro::Task<void> setNavigationWidth(double width);
    QCoro::Task<void> setNoteListWidth(double width);
    QCoro::Task<void> setPropertiesWidth(double width);
    QCoro::Task<void> setPreviewWidth(double width);
    QCoro::Task<void> setNavigationOpen(bool open);
    QCoro::Task<void> setPropertiesOpen(bool open);
    QCoro::Task<void> setPreviewOpen(bool open);
    // The list tab is never stored.
    void setListTab(DesktopListTab tab);
    // Picking a space, directory or tag always shows the note list.
    void ensureNotesTabBeforeNavigation();

private:
    enum class Width { navigation, noteList, properties, preview };
    enum class Flag { navigation, properties, preview };
    QCoro::Task<void> setWidth(Width which, double width);
    QCoro::Task<void> setFlag(Flag which, bool value);
};

inline const NotifierProvider<DesktopLayoutNotifier> desktopLayoutProvider;
