#pragma once

#include "models/command_palette/command_palette_entry.h"
#include "providers/command_palette/command_palette_bus.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class ProviderContainer;

// What the application command entries depend on.
struct AppCommandEntryContext {
    double windowWidth = 0;
    bool trashShown = false;
    bool noteListSelecting = false;
};

// The eight application commands, in palette order, titled in the interface's language.
QList<CommandPaletteEntry>
buildAppCommandPaletteEntries(const AppCommandEntryContext& context,
                              const QHash<QString, QString>& shortcutLabels);

// Outermost around the application root's content: owns the application commands. It keeps
// their entries in the palette registry (source "app") and puts two handlers on the command
// bus, the application commands first, then the forwarder to the active note editor. It also
// answers the palette chords (Ctrl+Shift+P, Ctrl+K) by toggling the palette of the screen that
// hosts it.
class AppCommandPaletteLifecycle final : public QWidget {
public:
    AppCommandPaletteLifecycle(ProviderContainer& container, QWidget* child,
                               QWidget* parent = nullptr);
    ~AppCommandPaletteLifecycle() override;

    QWidget* child() const { return m_child; }
    // Rebuilds the entries now (the lifecycle does it after the next frame on every change).
    void refreshEntries();
    // Runs an application command; false for any other id.
    bool runAppCommand(const CommandExecuteRequest& request);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRefreshEntries();
    void togglePalette();
    void openRecentNotes();
    void publishShortcutLabels();
    QWidget* commandContext();

    ProviderContainer& m_container;
    QWidget* m_child;
    CommandPaletteBus::HandlerRef m_appHandler;
    CommandPaletteBus::HandlerRef m_forwarder;
    bool m_refreshScheduled = false;
};
