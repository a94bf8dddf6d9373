/*
 * Runs the text editor for the note its host is bound to and connects it to the providers and to a
 * set of optional parts. init() builds everything in a fixed order, and handleWidgetUpdate() then
 * compares two host snapshots to decide whether text, undo history, focus or view state must
 * change. Typed text goes from the document to noteEditorProvider, which saves it. The leave,
 * deactivate, dispose and exit paths store view state and share m_leavePersistScheduled and
 * m_explicitExit. Detached work holds a shared pointer to its part, since dispose() deletes the
 * editor without waiting for it.
 */
#include "widgets/editor/note_editor_content_controller.h"

#include "platform/async_task.h"
#include "providers/editor_state_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "services/last_editor_session_manager.h"
#include "utils/show_toast.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/template_session.h"
#include "widgets/editor/note_body_editor.h"

#include <QPointer>
#include <QWidget>

#include <QTimer>
#include <algorithm>

namespace {

// A missing id and a blank one come out the same: "  " gives nullopt and " n1 " gives "n1".
// Callers can then test the optional alone.
std::optional<QString> trimmedId(const std::optional<QString>& id) {
    if (!id)
        return std::nullopt;
    QString trimmed = id->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Any intent other than layoutHandoff is stored as "leave_editor".
QString leaveReason(EditorLeaveIntent intent) {
    return intent == EditorLeaveIntent::layoutHandoff ? QStringLiteral("layout_handoff")
                                                      : QStringLiteral("leave_editor");
}

// These run after the editor may be gone: they hold only what they were given.
QCoro::Task<void> persistOnLeaveEditor(std::shared_ptr<NoteEditorUiPersistencePart> persistence,
                                       bool explicitExit, QString reason) {
    // The persistence part is optional, so callers may pass null and rely on this check.
    if (!persistence)
        co_return;
    co_await persistence->persistUiState(reason);
    // With explicitExit set, the last session is not stored; the view state and the recent notes
    // still are.
    if (!explicitExit)
        co_await persistence->persistLastEditorSession();
    co_await persistence->flushRecentOpenedNotes();
}

// Title and state come by value and live in the coroutine frame, so the caller must build them
// while the editor exists. There is no null check here: the caller has to test persistence first.
QCoro::Task<void> persistLeaveSnapshot(std::shared_ptr<NoteEditorUiPersistencePart> persistence,
                                       QString noteId, QString reason, QString titleSnapshot,
                                       EditorUiState state) {
    co_await persistence->flushRecentOpenedNotes();
    co_await persistence->persistUiStateForNote(noteId, reason, titleSnapshot, state);
}

// The save comes first and the view state after it. If the container has gone or is tearing down,
// the save is skipped but the view state is still written.
QCoro::Task<void> saveThenPersistOnExit(QPointer<ProviderContainer> container,
                                        std::shared_ptr<NoteEditorUiPersistencePart> persistence,
                                        bool explicitExit) {
    // Waits for a running save too, so nothing typed is lost by the quit.
    if (container && !container->isTearingDown())
        co_await container->read(noteEditorProvider).saveNow();
    co_await persistOnLeaveEditor(std::move(persistence), explicitExit,
                                  QStringLiteral("exit_requested"));
}

// The scheduler is taken by value, so the coroutine frame keeps it alive until schedule() ends,
// even if the controller is deleted meanwhile.
QCoro::Task<bool> scheduleOn(std::shared_ptr<NoteEditorUiRestoreSchedulerPart> scheduler,
                             QString noteId, QString reason) {
    co_return co_await scheduler->schedule(noteId, reason);
}

// Gives functions that are not coroutines themselves a finished task to return.
QCoro::Task<bool> ready(bool value) {
    co_return value;
}

// A part's work that nobody awaits may outlive the editor: the part lives until it ends.
QCoro::Task<void> keepingAlive(std::shared_ptr<void> part, QCoro::Task<void> work) {
    // QCoro tasks start when called, so the work may already be under way here. The part is not
    // read; holding it in this frame is what keeps it alive.
    co_await std::move(work);
}
// The same for work with a result, which is passed on to whoever awaits it.
QCoro::Task<bool> keepingAlive(std::shared_ptr<void> part, QCoro::Task<bool> work) {
    co_return co_await std::move(work);
}

} // namespace

NoteEditorContentController::NoteEditorContentController(QObject* parent) : QObject(parent) {}

// dispose() returns at once if handleDispose() already ran it or if init() was never called.
NoteEditorContentController::~NoteEditorContentController() {
    dispose();
}

// Step names such as "create:editor" and "dispose:editor" let a listener follow the order of
// building and teardown.
void NoteEditorContentController::traced(const QString& step) {
    emit partTraced(step);
}

NoteBodyEditor* NoteEditorContentController::editor() const {
    return m_editor;
}

// True from init() until dispose(), as long as the host exists. Timers, signals and resumed
// coroutines can arrive late, so they ask this before touching the editor or the host.
bool NoteEditorContentController::isMounted() const {
    return m_initialised && !m_disposed && m_host;
}

// A note without loaded detail accepts assets, which covers a new note not saved yet. One with
// deletedAt set refuses them.
bool NoteEditorContentController::canInsertAssets() const {
    if (!isMounted() || m_ref->isTearingDown())
        return false;
    const NoteEditorState& state = m_ref->read(noteEditorProvider).state();
    return !state.noteDetail || !state.noteDetail->deletedAt.has_value();
}

// Must be called once. Factories receive this controller, so the order counts: the template
// manager and the editor exist before the first factory runs, and the command manager before the
// asset service is built.
void NoteEditorContentController::init(InitInputs inputs) {
    Q_ASSERT(!m_initialised);
    Q_ASSERT(inputs.ref);
    // Set before any factory runs, because isMounted() would otherwise be false for a part that
    // asks it while being built.
    m_initialised = true;
    // 1. Inputs.
    m_ref = inputs.ref;
    m_host = inputs.host;
    m_editorStateProvider = inputs.editorStateProvider;
    m_boundNoteId = inputs.noteId;
    m_hostedByRoute = inputs.hostedByRoute;
    m_services = inputs.services;
    // A factory may be empty or return null. The member then stays null, which is why later code
    // tests a part before using it.
    auto& parts = inputs.parts;

    // 2–3. Templates and the editor.
    createTemplateSystem();
    createEditor(inputs.initialContent);
    // 4–5. The toolbar state, then the editor is listened to.
    if (parts.toolbarNotifier && (m_toolbarNotifier = parts.toolbarNotifier(*this)))
        traced(QStringLiteral("create:toolbarNotifier"));
    // Connected after createEditor() has loaded the initial text, so loading does not come back as
    // an edit. The toolbar notifier must exist by now, because it is given the current focus
    // straight away.
    attachEditor();
    // 6. The touchpad caret.
    if (parts.cursorTouchpadAdapter &&
        (m_cursorTouchpadAdapter = parts.cursorTouchpadAdapter(*this)))
        traced(QStringLiteral("create:cursorTouchpadAdapter"));
    // 7. Commands, asset insertion.
    createCommandSystem();
    if (parts.assetInsertService && (m_assetInsertService = parts.assetInsertService(*this))) {
        traced(QStringLiteral("create:assetInsertService"));
        m_editor->setTakesDroppedFiles(true);
        // Whether assets are allowed is decided at the drop, not here, since the note may be
        // deleted while it is open.
        connect(m_editor, &NoteBodyEditor::filesDropped, this, [this](const QList<QUrl>& items) {
            if (m_assetInsertService && canInsertAssets())
                fireAndForget(keepingAlive(m_assetInsertService,
                                           m_assetInsertService->handleDroppedItems(items)),
                              QStringLiteral("[NOTE] drop into the editor"));
        });
    }
    // 8–10. Find and replace, the search indicator's commands, the note commands.
    if (parts.findReplaceSupport && (m_findReplaceSupport = parts.findReplaceSupport(*this)))
        traced(QStringLiteral("create:findReplaceSupport"));
    if (parts.searchIndicatorCommands &&
        (m_searchIndicatorCommands = parts.searchIndicatorCommands(*this)))
        traced(QStringLiteral("create:searchIndicatorCommands"));
    if (parts.noteCommandsDelegate && (m_noteCommandsDelegate = parts.noteCommandsDelegate(*this)))
        traced(QStringLiteral("create:noteCommandsDelegate"));
    // 11–12. The command palette and what keeps its entries current.
    if (parts.commandPaletteDelegate &&
        (m_commandPaletteDelegate = parts.commandPaletteDelegate(*this))) {
        traced(QStringLiteral("create:commandPaletteDelegate"));
        // Shared by all the sources that can change palette entries. It captures this, so
        // dispose() has to release the subscriptions that hold it.
        auto sync = [this] {
            if (isMounted() && m_commandPaletteDelegate)
                m_commandPaletteDelegate->scheduleSyncBuiltins();
        };
        connect(m_templateManager.get(), &TemplateSessionManager::sessionChanged, this, sync);
        m_subscriptions << m_ref->listen(
            noteEditorProvider, this,
            [sync](const NoteEditorState& previous, const NoteEditorState& next) {
                auto deletedAt = [](const NoteEditorState& s) {
                    return s.noteDetail ? s.noteDetail->deletedAt : std::nullopt;
                };
                // Compares just the save status and the deletion mark. More typing in an already
                // unsaved note changes the content but neither of these, so it does not resync the
                // palette.
                if (previous.saveStatus != next.saveStatus ||
                    deletedAt(previous) != deletedAt(next))
                    sync();
            });
        m_subscriptions << m_ref->listen(openedNoteIdProvider, this,
                                         [sync](const auto& previous, const auto& next) {
                                             if (previous != next)
                                                 sync();
                                         });
        if (m_editorStateProvider)
            m_subscriptions << m_ref->select(
                *m_editorStateProvider, this,
                [](const EditorStateData& s) { return s.ancestorTags; },
                [sync](const auto&, const auto&) { sync(); });
    }
    // 13–15. View-state persistence, preview scroll sync, the restore scheduler.
    if (parts.persistence && (m_persistence = parts.persistence(*this))) {
        traced(QStringLiteral("create:persistence"));
        // The id and title are in place before the scroll signals are connected, so a write on
        // "scroll_idle" is filed under the right note.
        m_persistence->setCurrentNoteId(m_boundNoteId);
        m_persistence->setLastTitleSnapshot(inputs.initialTitle.trimmed());
        // A shared pointer in the lambdas would tie the part's life to the connection. The weak
        // one lets it go, and lock() then gives null.
        std::weak_ptr<NoteEditorUiPersistencePart> weak = m_persistence;
        connect(m_editor, &NoteBodyEditor::scrolled, this, [weak] {
            if (auto p = weak.lock())
                p->reapplyPendingScrollRestoreIfNeeded();
        });
        // Here p is handed on as a shared pointer, because the write may still be running when the
        // controller lets go of the part.
        connect(m_editor, &NoteBodyEditor::scrollIdle, this, [weak] {
            if (auto p = weak.lock())
                fireAndForget(keepingAlive(p, p->persistUiState(QStringLiteral("scroll_idle"))),
                              QStringLiteral("[NOTE] editor view state"));
        });
    }
    if (parts.previewScrollSync && (m_previewScrollSync = parts.previewScrollSync(*this))) {
        traced(QStringLiteral("create:previewScrollSync"));
        std::weak_ptr<NoteEditorPreviewScrollSyncPart> weak = m_previewScrollSync;
        connect(m_editor, &NoteBodyEditor::scrolled, this, [weak] {
            if (auto p = weak.lock())
                p->schedulePublishEditorPreviewSync();
        });
    }
    if (parts.uiRestoreScheduler && (m_uiRestoreScheduler = parts.uiRestoreScheduler(*this))) {
        traced(QStringLiteral("create:uiRestoreScheduler"));
        // 16. The scheduler hears when the layout is ready.
        std::weak_ptr<NoteEditorUiRestoreSchedulerPart> weak = m_uiRestoreScheduler;
        connect(m_editor, &NoteBodyEditor::layoutReady, this, [weak] {
            if (auto p = weak.lock())
                p->notifyReadinessChanged();
        });
        // Started after the connection is made, so a layoutReady sent straight away still reaches
        // the scheduler.
        m_editor->watchLayoutReadiness();
    }
    // 17–18. Focus a new note, restore a stored one, apply the host's request.
    if (inputs.isNewNote) {
        // A new note has no stored view state to bring back, so it gets the focus instead.
        m_editor->scheduleFocusRequest();
    } else if (!m_hostedByRoute && trimmedId(inputs.noteId)) {
        // A route-hosted editor skips this restore and depends on the request applied below.
        fireAndForget(scheduleRestoreUiState(*inputs.noteId, QStringLiteral("open_note")),
                      QStringLiteral("[NOTE] restore editor view state"));
    }
    // Comes last, because a restore needs the editor, the bound id and, if there is one, the
    // scheduler.
    applyRestoreRequest(inputs.uiRestoreRequest);
}

// The key handler is built on a reference to the manager, so the manager comes first.
// createEditor() needs it too.
void NoteEditorContentController::createTemplateSystem() {
    m_templateManager = std::make_unique<TemplateSessionManager>();
    traced(QStringLiteral("create:templateManager"));
    m_templateKeyHandler = std::make_unique<TemplateInteractionKeyHandler>(*m_templateManager);
    traced(QStringLiteral("create:templateKeyHandler"));
}

void NoteEditorContentController::createEditor(const QString& initialContent) {
    // The editor works on this document by reference, so the document must outlive it. dispose()
    // deletes the editor while the document is still held as a member.
    m_document = std::make_unique<NoteDocument>(m_services);
    m_editor = new NoteBodyEditor(*m_document);
    m_editor->setObjectName(QStringLiteral("noteMarkdownEditor"));
    m_editor->loadText(initialContent);
    traced(QStringLiteral("create:editor"));
    // No document signal is connected yet during init(), so the template session is read from the
    // initial text by hand.
    m_templateManager->refreshSessionFromText(m_editor->text());
}

// Null without a provider or while the container is tearing down, so callers must test the result.
EditorStateNotifier* NoteEditorContentController::editorState() const {
    if (!m_editorStateProvider || m_ref->isTearingDown())
        return nullptr;
    return &m_ref->read(*m_editorStateProvider);
}

void NoteEditorContentController::attachEditor() {
    NoteBodyEditor* editor = m_editor;
    // focusSettled is connected after this, so the toolbar would otherwise not know about a focus
    // the editor already has.
    if (m_toolbarNotifier)
        m_toolbarNotifier->setEditorFocused(editor->hasFocus());
    connect(editor, &NoteBodyEditor::focusSettled, this, [this](bool focused) {
        if (m_toolbarNotifier && isMounted())
            m_toolbarNotifier->setEditorFocused(focused);
    });
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // Caret moves made by reloadContent() are ignored, or replacing the text would be taken
        // for the user moving through a template.
        if (!m_reloading && m_templateKeyHandler)
            m_templateKeyHandler->onValueChanged(m_editor->selection());
    });
    // What marks the note dirty and starts the autosave.
    connect(m_document.get(), &NoteDocument::saveableTextChanged, this, [this](const QString& text) {
        // Uses the editor's own text, not the saveable text in the signal, as createEditor() and
        // reloadContent() do. This keeps template sessions in step even while the container is
        // tearing down.
        m_templateManager->refreshSessionFromText(m_editor->text());
        if (m_ref->isTearingDown())
            return;
        auto& session = m_ref->read(noteEditorProvider);
        // Text that came from the provider through reloadContent() is equal here and stops, so
        // loading a note does not mark it as edited.
        if (text != session.state().content)
            session.updateContent(text);
    });
    connect(m_document.get(), &NoteDocument::emptinessChanged, this, [this] {
        if (isMounted())
            emit rebuildRequested();
    });
    connect(editor, &MarkdownEditor::headingsChanged, this,
            [this](const QList<MarkdownHeading>& headings) {
                if (auto* state = editorState())
                    state->updateHeadingItems(headings);
            });
    connect(editor, &MarkdownEditor::ancestorTagsChanged, this, [this](const QList<AstTag>& tags) {
        if (auto* state = editorState())
            state->updateAncestorAstTags(tags);
    });
    connect(editor, &NoteBodyEditor::viewportTopPublished, this, [this](int offset) {
        if (auto* state = editorState(); state && isMounted())
            state->updateViewportTopOffset(offset);
    });
    // The position the view starts at is published like one scrolled to.
    QTimer::singleShot(0, editor, [this, editor] {
        // The timer's context is the editor, so deleting the editor before the next turn cancels
        // this call.
        if (isMounted())
            editor->reportScrollPosition();
    });
}

// A new session goes through loadText() and a change within the same session through reloadText().
// Either way the template session is rebuilt from the final text, since caret moves were ignored
// during the replacement.
void NoteEditorContentController::reloadContent(const QString& text, bool newSession) {
    // Not an edit: the caret moves of the replacement are not the user's either.
    m_reloading = true;
    if (newSession)
        m_editor->loadText(text);
    else
        m_editor->reloadText(text);
    m_reloading = false;
    m_templateManager->refreshSessionFromText(m_editor->text());
}

void NoteEditorContentController::createCommandSystem() {
    NoteBodyEditor* editor = m_editor;
    auto message = [this](ToastType type) {
        return [this, type](const QString& text) {
            if (isMounted())
                showToast(text, type);
        };
    };
    // The paste callback looks up the asset service when it is called, so the manager can be built
    // before that service exists. The toast callbacks stay silent once the controller is disposed.
    m_commandManager = std::make_unique<EditorCommandManager>(
        *editor, *m_templateManager, message(ToastType::Info), message(ToastType::Error),
        [this] { return pasteAssetsFromClipboard(); });
    traced(QStringLiteral("create:commandManager"));
    // Ctrl+V offers the clipboard's images and files first, then pastes its text.
    editor->setPasteHandledOutside(true);
    connect(editor, &NoteBodyEditor::pasteRequested, this, [this] {
        if (m_commandManager)
            fireAndForget(m_commandManager->paste(), QStringLiteral("[NOTE] paste"));
    });
}

// False means no asset was taken. That is also the answer when the part is absent or the note is
// deleted.
QCoro::Task<bool> NoteEditorContentController::pasteAssetsFromClipboard() {
    if (!m_assetInsertService || !canInsertAssets())
        return ready(false);
    std::shared_ptr<NoteEditorAssetInsertPart> service = m_assetInsertService;
    // The service is a parameter and not a capture: captures would die with the temporary lambda
    // when this statement ends, while parameters live in the coroutine frame.
    return [](std::shared_ptr<NoteEditorAssetInsertPart> service) -> QCoro::Task<bool> {
        co_return co_await service->handlePasteFromClipboard();
    }(std::move(service));
}

// The host passes its previous and current values. The order is: keep the old note's view state,
// bind the new id, replace the text, then restore.
void NoteEditorContentController::handleWidgetUpdate(const EditorContentWidgetSnapshot& old,
                                                     const EditorContentWidgetSnapshot& now) {
    if (!isMounted())
        return;
    // 1. The bound note changes; the old one's view state is kept under its own id.
    const bool firstSave = !old.noteId && now.noteId && old.sessionEpoch == now.sessionEpoch;
    if (old.noteId != now.noteId) {
        // Going from no id to "n1" in the same epoch is the first save of the note on screen.
        // There is no old note to store, so this step is skipped.
        if (!firstSave)
            persistUiStateBeforeBoundNoteIdChange(old);
        // Bound before the scheduler is told, so that what it reads from this controller is
        // already the new id.
        m_boundNoteId = now.noteId;
        if (m_uiRestoreScheduler)
            m_uiRestoreScheduler->notifyReadinessChanged();
    }
    // 2. Only the restore request may have changed.
    if (old.noteState == now.noteState && old.sessionEpoch == now.sessionEpoch &&
        old.isNewNote == now.isNewNote && old.noteId == now.noteId &&
        old.editorStateProvider == now.editorStateProvider) {
        // With nothing else changed, the text, the undo history and the template session are left
        // alone.
        if (old.uiRestoreRequest != now.uiRestoreRequest)
            applyRestoreRequest(now.uiRestoreRequest);
        return;
    }
    // 3.
    handleNoteDetailUpdate(old, now);
    handleIsNewNoteTransition(old, now);
    handleRepeatedNewNoteReset(old, now);
    if (old.editorStateProvider != now.editorStateProvider)
        m_editorStateProvider = now.editorStateProvider;
    if (m_persistence)
        m_persistence->setLastTitleSnapshot(now.noteState.title.trimmed());
    // By now the text has been replaced. An earlier restore would place the caret in the previous
    // note's text.
    applyRestoreRequest(now.uiRestoreRequest);
}

// Id and title come from the old snapshot, because the host already shows the new note. It must
// start before handleNoteDetailUpdate() replaces the text.
void NoteEditorContentController::persistUiStateBeforeBoundNoteIdChange(
    const EditorContentWidgetSnapshot& old) {
    const std::optional<QString> id = trimmedId(old.noteId);
    if (!id)
        return;
    if (!m_persistence)
        return;
    fireAndForget(keepingAlive(m_persistence, m_persistence->persistUiStateForNote(
                                                  *id, QStringLiteral("switch_note"),
                                                  old.noteState.title.trimmed(), std::nullopt)),
                  QStringLiteral("[NOTE] editor view state"));
}

void NoteEditorContentController::handleNoteDetailUpdate(const EditorContentWidgetSnapshot& old,
                                                         const EditorContentWidgetSnapshot& now) {
    NoteBodyEditor* editor = m_editor;
    // Another session (a note loaded, a blank note started) starts without undo history; the
    // first save of a new note keeps the session, its undo history and its caret.
    const bool newSession = old.sessionEpoch != now.sessionEpoch;
    // What the user typed comes back from the provider as equal text and is not reloaded, so the
    // caret and the undo history survive.
    if (editor->textForSaving() != now.noteState.content)
        reloadContent(now.noteState.content, newSession);
    const bool firstSave = !old.noteId && now.noteId && !newSession;
    // "n1" to "n2" is another note, and so is no id to "n2" with a new epoch. No id to "n2" in the
    // same epoch is a first save and takes the short path below.
    const bool anotherNote = old.noteId != now.noteId && !firstSave;
    if (!anotherNote) {
        // Same id but a new epoch, such as one blank note after another: undo must not bring back
        // the earlier text.
        if (newSession) {
            editor->document()->clearUndoRedoStacks();
            m_templateManager->reset();
            m_templateManager->refreshSessionFromText(editor->text());
        }
        if (m_persistence)
            m_persistence->setCurrentNoteId(now.noteId);
        return;
    }
    editor->document()->clearUndoRedoStacks();
    m_templateManager->reset();
    m_templateManager->refreshSessionFromText(editor->text());
    if (m_persistence) {
        // Cleared before the new id is set, or the previous note's scroll offset could be stored
        // under the new one.
        m_persistence->resetLastScrollOffset();
        m_persistence->setCurrentNoteId(now.noteId);
        fireAndForget(keepingAlive(m_persistence, m_persistence->persistLastEditorSession()),
                      QStringLiteral("[NOTE] last editor session"));
    }
    if (!m_hostedByRoute) {
        // handleWidgetUpdate() has bound the new id already, so the id check in
        // scheduleRestoreUiState() can match.
        if (const auto id = trimmedId(now.noteId))
            fireAndForget(scheduleRestoreUiState(*id, QStringLiteral("switch_note")),
                          QStringLiteral("[NOTE] restore editor view state"));
    }
}

void NoteEditorContentController::handleIsNewNoteTransition(
    const EditorContentWidgetSnapshot& old, const EditorContentWidgetSnapshot& now) {
    if (!old.isNewNote && now.isNewNote)
        m_editor->scheduleFocusRequest();
}

// Catches a blank note started while another new note is open. isNewNote stays true, so the
// transition check above does not fire; a title going from "Draft" to "" with empty content does.
void NoteEditorContentController::handleRepeatedNewNoteReset(
    const EditorContentWidgetSnapshot& old, const EditorContentWidgetSnapshot& now) {
    if (old.isNewNote && now.isNewNote &&
        (!old.noteState.title.isEmpty() || !old.noteState.content.isEmpty()) &&
        now.noteState.title.isEmpty() && now.noteState.content.isEmpty())
        m_editor->scheduleFocusRequest();
}

// Generations decide which request still counts: with 3 applied, another 3 is ignored and 4 runs.
// The number is recorded after a successful restore, so a request that failed can be tried again
// when the host next passes it.
void NoteEditorContentController::applyRestoreRequest(
    const std::optional<EditorUiRestoreRequest>& request) {
    if (!request || request->generation <= m_lastAppliedRestoreGeneration)
        return;
    m_pendingRestoreState = request->editorState;
    fireAndForget(runRestoreRequest(*request), QStringLiteral("[NOTE] restore editor view state"));
}

QCoro::Task<void> NoteEditorContentController::runRestoreRequest(EditorUiRestoreRequest request) {
    // The controller may be deleted during a co_await, so self is tested after each one before any
    // member is used.
    QPointer<NoteEditorContentController> self(this);
    const QString noteId = request.noteId.trimmed();
    // A request with a blank id ends without being recorded as applied.
    if (noteId.isEmpty())
        co_return;
    m_pendingRestoreState = request.editorState;
    bool applied = co_await scheduleRestoreUiState(noteId, request.source);
    if (!self)
        co_return;
    // A request from "app_restore" gets a second attempt; other sources get one.
    if (!applied && request.source == QLatin1String("app_restore") && isMounted()) {
        // Once more, unless a newer request won meanwhile.
        if (m_lastAppliedRestoreGeneration >= request.generation)
            co_return;
        // Filled again because the first attempt may have used it up: without a scheduler,
        // scheduleRestoreUiState() empties it.
        m_pendingRestoreState = request.editorState;
        applied = co_await scheduleRestoreUiState(noteId, request.source);
        if (!self)
            co_return;
    }
    // The number may only grow. If request 5 was applied while 4 was waiting, 4 must not set it
    // back.
    if (applied && request.generation > m_lastAppliedRestoreGeneration)
        m_lastAppliedRestoreGeneration = request.generation;
}

// Hands the work to the scheduler if there is one, and otherwise places the caret itself. The
// result tells whether something was restored, which decides on the second attempt in
// runRestoreRequest().
QCoro::Task<bool> NoteEditorContentController::scheduleRestoreUiState(QString noteId,
                                                                      QString reason) {
    if (m_uiRestoreScheduler)
        return scheduleOn(m_uiRestoreScheduler, std::move(noteId), std::move(reason));
    // Without the view-state restore: only the caret of a host's request.
    std::optional<EditorUiState> state = std::exchange(m_pendingRestoreState, std::nullopt);
    // The pending state has already been taken, so a mismatch drops it and it cannot land in
    // another note later. A controller without a bound id matches no request.
    if (!isMounted() || trimmedId(m_boundNoteId) != noteId.trimmed())
        return ready(false);
    NoteBodyEditor* editor = m_editor;
    if (state && state->cursorOffset) {
        // The note may have become shorter since the offset was stored: with 10 characters, 25
        // becomes 10 and -1 becomes 0.
        editor->setSelection(LinearSelection::caret(
            std::clamp(*state->cursorOffset, 0, int(editor->text().size()))));
        editor->makeCaretVisible();
        return ready(true);
    }
    return ready(false);
}

// Works once per controller. The flag it sets also stops handleDeactivate() and handleDispose()
// from storing the same state again.
void NoteEditorContentController::captureAndScheduleLeavePersist(EditorLeaveIntent intent) {
    if (m_leavePersistScheduled || !m_initialised || m_disposed || m_ref->isTearingDown())
        return;
    m_leavePersistScheduled = true;
    if (intent == EditorLeaveIntent::leaveToList)
        markExplicitExit();
    // Must come before buildEditorUiState() below, while the editor still has its scroll position.
    m_editor->captureScrollOffset();
    // Whatever was typed is saved now, not after the autosave delay; the save runs to its end
    // after the editor has gone.
    auto& session = m_ref->read(noteEditorProvider);
    if (session.state().saveStatus == SaveStatus::unsaved)
        fireAndForget(session.saveNow(), QStringLiteral("[NOTE] save on leave"));
    // Back to the list: the next start does not resume this note. A handoff to the wide
    // layout keeps it.
    if (intent == EditorLeaveIntent::leaveToList)
        fireAndForget(m_ref->read(lastEditorSessionProvider).clear(),
                      QStringLiteral("[NOTE] clear last editor"));
    std::optional<QString> noteId = trimmedId(m_boundNoteId);
    // If the host has not bound an id, the opened note's id is used instead. With neither, the
    // text is still saved but no view state is stored.
    if (!noteId) {
        try {
            noteId = trimmedId(m_ref->read(openedNoteIdProvider).state());
        } catch (const std::exception&) {
            noteId.reset(); // the container is going away
        }
    }
    if (!m_persistence || !noteId)
        return;
    // Title and view state are built here as arguments, so the task does not need the editor once
    // it is under way.
    fireAndForget(persistLeaveSnapshot(m_persistence, *noteId, leaveReason(intent),
                                       m_persistence->titleSnapshotForPersistence(),
                                       m_persistence->buildEditorUiState()),
                  QStringLiteral("[NOTE] editor view state on leave"));
}

// Not a coroutine itself: it passes on copies, and the task it returns does not touch this
// controller.
QCoro::Task<void> NoteEditorContentController::persistOnExitRequested() {
    // Everything the persist needs is taken now: the editor may be gone when it resumes.
    if (m_editor)
        m_editor->captureScrollOffset();
    // The persistence part may be null. The note is still saved, and the view-state step then
    // returns at once.
    return saveThenPersistOnExit(QPointer<ProviderContainer>(m_ref), m_persistence, m_explicitExit);
}

// Stores view state and saves unsaved text but keeps the editor, so it can run before
// handleDispose().
void NoteEditorContentController::handleDeactivate() {
    if (!m_initialised || m_disposed || m_ref->isTearingDown())
        return;
    m_editor->captureScrollOffset();
    // The leave path has already stored the view state and started the save.
    if (m_leavePersistScheduled)
        return;
    fireAndForget(persistOnLeaveEditor(m_persistence, m_explicitExit, QStringLiteral("deactivate")),
                  QStringLiteral("[NOTE] editor view state"));
    // The save runs one turn later, whether or not the editor is still there.
    auto& session = m_ref->read(noteEditorProvider);
    if (session.state().saveStatus == SaveStatus::unsaved) {
        NoteEditorNotifier* notifier = &session;
        // The context is the container and the lambda holds the notifier, not this. The save
        // therefore survives the controller, but is dropped if the container is destroyed first.
        QTimer::singleShot(0, m_ref, [notifier] {
            fireAndForget(notifier->saveNow(), QStringLiteral("[NOTE] save on deactivate"));
        });
    }
}

void NoteEditorContentController::handleDispose() {
    if (!m_initialised || m_disposed)
        return;
    m_editor->captureScrollOffset();
    // Started before dispose() deletes the editor, unless the leave path has already done this
    // work.
    if (!m_leavePersistScheduled)
        fireAndForget(
            persistOnLeaveEditor(m_persistence, m_explicitExit, QStringLiteral("dispose")),
            QStringLiteral("[NOTE] editor view state"));
    dispose();
}

// Runs once and in a fixed order: first whatever could still call into the editor is stopped, then
// the editor is deleted, then the toolbar and the template session are closed.
void NoteEditorContentController::dispose() {
    if (!m_initialised || m_disposed)
        return;
    // Set first, so callbacks that arrive during teardown find isMounted() false.
    m_disposed = true;
    if (m_uiRestoreScheduler) {
        m_uiRestoreScheduler->cancel();
        traced(QStringLiteral("dispose:uiRestoreScheduler"));
    }
    // Released before the palette delegate is disposed, because these callbacks ask it to sync.
    for (ProviderSubscription& subscription : m_subscriptions)
        subscription.reset();
    m_subscriptions.clear();
    // The manager stays alive after this function, so its signal has to be disconnected by hand.
    if (m_templateManager)
        disconnect(m_templateManager.get(), nullptr, this, nullptr);
    if (m_commandPaletteDelegate) {
        m_commandPaletteDelegate->dispose();
        traced(QStringLiteral("dispose:commandPaletteDelegate"));
    }
    // The commands hold the editor: they let go of it before the editor goes.
    m_commandManager.reset();
    if (m_editor) {
        // Disconnected first, so signals sent while the editor is being destroyed do not reach a
        // controller that is half torn down.
        disconnect(m_editor, nullptr, this, nullptr);
        // The check above covers an editor that has already been deleted elsewhere, for instance
        // by its parent widget.
        delete m_editor.data();
    }
    traced(QStringLiteral("dispose:editor"));
    if (m_toolbarNotifier) {
        m_toolbarNotifier->dispose();
        traced(QStringLiteral("dispose:toolbarNotifier"));
    }
    // Ends the session but keeps the manager, which the key handler still refers to.
    m_templateManager->reset();
    traced(QStringLiteral("dispose:templateManager"));
}

// dispose() closes the notifier but leaves the pointer set, so this and the next two handlers also
// test m_disposed.
void NoteEditorContentController::onKeyboardStateStart(const KeyboardStateEvent& event) {
    if (m_toolbarNotifier && !m_disposed)
        m_toolbarNotifier->onKeyboardStateStart(event);
}

void NoteEditorContentController::onKeyboardStateChange(const KeyboardStateEvent& event) {
    if (m_toolbarNotifier && !m_disposed)
        m_toolbarNotifier->onKeyboardStateChange(event);
}

void NoteEditorContentController::onKeyboardStateEnd(const KeyboardStateEvent& event) {
    if (m_disposed)
        return;
    if (m_toolbarNotifier)
        m_toolbarNotifier->onKeyboardStateEnd(event);
    // Changes when the keyboard movement ends, not while it is moving.
    m_isKeyboardVisible = event.state == KeyboardState::shown;
    // The keyboard came up over the caret: bring the caret back into view once laid out.
    if (!m_isKeyboardVisible || !m_editor || !m_editor->hasFocus())
        return;
    QPointer<NoteEditorContentController> self(this);
    QTimer::singleShot(0, this, [self] {
        // Asked again because dispose() may have run between the event and this turn.
        if (self && self->isMounted())
            self->scrollCursorIntoView(false);
    });
}

void NoteEditorContentController::requestEditorFocus() {
    if (m_editor && isMounted())
        m_editor->requestFocus();
}

void NoteEditorContentController::toggleCommandPalette() {
    // Without the palette part the request goes out as a signal and is left to whoever listens.
    if (m_commandPaletteDelegate)
        m_commandPaletteDelegate->toggleCommandPalette();
    else
        emit commandPaletteToggleRequested();
}

// Without the palette part the caller gets a finished task, so it can await the result either way.
QCoro::Task<void> NoteEditorContentController::prepareCommandPaletteBeforeOpen() {
    if (!m_commandPaletteDelegate)
        return []() -> QCoro::Task<void> { co_return; }();
    return keepingAlive(m_commandPaletteDelegate, m_commandPaletteDelegate->prepareBeforeOpen());
}

std::optional<int>
NoteEditorContentController::findSelectedSearchMatchIndex(const QList<MatchResult>& matches) const {
    if (m_findReplaceSupport)
        return m_findReplaceSupport->findSelectedSearchMatchIndex(matches);
    return std::nullopt;
}

void NoteEditorContentController::reportPropertiesDrawerOpen(bool open) {
    if (m_editorStateProvider)
        m_ref->read(*m_editorStateProvider).setPropertiesDrawerOpen(open);
}

void NoteEditorContentController::scrollCursorIntoView(bool toTop) {
    if (isMounted() && m_commandManager)
        m_commandManager->scrollCursorIntoView(toTop);
}

// Stores under the fixed reason "switch_note", because openPickedRecentNote() calls it just before
// changing notes.
QCoro::Task<void> NoteEditorContentController::persistUiState() {
    if (!m_persistence)
        return []() -> QCoro::Task<void> { co_return; }();
    return keepingAlive(m_persistence,
                        m_persistence->persistUiState(QStringLiteral("switch_note")));
}

// Waits until the current note's view state is written, and only then opens the other note, which
// may replace the text in this editor.
QCoro::Task<void> NoteEditorContentController::openPickedRecentNote(QString noteId) {
    QPointer<NoteEditorContentController> self(this);
    co_await persistUiState();
    // The wait may outlast the controller or its host, and both are needed below.
    if (!self || !isMounted())
        co_return;
    // A window exactly kWideWindowWidth wide counts as wide and just changes the opened note id. A
    // narrower one pushes a page for the note.
    if (m_host->window()->width() >= kWideWindowWidth) {
        // The home screen's editor follows the opened note.
        m_ref->read(openedNoteIdProvider).setState(noteId);
    } else {
        const AppRoute route = Routes::noteDetail(noteId);
        m_ref->read(routerProvider).push(route.location, route.extra);
    }
}
