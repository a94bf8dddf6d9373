#pragma once

#include "models/editor_ui_restore_request.h"
#include "platform/service_provider.h"
#include "platform/state_container.h"
#include "widgets/common/feature_links.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class DesktopOverlayFocusRestore;
class EditorCommandManager;
class EditorUserCommands;
class EditorStateNotifier;
class KeyboardStateManager;
class LeftSideSheet;
class NoteBodyEditor;
class NoteEditorContent;
class NoteEditorPaletteAttachment;
class NoteEditorSaveButton;
class ProgressRing;
class NoteEditorSearchIndicatorNotifier;
class NoteEditorSearchIndicatorTitle;
class ProviderContainer;
class QLabel;
class QPushButton;
class QHBoxLayout;
class QStackedWidget;
class QToolButton;
class SplitArea;
class SplitView;
class SplitViewController;
struct DesktopLayoutResolution;

// Whether a failed load of a note is toasted now: not the same note again within 3 s, across
// every editor screen of the window.
class NoteLoadFailureToasts {
public:
    static constexpr qint64 kIntervalMs = 3000;
    // Takes the time for tests.
    bool shouldShow(const QString& noteId, qint64 nowMs);

private:
    std::optional<QString> m_lastNoteId;
    qint64 m_lastShownMs = 0;
};

inline const ServiceProvider<NoteLoadFailureToasts> noteLoadFailureToastsProvider;

// The editor screen. In a wide window (at least 600) its desktop tools bar (title, properties,
// preview and palette buttons, the layout notice at its end) sits over a split of the editor
// (at least 450) and the properties panel (200 to 420, shown while the layout has it open and
// it fits); panels toggled on without room open as sheets from the right edge instead. In a
// narrow window the body stands alone.
//
// The home screen's screen follows the opened note id: it loads that note into the open-note
// session and shows a loading, error, empty or editor body; a failed load sets the id back. The
// note page's screen (hostedByRoute) shows what its page loaded. The editor's text goes to the
// session, which saves it; the session's text is put into the editor only when a new session
// starts (another note loaded, a blank note started), so a save never resets the caret or the
// undo history.
class NoteEditorScreen final : public QWidget {
    Q_OBJECT
public:
    enum class Body { loading, error, empty, editor };
    enum class SheetKind { preview, properties };

    static constexpr double kWideMinWidth = 600;
    static constexpr double kMainMinWidth = 450;
    static inline const QString kMainAreaId = QStringLiteral("panel_editor_main");
    static inline const QString kPropertiesAreaId = QStringLiteral("panel_editor_properties");

    struct Options {
        NoteEditorSearchIndicatorNotifier* searchIndicator = nullptr;
        std::optional<QString> layoutNotice;
        bool hostedByRoute = false;
        // The note page's note; none for a new note.
        std::optional<QString> routeNoteId;
        // The host's own editor state holder; the screen makes one when none is given.
        const NotifierProvider<EditorStateNotifier>* editorStateProvider = nullptr;
        std::optional<EditorUiRestoreRequest> uiRestoreRequest;
    };

    NoteEditorScreen(ProviderContainer& container,
                     NoteEditorSearchIndicatorNotifier* searchIndicator,
                     std::optional<QString> layoutNotice, bool hostedByNoteDetailRoute,
                     QWidget* parent = nullptr);
    NoteEditorScreen(ProviderContainer& container, Options options, QWidget* parent = nullptr);
    ~NoteEditorScreen() override;

    NoteEditorSearchIndicatorNotifier* searchIndicator() const { return m_searchIndicator; }
    bool hostedByNoteDetailRoute() const { return m_hostedByNoteDetailRoute; }

    // Shown on one line, right-aligned and elided at its end; none hides it.
    void setLayoutNotice(std::optional<QString> notice);
    std::optional<QString> layoutNotice() const { return m_layoutNotice; }

    Body body() const { return m_bodyKind; }
    NoteBodyEditor* editor() const;
    // The editor's commands (formatting, templates, line operations, plain-text paste).
    EditorCommandManager& commands() const;
    // The editor body.
    NoteEditorContent* content() const { return m_content; }
    // The editor's part in the command palette (delegate, palette host, formatting toolbar),
    // made and disposed by the editor content's controller.
    NoteEditorPaletteAttachment& palette() const { return *m_palette; }
    // The text of the error body.
    QString errorText() const;

    // The window is at least 600 wide (the tools bar, the split and the sheets belong to it).
    bool isWide() const;
    QWidget* toolsBar() const { return m_toolsBar; }
    QString toolsBarTitle() const;
    // Shown in place of the title while the find session has a keyword.
    NoteEditorSearchIndicatorTitle* searchIndicatorTitle() const { return m_searchTitle; }
    QToolButton* propertiesButton() const { return m_propertiesButton; }
    QToolButton* previewButton() const { return m_previewButton; }
    QToolButton* paletteButton() const { return m_paletteButton; }
    NoteEditorSaveButton* saveButton() const { return m_saveButton; }
    SplitViewController* splitController() const { return m_splitController; }
    SplitView* splitView() const { return m_split; }
    const NotifierProvider<EditorStateNotifier>& editorStateProvider() const {
        return *m_editorStateProvider;
    }

    // The note the editor was last composed for (none for a new note).
    std::optional<QString> effectiveNoteId() const;
    bool isNewNote() const;
    // The host's restore request, else the one the screen made for a layout handoff.
    std::optional<EditorUiRestoreRequest> effectiveUiRestoreRequest() const;
    void setUiRestoreRequest(std::optional<EditorUiRestoreRequest> request);

    // The adaptive sheet shown now, if any, and whether its closing has been asked for.
    std::optional<SheetKind> activeSheet() const { return m_activeSheetKind; }
    LeftSideSheet* activeSheetWidget() const;

    // The soft keyboard's phase around this editor (stays hidden on a desktop without one).
    KeyboardStateManager& keyboardState() const;

    // Puts the keyboard focus into the note's text (a note still loading gets it once it shows).
    void requestEditorFocus();

    // How the recent-notes switcher opened over `context` hands a picked note to the editor
    // showing one in its window (the screen `context` is in first, else a visible one), and
    // gives that editor the focus back. No pick action when no editor shows a note.
    static EditorPickActions recentNotePickActions(QWidget* context);
    // Asks the editor screen shown in `context`'s window for the focus (see requestEditorFocus).
    static void requestEditorFocusIn(QWidget* context);

    // Opens the palette, or closes it when it is open; ignored while it is opening.
    void toggleCommandPalette();
    bool isCommandPaletteOpen() const;
    bool isCommandPaletteOpening() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFrame();
    void restyle();
    void updateNoticeText();
    void updateToolsBar();
    void syncLayout();
    void syncDesktopEditorAreas(const DesktopLayoutResolution& resolution);
    void persistDesktopEditorWidths();
    void onOpenedNoteIdChanged(const std::optional<QString>& previous,
                               const std::optional<QString>& next);
    QCoro::Task<void> openOpenedNote(std::optional<QString> previous, QString noteId);
    void restoreEditorUiStateIfNeeded();
    void syncFromSession();
    void showBody(Body body);
    void updateFormattingToolbar();

    void handlePanelToggle(SheetKind kind);
    QCoro::Task<void> showAdaptiveSheet(SheetKind kind);
    QWidget* buildSheetContent(SheetKind kind);
    void requestDismissActiveSheet();
    void onWindowWidthChanged(double width);

    ProviderContainer& m_container;
    NoteEditorSearchIndicatorNotifier* m_searchIndicator;
    bool m_hostedByNoteDetailRoute;
    std::optional<QString> m_routeNoteId;
    std::unique_ptr<NotifierProvider<EditorStateNotifier>> m_fallbackEditorStateProvider;
    const NotifierProvider<EditorStateNotifier>* m_editorStateProvider;
    std::optional<EditorUiRestoreRequest> m_uiRestoreRequest;
    std::optional<EditorUiRestoreRequest> m_localUiRestoreRequest;
    int m_localRestoreGeneration = 0;
    std::optional<QString> m_effectiveNoteId;
    std::optional<QString> m_layoutNotice;
    QWidget* m_toolsBar;
    QLabel* m_title;
    NoteEditorSearchIndicatorTitle* m_searchTitle = nullptr;
    QToolButton* m_propertiesButton;
    QToolButton* m_previewButton;
    QToolButton* m_paletteButton;
    NoteEditorSaveButton* m_saveButton = nullptr;
    QLabel* m_notice;
    QWidget* m_noticeGap;
    SplitViewController* m_splitController;
    SplitView* m_split;
    QWidget* m_mainArea;
    QWidget* m_propertiesPanel;
    bool m_lastBuiltWide = false;
    QPointer<QWidget> m_observedWindow;

    // Adaptive sheets.
    std::optional<SheetKind> m_activeSheetKind;
    std::function<void()> m_dismissActiveSheet;
    bool m_sheetDismissRequested = false;
    std::optional<double> m_lastSheetMetricsWidth;
    QPointer<LeftSideSheet> m_sheet;
    // Counts the sheets shown, so a replaced sheet's end leaves its successor's state alone.
    quint64 m_sheetSerial = 0;

    QStackedWidget* m_bodies;
    QWidget* m_loadingBody;
    ProgressRing* m_loadingRing;
    QWidget* m_errorBody;
    QLabel* m_errorIcon;
    QLabel* m_errorTitle;
    QLabel* m_errorLabel;
    QWidget* m_emptyBody;
    QLabel* m_emptyIcon;
    QLabel* m_emptyTitle;
    NoteEditorContent* m_content;
    QHBoxLayout* m_titleLayout = nullptr;
    // Owned by the content controller, which outlives every use here.
    NoteEditorPaletteAttachment* m_palette = nullptr;
    Body m_bodyKind = Body::empty;
};
