#pragma once

#include "models/editor_ui_restore_request.h"
#include "models/note_editor_state.h"
#include "platform/state_container.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "widgets/editor/match_result.h"
#include "widgets/editor/note_editor_content_parts.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class EditorCommandManager;
class EditorStateNotifier;
class NoteBodyEditor;
class NoteEditorSearchIndicatorNotifier;
class TemplateInteractionKeyHandler;
class TemplateSessionManager;

// The inputs of the content view that a rebuild by its host compares.
struct EditorContentWidgetSnapshot {
    NoteEditorState noteState;
    // The open-note session the state belongs to: a note that gets its id on its first save
    // stays in the same session.
    quint64 sessionEpoch = 0;
    std::optional<QString> noteId;
    bool isNewNote = false;
    const NotifierProvider<EditorStateNotifier>* editorStateProvider = nullptr;
    std::optional<EditorUiRestoreRequest> uiRestoreRequest;
};

// The composition root of one open note editor: creates the editor's parts in a fixed order,
// keeps the editor in step with its view's inputs, saves the note and its view state when the
// editor is left, deactivated, disposed or the application quits, and restores the view state
// when a note is opened. The content view creates one, calls init once and disposes it with
// itself.
class NoteEditorContentController final : public QObject {
    Q_OBJECT

public:
    using EditorStateProvider = NotifierProvider<EditorStateNotifier>;
    static constexpr int kWideWindowWidth = 600;

    struct InitInputs {
        ProviderContainer* ref = nullptr;
        // The content view: the editor is mounted while it exists and is not disposed, and
        // its window decides how a picked note opens.
        QWidget* host = nullptr;
        std::optional<QString> noteId;
        QString initialTitle;
        QString initialContent;
        bool isNewNote = false;
        bool hostedByRoute = false;
        const EditorStateProvider* editorStateProvider = nullptr;
        NoteEditorSearchIndicatorNotifier* searchIndicator = nullptr;
        std::optional<EditorUiRestoreRequest> uiRestoreRequest;
        MarkdownEditor::Services services;
        NoteEditorContentPartFactories parts;
    };

    explicit NoteEditorContentController(QObject* parent = nullptr);
    ~NoteEditorContentController() override;

    void init(InitInputs inputs);
    void handleWidgetUpdate(const EditorContentWidgetSnapshot& old,
                            const EditorContentWidgetSnapshot& now);

    // Leaving, quitting, deactivation and disposal.
    void captureAndScheduleLeavePersist(EditorLeaveIntent intent);
    QCoro::Task<void> persistOnExitRequested();
    void handleDeactivate();
    void handleDispose();

    QCoro::Task<bool> scheduleRestoreUiState(QString noteId, QString reason);

    // The soft keyboard's events, from the view's keyboard state manager.
    void onKeyboardStateStart(const KeyboardStateEvent& event);
    void onKeyboardStateChange(const KeyboardStateEvent& event);
    void onKeyboardStateEnd(const KeyboardStateEvent& event);

    void requestEditorFocus();
    void toggleCommandPalette();
    QCoro::Task<void> prepareCommandPaletteBeforeOpen();
    std::optional<int> findSelectedSearchMatchIndex(const QList<MatchResult>& matches) const;
    void reportPropertiesDrawerOpen(bool open);
    void scrollCursorIntoView(bool toTop = false);
    QCoro::Task<void> persistUiState();
    void markExplicitExit() { m_explicitExit = true; }
    // The pick action of the recent notes picker: the view state of this note is saved, then
    // the picked note opens in this editor (wide windows) or on its own page (narrow ones).
    QCoro::Task<void> openPickedRecentNote(QString noteId);

    // The parts (null before init and for an empty slot).
    TemplateSessionManager* templateManager() const { return m_templateManager.get(); }
    TemplateInteractionKeyHandler* templateKeyHandler() const { return m_templateKeyHandler.get(); }
    // The note's editor view; null once disposed.
    NoteBodyEditor* editor() const;
    NoteDocument* document() const { return m_document.get(); }
    NoteEditorToolbarPart* toolbarNotifier() const { return m_toolbarNotifier.get(); }
    NoteEditorContentPart* cursorTouchpadAdapter() const { return m_cursorTouchpadAdapter.get(); }
    EditorCommandManager* commandManager() const { return m_commandManager.get(); }
    NoteEditorAssetInsertPart* assetInsertService() const { return m_assetInsertService.get(); }
    NoteEditorFindReplacePart* findReplaceSupport() const { return m_findReplaceSupport.get(); }
    NoteEditorContentPart* searchIndicatorCommands() const {
        return m_searchIndicatorCommands.get();
    }
    NoteEditorContentPart* noteCommandsDelegate() const { return m_noteCommandsDelegate.get(); }
    NoteEditorCommandPalettePart* commandPaletteDelegate() const {
        return m_commandPaletteDelegate.get();
    }
    NoteEditorUiPersistencePart* persistence() const { return m_persistence.get(); }
    NoteEditorPreviewScrollSyncPart* previewScrollSync() const { return m_previewScrollSync.get(); }
    NoteEditorUiRestoreSchedulerPart* uiRestoreScheduler() const {
        return m_uiRestoreScheduler.get();
    }

    ProviderContainer& ref() const { return *m_ref; }
    const std::optional<QString>& boundNoteId() const { return m_boundNoteId; }
    bool hostedByRoute() const { return m_hostedByRoute; }
    bool isKeyboardVisible() const { return m_isKeyboardVisible; }
    bool explicitExit() const { return m_explicitExit; }
    bool leavePersistScheduled() const { return m_leavePersistScheduled; }
    int lastAppliedRestoreGeneration() const { return m_lastAppliedRestoreGeneration; }
    bool isMounted() const;
    bool canInsertAssets() const;
    // The view state a host's restore request carries, for the next restore run only.
    std::optional<EditorUiState> takePendingRestoreState() {
        return std::exchange(m_pendingRestoreState, std::nullopt);
    }

signals:
    // The view's inputs changed (the note became empty or not): its host lays it out again.
    void rebuildRequested();
    // The palette of the hosting screen, for an editor without a palette part.
    void commandPaletteToggleRequested();
    // The name of each part as it is created and disposed ("create:editor", …).
    void partTraced(const QString& step);

private:
    void createTemplateSystem();
    void createEditor(const QString& initialContent);
    void attachEditor();
    void reloadContent(const QString& text, bool newSession);
    EditorStateNotifier* editorState() const;
    void createCommandSystem();
    void traced(const QString& step);

    void persistUiStateBeforeBoundNoteIdChange(const EditorContentWidgetSnapshot& old);
    void handleNoteDetailUpdate(const EditorContentWidgetSnapshot& old,
                                const EditorContentWidgetSnapshot& now);
    void handleIsNewNoteTransition(const EditorContentWidgetSnapshot& old,
                                   const EditorContentWidgetSnapshot& now);
    void handleRepeatedNewNoteReset(const EditorContentWidgetSnapshot& old,
                                    const EditorContentWidgetSnapshot& now);
    void applyRestoreRequest(const std::optional<EditorUiRestoreRequest>& request);
    QCoro::Task<void> runRestoreRequest(EditorUiRestoreRequest request);
    void dispose();

    QCoro::Task<bool> pasteAssetsFromClipboard();

    ProviderContainer* m_ref = nullptr;
    QPointer<QWidget> m_host;
    MarkdownEditor::Services m_services;
    const EditorStateProvider* m_editorStateProvider = nullptr;
    std::optional<QString> m_boundNoteId;
    bool m_hostedByRoute = false;
    bool m_initialised = false;
    bool m_disposed = false;

    // The open note's text; the editor shows it and goes before it.
    std::unique_ptr<NoteDocument> m_document;
    std::unique_ptr<TemplateSessionManager> m_templateManager;
    std::unique_ptr<TemplateInteractionKeyHandler> m_templateKeyHandler;
    // Made here, placed in the content view's layout, deleted on dispose.
    QPointer<NoteBodyEditor> m_editor;
    bool m_reloading = false;
    std::shared_ptr<NoteEditorToolbarPart> m_toolbarNotifier;
    std::shared_ptr<NoteEditorContentPart> m_cursorTouchpadAdapter;
    std::unique_ptr<EditorCommandManager> m_commandManager;
    std::shared_ptr<NoteEditorAssetInsertPart> m_assetInsertService;
    std::shared_ptr<NoteEditorFindReplacePart> m_findReplaceSupport;
    std::shared_ptr<NoteEditorContentPart> m_searchIndicatorCommands;
    std::shared_ptr<NoteEditorContentPart> m_noteCommandsDelegate;
    std::shared_ptr<NoteEditorCommandPalettePart> m_commandPaletteDelegate;
    std::shared_ptr<NoteEditorUiPersistencePart> m_persistence;
    std::shared_ptr<NoteEditorPreviewScrollSyncPart> m_previewScrollSync;
    std::shared_ptr<NoteEditorUiRestoreSchedulerPart> m_uiRestoreScheduler;

    bool m_isKeyboardVisible = false;
    bool m_explicitExit = false;
    bool m_leavePersistScheduled = false;
    int m_lastAppliedRestoreGeneration = -1;
    std::optional<EditorUiState> m_pendingRestoreState;
    QList<ProviderSubscription> m_subscriptions;
};
