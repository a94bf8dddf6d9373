#pragma once

#include "models/editor_ui_restore_request.h"
#include "platform/state_container.h"
#include "utils/keyboard_state_manager.h"
#include "widgets/editor/match_result.h"
#include "widgets/editor/note_editor_content_parts.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class EditorCommandManager;
class EditorStateNotifier;
class HorizontalEdgeDrawerController;
class HorizontalEdgeDrawerScaffold;
class OneShotTimer;
using KeyboardSettleTimer = OneShotTimer;
class KeyboardStateManager;
class NoteBodyEditor;
class NoteDocument;
class NoteEditorKeyboardToolbars;
class NoteSaveSession;
class NoteEditorSearchIndicatorNotifier;
class NoteEditorToolbarWidget;
class QToolButton;
class TemplateInteractionKeyHandler;
class TemplateSessionManager;

// One open note's editor: the body editor, a slot above it for the desktop formatting toolbar
// and one below it for the keyboard toolbar, the floating preview button of narrow windows,
// and in narrow windows the note's properties in a drawer from the right edge.
//
// It is the editor's composition root: it makes the note's document, the editor, the templates,
// the commands and the parts in a fixed order, listens to them, keeps them in step with its
// host's inputs and disposes them with itself. Its save session keeps what was typed when the
// editor is left, deactivated or disposed; the view is an exit hook of the application while it
// exists, so a quit saves it too.
//
// Its host (the editor screen or the note page) shows the open-note session: it calls update()
// after every change of the session or of its own inputs, like a rebuild.
class NoteEditorContent final : public QWidget {
    Q_OBJECT
public:
    using EditorStateProvider = NotifierProvider<EditorStateNotifier>;

    // What a host may add; everything has a default.
    struct HostLinks {
        // The host's editor state holder; null gives the view one of its own.
        const EditorStateProvider* editorStateProvider = nullptr;
        NoteEditorSearchIndicatorNotifier* searchIndicator = nullptr;
        NoteEditorContentPartFactories parts;
        // Hears partTraced from before the first part is made.
        std::function<void(const QString&)> trace;
        // The settle timer of the soft keyboard's state manager (tests drive their own).
        std::function<std::unique_ptr<KeyboardSettleTimer>()> keyboardSettleTimer;
    };

    // Narrower windows show the preview button and the properties drawer.
    static constexpr int kWideWindowWidth = 600;
    static constexpr double kDrawerEdgeFraction = 0.4;

    NoteEditorContent(ProviderContainer& container, std::optional<QString> noteId, bool isNewNote,
                      bool hostedByRoute,
                      std::optional<EditorUiRestoreRequest> uiRestoreRequest = std::nullopt,
                      QWidget* parent = nullptr);
    NoteEditorContent(ProviderContainer& container, std::optional<QString> noteId, bool isNewNote,
                      bool hostedByRoute, std::optional<EditorUiRestoreRequest> uiRestoreRequest,
                      HostLinks links, QWidget* parent = nullptr);
    ~NoteEditorContent() override;

    // Saves what was typed and the view state, then lets go of the editor and its parts; the
    // view stays, empty. The destructor does it too.
    void dispose();

    // A rebuild by the host with the session's current state and these inputs.
    void update(std::optional<QString> noteId, bool isNewNote,
                std::optional<EditorUiRestoreRequest> uiRestoreRequest = std::nullopt);

    // The note's editor view; null once disposed.
    NoteBodyEditor* editor() const;
    EditorCommandManager& commands() const;
    ProviderContainer& container() const { return m_container; }
    NoteDocument* document() const { return m_document.get(); }
    NoteSaveSession& saveSession() const { return *m_saveSession; }
    // Until the view starts going away.
    bool isMounted() const { return m_mounted; }
    // The soft keyboard's phases around this editor; idle on a desktop without one.
    KeyboardStateManager& keyboardState() const { return *m_keyboardState; }
    const EditorStateProvider& editorStateProvider() const { return *m_editorStateProvider; }
    bool hostedByRoute() const { return m_hostedByRoute; }
    const std::optional<QString>& noteId() const { return m_noteId; }
    bool isNewNote() const { return m_isNewNote; }
    // The note the editor shows; a new note gets one on its first save.
    const std::optional<QString>& boundNoteId() const { return m_boundNoteId; }
    bool isKeyboardVisible() const { return m_isKeyboardVisible; }
    // Not hidden inside its window (the other layout's editor, a page under another page, a
    // note still loading are): what it shows is what the user sees of the note.
    bool isShownInWindow() const;
    // The bound note's saved view is still to be put back.
    bool isAwaitingViewRestore() const;
    bool canInsertAssets() const;
    int lastAppliedRestoreGeneration() const { return m_lastAppliedRestoreGeneration; }
    // The view state a host's restore request carries, for the next restore run only.
    std::optional<EditorUiState> takePendingRestoreState() {
        return std::exchange(m_pendingRestoreState, std::nullopt);
    }

    // The parts (null for an empty slot, and while they are being made for the later ones).
    TemplateSessionManager* templateManager() const { return m_templateManager.get(); }
    EditorCommandManager* commandManager() const { return m_commandManager.get(); }
    NoteEditorToolbarPart* toolbarNotifier() const { return m_toolbarNotifier.get(); }
    NoteEditorContentPart* cursorTouchpadAdapter() const { return m_cursorTouchpadAdapter.get(); }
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
    NoteEditorUiRestoreSchedulerPart* uiRestoreScheduler() const {
        return m_uiRestoreScheduler.get();
    }

    // The host's operations.
    std::optional<int> findSelectedSearchMatchIndex(const QList<MatchResult>& matches) const;
    void toggleCommandPalette();
    void requestEditorFocus();
    QCoro::Task<void> prepareCommandPaletteBeforeOpen();
    void captureAndScheduleLeavePersist(EditorLeaveIntent intent);
    QCoro::Task<bool> scheduleRestoreUiState(QString noteId,
                                             QString reason = QStringLiteral("layout_handoff"));
    void scrollCursorIntoView(bool toTop = false);
    QCoro::Task<void> persistUiState();
    // The pick action of the recent notes picker: the view state of this note is saved, then
    // the picked note opens in this editor (wide windows) or on its own page (narrow ones).
    QCoro::Task<void> openPickedRecentNote(QString noteId);

    // Slots filled by the toolbars: above the editor (desktop) and below it (keyboard).
    void setFormattingToolbar(QWidget* toolbar);
    void setKeyboardToolbar(QWidget* toolbar);
    // Makes the properties panel of the drawer in narrow windows (a placeholder until one is
    // set); a new one each time a window becomes narrow.
    void setPropertiesPanelFactory(std::function<QWidget*()> factory);

    bool previewButtonVisible() const;
    // The keyboard toolbars' strip; made the first time a soft keyboard or panel wants it.
    NoteEditorToolbarWidget* keyboardToolbarHost() const;
    QToolButton* previewButton() const { return m_previewButton; }
    HorizontalEdgeDrawerScaffold* scaffold() const { return m_scaffold; }
signals:
    // The preview button of an editor without the palette part, which runs the command itself.
    void previewRequested();
    // The command palette of the hosting screen (an editor without the palette part).
    void commandPaletteToggleRequested();
    // The name of each part as it is made and disposed ("create:editor", …).
    void partTraced(const QString& step);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Snapshot;

    // The assembly, in order, and its undoing.
    void assemble(const QString& initialTitle, const QString& initialContent,
                  std::optional<EditorUiRestoreRequest> uiRestoreRequest,
                  NoteEditorContentPartFactories parts);
    void createEditor(const QString& initialContent);
    void attachEditor();
    void createCommandSystem();
    void attachParts(const QString& initialTitle);
    void disposeParts();
    void traced(const QString& step) { emit partTraced(step); }
    EditorStateNotifier* editorState() const;
    QCoro::Task<bool> pasteAssetsFromClipboard();

    // The host's inputs changed (see update()).
    Snapshot snapshot() const;
    static bool isFirstSave(const Snapshot& old, const Snapshot& now);
    void followHost(const Snapshot& old, const Snapshot& now);
    void persistUiStateBeforeBoundNoteIdChange(const Snapshot& old);
    void followNoteDetail(const Snapshot& old, const Snapshot& now);
    // Loads the text (no undo history), or puts it in as one outside change of the same note.
    void reloadContent(const QString& text, bool load);
    void applyRestoreRequest(const std::optional<EditorUiRestoreRequest>& request);
    QCoro::Task<void> runRestoreRequest(EditorUiRestoreRequest request);

    void onKeyboardStateEnd(const KeyboardStateEvent& event);
    bool isNarrow() const;
    void rebuild();
    void applyReadOnly();
    void applyFontSize();
    void placePreviewButton();
    void ensureKeyboardToolbarHost();
    bool keyboardToolbarUp() const;

    ProviderContainer& m_container;
    bool m_hostedByRoute;
    std::optional<QString> m_noteId;
    bool m_isNewNote;
    std::optional<EditorUiRestoreRequest> m_uiRestoreRequest;
    std::unique_ptr<EditorStateProvider> m_ownEditorStateProvider;
    const EditorStateProvider* m_editorStateProvider;
    std::optional<QString> m_boundNoteId;

    // The open note's text; the editor shows it and goes before it.
    std::unique_ptr<NoteDocument> m_document;
    std::unique_ptr<TemplateSessionManager> m_templateManager;
    std::unique_ptr<TemplateInteractionKeyHandler> m_templateKeyHandler;
    // Placed in the layout, deleted when the parts are disposed.
    QPointer<NoteBodyEditor> m_editor;
    bool m_reloading = false;
    // Another editor changed the note while this one was hidden: its caret is where replacing
    // the text left it, and the note's saved view is put back when it shows again.
    bool m_textReplacedWhileHidden = false;
    std::unique_ptr<EditorCommandManager> m_commandManager;
    std::shared_ptr<NoteEditorToolbarPart> m_toolbarNotifier;
    std::shared_ptr<NoteEditorContentPart> m_cursorTouchpadAdapter;
    std::shared_ptr<NoteEditorAssetInsertPart> m_assetInsertService;
    std::shared_ptr<NoteEditorFindReplacePart> m_findReplaceSupport;
    std::shared_ptr<NoteEditorContentPart> m_searchIndicatorCommands;
    std::shared_ptr<NoteEditorContentPart> m_noteCommandsDelegate;
    std::shared_ptr<NoteEditorCommandPalettePart> m_commandPaletteDelegate;
    std::shared_ptr<NoteEditorUiPersistencePart> m_persistence;
    std::shared_ptr<NoteEditorPreviewScrollSyncPart> m_previewScrollSync;
    std::shared_ptr<NoteEditorUiRestoreSchedulerPart> m_uiRestoreScheduler;
    std::unique_ptr<NoteSaveSession> m_saveSession;
    QList<ProviderSubscription> m_subscriptions;

    bool m_isKeyboardVisible = false;
    int m_lastAppliedRestoreGeneration = -1;
    std::optional<EditorUiState> m_pendingRestoreState;

    // Goes before the parts it reports to.
    std::unique_ptr<KeyboardStateManager> m_keyboardState;
    std::unique_ptr<Snapshot> m_lastSnapshot;
    QWidget* m_formattingSlot = nullptr;
    QWidget* m_keyboardSlot = nullptr;
    HorizontalEdgeDrawerScaffold* m_scaffold = nullptr;
    std::function<QWidget*()> m_propertiesPanelFactory;
    std::shared_ptr<HorizontalEdgeDrawerController> m_drawerController;
    QToolButton* m_previewButton = nullptr;
    std::unique_ptr<NoteEditorKeyboardToolbars> m_keyboardToolbars;
    quint64 m_exitHook = 0;
    bool m_mounted = true;
};
