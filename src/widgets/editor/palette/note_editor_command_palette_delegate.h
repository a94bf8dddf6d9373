#pragma once

#include "models/command_palette/command_palette_entry.h"
#include "widgets/editor/palette/note_editor_builtin_commands.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CommandPaletteBus;
class CommandPaletteRegistryNotifier;
class ActiveEditorCommandNotifier;
class EditorCommandManager;
class NoteEditorSearchIndicatorCommands;
class ProviderContainer;

// The part of one open editor view that speaks to the command palette and the command bus:
// it publishes the editor's 49 built-in commands and the core's user commands in the palette
// registry, makes its editor the active editor on the bus, and carries out every editor
// command id on the editor's command manager, or asks its owner through a signal.
class NoteEditorCommandPaletteDelegate final : public QObject {
    Q_OBJECT
public:
    // What the owner answers; the rest of what it does is told by the signals below.
    struct Callbacks {
        // Asks for Markdown of an image (a dialog) and answers it; none when cancelled.
        std::function<void(QWidget* context, std::function<void(const QString&)> onMarkdown)>
            onInsertImage;
        // Runs a user command by the key the core listed for it, on this editor's text.
        std::function<QCoro::Task<void>(QString runKey)> runUserCommand;
    };

    NoteEditorCommandPaletteDelegate(ProviderContainer& container, QWidget* view,
                                     EditorCommandManager& commandManager,
                                     NoteEditorSearchIndicatorCommands* searchIndicatorCommands,
                                     Callbacks callbacks, bool hasPalette,
                                     QObject* parent = nullptr);
    ~NoteEditorCommandPaletteDelegate() override;

    // Reads the bus, registry and slot holder, and claims the slot after the next frame.
    void init();
    // Marks the delegate gone and queues the slot release and the registry clean-up.
    void dispose();

    // Posts the id on the bus (toolbars and buttons use this, so their commands travel the
    // same road as palette rows and chords).
    void dispatchCommand(const QString& commandId);
    void updatePaletteWiring(bool hasPalette) { m_hasPalette = hasPalette; }
    // Asks the palette of the screen hosting this editor (none for an editor without one).
    void toggleCommandPalette() { emit commandPaletteToggleRequested(); }
    // Before the palette opens: built-in entries now, then the user commands.
    QCoro::Task<void> prepareBeforeOpen();
    void syncBuiltins(const QHash<QString, QString>& shortcutLabels = {});
    void scheduleSyncBuiltins();
    QCoro::Task<void> refreshUserCommands();

    NoteEditorBuiltinCommandContext buildBuiltinCommandContext() const;
    // What the bus forwards: false when the view is gone or the id is not an editor command.
    bool handleBusDispatch(const CommandExecuteRequest& request);
    bool dispatchNoteEditorPaletteCommand(const QString& commandId);

    std::optional<int> activeSlotId() const { return m_activeSlotId; }
    bool isDisposed() const { return m_disposed; }
    const QHash<QString, QString>& userCommandKeys() const { return m_userCommandKeys; }

signals:
    // The commands the owner carries out; `context` is the editor's view.
    void saveNoteRequested();
    void findReplaceRequested();
    void recentNotesRequested();
    void galleryImagesRequested(QWidget* context);
    void previewRequested();
    void pdfExportRequested();
    void deleteNoteRequested(const QString& noteId);
    void restoreNoteRequested(const QString& noteId);
    void propertiesDrawerToggleRequested();
    void editorFontSizeRequested(QWidget* context);
    // `url` is the build's documentation address, empty when the build names none.
    void helpRequested(QWidget* context, const QString& url);
    void commandPaletteToggleRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Makes this editor the one the bus hands editor commands to, and lists its entries.
    void claimSlot();
    bool holdsSlot() const;
    bool isShown() const;
    // Keys typed after a command that works on the text go to the editor, wherever a click or
    // the palette left the focus; a field or dialog that took it on purpose keeps it.
    void returnFocusToEditor();
    bool isMounted() const;
    bool dispatchBuiltInMarkdownCommand(const QString& commandId);
    bool dispatchCoreUserCommand(const QString& commandId);
    QCoro::Task<void> runUserCommand(QString runKey);
    void clearUserCommands();
    std::optional<QString> readCurrentNoteId() const;

    ProviderContainer& m_container;
    QPointer<QWidget> m_view;
    EditorCommandManager& m_commands;
    NoteEditorSearchIndicatorCommands* m_searchCommands;
    Callbacks m_callbacks;
    bool m_hasPalette;
    QHash<QString, QString> m_userCommandKeys;
    bool m_initialized = false;
    CommandPaletteBus* m_bus = nullptr;
    CommandPaletteRegistryNotifier* m_registry = nullptr;
    QPointer<ActiveEditorCommandNotifier> m_activeEditor;
    std::optional<int> m_activeSlotId;
    bool m_disposed = false;
    bool m_syncScheduled = false;
    bool m_userCommandRunning = false;
};
