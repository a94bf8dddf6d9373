#pragma once

#include "models/editor_ui_restore_request.h"
#include "platform/state_container.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

// A note id without surrounding blanks; none when absent or blank.
std::optional<QString> trimmedNoteId(const std::optional<QString>& id);

class NoteBodyEditor;
class NoteDocument;
class NoteEditorUiPersistencePart;

// The open note's save session past the document: each change of the text to save goes to the
// note session (which marks the note unsaved and starts the autosave), and leaving the editor,
// deactivating it, disposing it or quitting saves what was typed and the editor's view state.
// The editor's view owns it next to the document; the saves it starts run to their end after
// the editor has gone, holding only what they were given.
class NoteSaveSession final : public QObject {
    Q_OBJECT

public:
    // `persistence` may be null (the view state is then not kept).
    NoteSaveSession(ProviderContainer& container, NoteDocument& document, NoteBodyEditor& editor,
                    std::shared_ptr<NoteEditorUiPersistencePart> persistence,
                    std::optional<QString> boundNoteId, QObject* parent = nullptr);

    void setBoundNoteId(std::optional<QString> noteId) { m_boundNoteId = std::move(noteId); }

    // Leaving for the list or handing over to another layout: saves now, once.
    void captureAndScheduleLeavePersist(EditorLeaveIntent intent);
    // The application quits: waits for the note's save, then keeps the view state.
    QCoro::Task<void> persistOnExitRequested();
    void handleDeactivate();
    // The editor goes; nothing is saved from here on.
    void handleDispose();

private:
    void captureScrollOffset();

    ProviderContainer& m_container;
    QPointer<NoteBodyEditor> m_editor;
    std::shared_ptr<NoteEditorUiPersistencePart> m_persistence;
    std::optional<QString> m_boundNoteId;
    // Left for the list: the next start does not resume this note.
    bool m_explicitExit = false;
    bool m_leavePersistScheduled = false;
    bool m_disposed = false;
};
