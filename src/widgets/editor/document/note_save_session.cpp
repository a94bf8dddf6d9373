#include "widgets/editor/document/note_save_session.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "services/last_editor_session_manager.h"
#include "widgets/editor/document/note_document.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_content_parts.h"

#include <QPointer>
#include <QTimer>

namespace {

QString leaveReason(EditorLeaveIntent intent) {
    switch (intent) {
    case EditorLeaveIntent::layoutHandoff:
        return QStringLiteral("layout_handoff");
    case EditorLeaveIntent::switchNote:
        return QStringLiteral("switch_note");
    case EditorLeaveIntent::leaveToList:
        break;
    }
    return QStringLiteral("leave_editor");
}

// These run after the editor may be gone: they hold only what they were given.
QCoro::Task<void> persistOnLeaveEditor(std::shared_ptr<NoteEditorUiPersistencePart> persistence,
                                       bool explicitExit, QString reason) {
    if (!persistence)
        co_return;
    co_await persistence->persistUiState(reason);
    if (!explicitExit)
        co_await persistence->persistLastEditorSession();
    co_await persistence->flushRecentOpenedNotes();
}

QString leaveIntentName(EditorLeaveIntent intent) {
    switch (intent) {
    case EditorLeaveIntent::layoutHandoff:
        return QStringLiteral("layoutHandoff");
    case EditorLeaveIntent::switchNote:
        return QStringLiteral("switchNote");
    case EditorLeaveIntent::leaveToList:
        break;
    }
    return QStringLiteral("leaveToList");
}

// The view state goes into the recent notes first, then the session record, and the flush comes
// last so that it writes the state just recorded. A failure ends the rest and is logged once;
// nothing is raised to the caller, who does not wait.
QCoro::Task<void> persistLeaveSnapshot(QPointer<ProviderContainer> container,
                                       std::shared_ptr<NoteEditorUiPersistencePart> persistence,
                                       EditorLeaveIntent intent, std::optional<QString> noteId,
                                       QString titleSnapshot, std::optional<EditorUiState> state) {
    try {
        if (persistence && noteId && state)
            co_await persistence->persistUiStateForNote(*noteId, leaveReason(intent), titleSnapshot,
                                                        state);
        // Back to the list: the next start does not resume this note. A handoff to the wide
        // layout resumes the note handed over (a new note saved on the page was never
        // recorded), or nothing when there is none. The page of the note switched to records
        // that note itself, perhaps already.
        if (container && !container->isTearingDown() && intent != EditorLeaveIntent::switchNote) {
            auto& lastEditor = container->read(lastEditorSessionProvider);
            if (intent == EditorLeaveIntent::layoutHandoff && noteId)
                co_await lastEditor.setLastEditor(*noteId);
            else
                co_await lastEditor.clear();
        }
        if (persistence)
            co_await persistence->flushRecentOpenedNotes();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("EditorLeavePersist failed intent=") +
                           leaveIntentName(intent) + QStringLiteral(": "),
                       error);
    }
}

QCoro::Task<void> saveThenPersistOnExit(QPointer<ProviderContainer> container,
                                        std::shared_ptr<NoteEditorUiPersistencePart> persistence,
                                        bool explicitExit) {
    // Waits for a running save too, so nothing typed is lost by the quit.
    if (container && !container->isTearingDown())
        co_await container->read(noteEditorProvider).saveNow();
    co_await persistOnLeaveEditor(std::move(persistence), explicitExit,
                                  QStringLiteral("exit_requested"));
    // What could not be saved is lost with the quit: the quit asks first.
    if (container && !container->isTearingDown()) {
        const NoteEditorState& state = container->read(noteEditorProvider).state();
        if (state.saveStatus == SaveStatus::unsaved)
            throw StateError(QStringLiteral("the open note could not be saved: ") +
                             state.error.value_or(QStringLiteral("unknown error")));
    }
}

} // namespace

NoteSaveSession::NoteSaveSession(ProviderContainer& container, NoteDocument& document,
                                 NoteBodyEditor& editor,
                                 std::shared_ptr<NoteEditorUiPersistencePart> persistence,
                                 std::optional<QString> boundNoteId, QObject* parent)
    : QObject(parent), m_container(container), m_editor(&editor),
      m_persistence(std::move(persistence)), m_boundNoteId(std::move(boundNoteId)) {
    // What marks the note dirty and starts the autosave.
    connect(&document, &NoteDocument::saveableTextChanged, this, [this](const QString& text) {
        if (m_container.isTearingDown())
            return;
        auto& session = m_container.read(noteEditorProvider);
        if (text != session.state().content)
            session.updateContent(text);
    });
    // A save closes the typing's undo step: one undo never takes back text that was saved.
    container.select(
        noteEditorProvider, this, [](const NoteEditorState& s) { return s.saveStatus; },
        [this](SaveStatus, SaveStatus next) {
            if (next == SaveStatus::saving && m_editor)
                m_editor->closeUndoStep();
        });
}

void NoteSaveSession::captureScrollOffset() {
    if (m_editor)
        m_editor->captureScrollOffset();
}

void NoteSaveSession::captureAndScheduleLeavePersist(EditorLeaveIntent intent) {
    if (m_leavePersistScheduled || m_disposed || m_container.isTearingDown())
        return;
    m_leavePersistScheduled = true;
    if (intent == EditorLeaveIntent::leaveToList)
        m_explicitExit = true;
    captureScrollOffset();
    // Whatever was typed is saved now, not after the autosave delay; the save runs to its end
    // after the editor has gone.
    auto& session = m_container.read(noteEditorProvider);
    if (session.state().saveStatus == SaveStatus::unsaved)
        fireAndForget(session.saveNow(), QStringLiteral("[NOTE] save on leave"));
    std::optional<QString> noteId = trimmedNoteId(m_boundNoteId);
    if (!noteId) {
        try {
            noteId = trimmedNoteId(m_container.read(openedNoteIdProvider).state());
        } catch (const std::exception&) {
            noteId.reset(); // the container is going away
        }
    }
    QString titleSnapshot;
    std::optional<EditorUiState> state;
    if (m_persistence && noteId && !m_persistence->keepsSavedViewOnLeave()) {
        titleSnapshot = m_persistence->titleSnapshotForPersistence();
        state = m_persistence->buildEditorUiState();
    }
    fireAndForget(persistLeaveSnapshot(QPointer<ProviderContainer>(&m_container), m_persistence,
                                       intent, noteId, titleSnapshot, state),
                  QStringLiteral("[NOTE] editor view state on leave"));
}

QCoro::Task<void> NoteSaveSession::persistOnExitRequested() {
    // Everything the persist needs is taken now: the editor may be gone when it resumes.
    captureScrollOffset();
    return saveThenPersistOnExit(QPointer<ProviderContainer>(&m_container), m_persistence,
                                 m_explicitExit);
}

void NoteSaveSession::handleDeactivate() {
    if (m_disposed || m_container.isTearingDown())
        return;
    captureScrollOffset();
    if (m_leavePersistScheduled)
        return;
    fireAndForget(persistOnLeaveEditor(m_persistence, m_explicitExit, QStringLiteral("deactivate")),
                  QStringLiteral("[NOTE] editor view state"));
    // The save runs one turn later, whether or not the editor is still there.
    auto& session = m_container.read(noteEditorProvider);
    if (session.state().saveStatus == SaveStatus::unsaved) {
        NoteEditorNotifier* notifier = &session;
        QTimer::singleShot(0, &m_container, [notifier] {
            fireAndForget(notifier->saveNow(), QStringLiteral("[NOTE] save on deactivate"));
        });
    }
}

void NoteSaveSession::handleDispose() {
    if (m_disposed)
        return;
    captureScrollOffset();
    if (!m_leavePersistScheduled)
        fireAndForget(
            persistOnLeaveEditor(m_persistence, m_explicitExit, QStringLiteral("dispose")),
            QStringLiteral("[NOTE] editor view state"));
    m_disposed = true;
}

std::optional<QString> trimmedNoteId(const std::optional<QString>& id) {
    if (!id)
        return std::nullopt;
    QString trimmed = id->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}
