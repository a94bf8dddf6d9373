#pragma once

#include "models/editor_ui_restore_request.h"
#include "platform/state_container.h"
#include "widgets/editor/match_result.h"
#include "widgets/editor/note_editor_content_parts.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class EditorCommandManager;
class EditorStateNotifier;
class HorizontalEdgeDrawerController;
class HorizontalEdgeDrawerScaffold;
class OneShotTimer;
using KeyboardSettleTimer = OneShotTimer;
class KeyboardStateManager;
class NoteBodyEditor;
class NoteEditorContentController;
class EditorUserCommands;
class NoteEditorSearchIndicatorNotifier;
class NoteEditorToolbarWidget;
class PrimaryToolbarRightActionController;
class QToolButton;
class ToolbarScrollPosition;
struct EditorContentWidgetSnapshot;

// One open note's editor: the body editor, a slot above it for the desktop formatting toolbar
// and one below it for the keyboard toolbar, the floating preview button of narrow windows,
// and in narrow windows the note's properties in a drawer from the right edge. It owns the
// editor's content controller for its life and is an exit hook of the application while it
// exists: a quit saves what was typed.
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
        // Hears the controller's partTraced from before its first part is made.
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

    // A rebuild by the host with the session's current state and these inputs.
    void update(std::optional<QString> noteId, bool isNewNote,
                std::optional<EditorUiRestoreRequest> uiRestoreRequest = std::nullopt);

    NoteBodyEditor* editor() const;
    EditorCommandManager& commands() const;
    NoteEditorContentController& controller() const { return *m_ctrl; }
    // The soft keyboard's phases around this editor; idle on a desktop without one.
    KeyboardStateManager& keyboardState() const { return *m_keyboardState; }
    const EditorStateProvider& editorStateProvider() const { return *m_editorStateProvider; }
    bool hostedByRoute() const { return m_hostedByRoute; }
    const std::optional<QString>& noteId() const { return m_noteId; }
    bool isNewNote() const { return m_isNewNote; }

    // The host's operations.
    std::optional<int> findSelectedSearchMatchIndex(const QList<MatchResult>& matches) const;
    void toggleCommandPalette();
    void requestEditorFocus();
    QCoro::Task<void> prepareCommandPaletteBeforeOpen();
    void captureAndScheduleLeavePersist(EditorLeaveIntent intent);
    QCoro::Task<bool> scheduleRestoreUiState(QString noteId);

    // Slots filled by the toolbars: above the editor (desktop) and below it (keyboard).
    void setFormattingToolbar(QWidget* toolbar);
    void setKeyboardToolbar(QWidget* toolbar);
    // Makes the properties panel of the drawer in narrow windows (a placeholder until one is
    // set); a new one each time a window becomes narrow.
    void setPropertiesPanelFactory(std::function<QWidget*()> factory);

    bool previewButtonVisible() const;
    // The keyboard toolbars' strip; made the first time a soft keyboard or panel wants it.
    NoteEditorToolbarWidget* keyboardToolbarHost() const { return m_toolbarHost; }
    QToolButton* previewButton() const { return m_previewButton; }
    HorizontalEdgeDrawerScaffold* scaffold() const { return m_scaffold; }
signals:
    // The preview button of an editor without the palette part, which runs the command itself.
    void previewRequested();
    // The command palette of the hosting screen (an editor without the palette part).
    void commandPaletteToggleRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    EditorContentWidgetSnapshot snapshot() const;
    bool isNarrow() const;
    void rebuild();
    void applyReadOnly();
    void applyFontSize();
    void placePreviewButton();
    QCoro::Task<void> persistOnExitRequested();
    void ensureKeyboardToolbarHost();
    bool keyboardToolbarUp() const;

    ProviderContainer& m_container;
    bool m_hostedByRoute;
    std::optional<QString> m_noteId;
    bool m_isNewNote;
    std::optional<EditorUiRestoreRequest> m_uiRestoreRequest;
    std::unique_ptr<EditorStateProvider> m_ownEditorStateProvider;
    const EditorStateProvider* m_editorStateProvider;
    std::unique_ptr<NoteEditorContentController> m_ctrl;
    // Goes before the controller it reports to.
    std::unique_ptr<KeyboardStateManager> m_keyboardState;
    std::unique_ptr<EditorContentWidgetSnapshot> m_lastSnapshot;
    QWidget* m_formattingSlot;
    QWidget* m_keyboardSlot;
    HorizontalEdgeDrawerScaffold* m_scaffold;
    std::function<QWidget*()> m_propertiesPanelFactory;
    std::shared_ptr<HorizontalEdgeDrawerController> m_drawerController;
    QToolButton* m_previewButton;
    NoteEditorToolbarWidget* m_toolbarHost = nullptr;
    std::unique_ptr<ToolbarScrollPosition> m_toolbarScroll;
    std::unique_ptr<PrimaryToolbarRightActionController> m_rightAction;
    std::unique_ptr<EditorUserCommands> m_toolbarUserCommands;
    quint64 m_exitHook = 0;
    bool m_mounted = true;
};
