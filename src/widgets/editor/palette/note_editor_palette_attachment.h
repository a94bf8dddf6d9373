#pragma once

#include "widgets/editor/palette/note_editor_desktop_formatting_toolbar.h"
#include "widgets/editor/note_editor_content_parts.h"
#include "widgets/editor/note_editor_note_commands_delegate.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class EditorCommandManager;
class EditorUserCommands;
class NoteEditorCommandPaletteDelegate;
class NoteEditorPaletteHost;
class NoteEditorSearchIndicatorCommands;
class NoteEditorSearchIndicatorNotifier;
class ProviderContainer;

// Everything one editor view needs to take part in the command palette, made in one place:
// the search-indicator commands, the text bridge of user commands, the palette delegate (slot
// claim, registry entries, dispatch), the palette host (desktop editor only) and the desktop
// formatting toolbar. The owner places `toolbar()` above the text and shows it in a wide
// window. As the editor content's palette part it is created and disposed by the content
// controller; dispose() lets go of everything that holds the editor's commands.
class NoteEditorPaletteAttachment final : public QObject, public NoteEditorCommandPalettePart {
public:
    NoteEditorPaletteAttachment(ProviderContainer& container, QWidget* view,
                                EditorCommandManager& commands,
                                NoteEditorSearchIndicatorNotifier* searchIndicator,
                                bool hostsPalette, QObject* parent = nullptr);
    ~NoteEditorPaletteAttachment() override;

    // The palette part of the editor content.
    void dispatchCommand(const QString& commandId) override;
    void toggleCommandPalette() override;
    QCoro::Task<void> prepareBeforeOpen() override;
    void scheduleSyncBuiltins() override;
    void dispose() override;
    bool isDisposed() const { return m_disposed; }

    NoteEditorCommandPaletteDelegate& delegate() const { return *m_delegate; }
    // Null for an editor without a palette (the narrow note page).
    NoteEditorPaletteHost* paletteHost() const { return m_host; }
    NoteEditorDesktopFormattingToolbar* toolbar() const { return m_toolbar.data(); }
    NoteEditorSearchIndicatorCommands* searchCommands() const { return m_searchCommands.get(); }

    // Runs one user command on this editor: the core sends its text commands to the bridge;
    // a "find_replace" result opens find and replace; a failure shows an error toast.
    QCoro::Task<void> runUserCommand(QString runKey);
    EditorUserCommands& userCommands() const { return *m_userCommands; }
    // Opens or closes the note's properties drawer (the narrow editor's); without it the
    // command does nothing.
    // The editor's note commands (delete, restore, PDF export); without them those commands
    // only log that they are not available.
    void setNoteCommands(NoteEditorNoteCommandsDelegate* noteCommands) {
        m_noteCommands = noteCommands;
    }
    void setTogglePropertiesDrawer(std::function<void()> toggle) {
        m_togglePropertiesDrawer = std::move(toggle);
    }
    // What the find and replace command opens; without it the command only logs.
    void setOpenFindReplace(std::function<void()> open) { m_openFindReplace = std::move(open); }

private:
    void openFindReplace();
    void connectDelegate();

    ProviderContainer& m_container;
    QPointer<QWidget> m_view;
    EditorCommandManager& m_commands;
    std::unique_ptr<NoteEditorSearchIndicatorCommands> m_searchCommands;
    std::unique_ptr<EditorUserCommands> m_userCommands;
    NoteEditorCommandPaletteDelegate* m_delegate = nullptr;
    NoteEditorPaletteHost* m_host = nullptr;
    QPointer<NoteEditorDesktopFormattingToolbar> m_toolbar;
    std::function<void()> m_togglePropertiesDrawer;
    std::function<void()> m_openFindReplace;
    QPointer<NoteEditorNoteCommandsDelegate> m_noteCommands;
    bool m_disposed = false;
};
