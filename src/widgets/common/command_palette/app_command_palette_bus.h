#pragma once

#include "platform/service_provider.h"

#include <QString>

class ProviderContainer;

#include <QPointer>
#include <QWidget>

// The entry for interface elements outside the editor's own command code (a title, a button,
// a menu item): dispatches a request for the id on the application's command bus.
class AppCommandPaletteBus final {
public:
    static inline const QString kOpenSettings = QStringLiteral("app.cmd.open_settings");
    static inline const QString kCreateSpace = QStringLiteral("app.cmd.create_space");
    static inline const QString kCreateNote = QStringLiteral("app.cmd.create_note");
    static inline const QString kSwitchSpace = QStringLiteral("app.cmd.switch_space");
    static inline const QString kToggleNavigation = QStringLiteral("app.cmd.toggle_navigation");
    static inline const QString kToggleProperties = QStringLiteral("app.cmd.toggle_properties");
    static inline const QString kTogglePreview = QStringLiteral("app.cmd.toggle_preview");
    static inline const QString kFocusNoteListSearch =
        QStringLiteral("app.cmd.focus_note_list_search");
    // Quits the way the window's close button does: the open notes are saved first.
    static inline const QString kQuit = QStringLiteral("app.cmd.quit");
    static inline const QString kToggleCommandPalette =
        QStringLiteral("editor.cmd.toggle_command_palette");

    explicit AppCommandPaletteBus(Ref& ref) : m_ref(ref) {}

    static void dispatch(ProviderContainer& container, const QString& commandId);
    // The same through the container's instance; the caller's view is not needed, since the
    // application commands act in the application root.
    void dispatch(const QString& commandId, const QPointer<QWidget>& context = {});

private:
    Ref& m_ref;
};

inline const ServiceProvider<AppCommandPaletteBus> appCommandPaletteBusProvider;
