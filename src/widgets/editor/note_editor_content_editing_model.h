#pragma once

#include "platform/state_container.h"
#include "widgets/editor/engine/markdown_editor.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class EditorStateNotifier;
class NoteBodyEditor;
class NoteEditorToolbarPart;
class QScrollBar;
class QTimer;
class TemplateInteractionKeyHandler;
class TemplateSessionManager;

// The editing model of one open note editor. It owns the body editor (the editing controller,
// its linear-offset view, scrolling and focus in one widget) and turns what happens there into
// application state: text changes to the open note's session, the template session and the
// toolbar; focus changes (a loss reported after 100 ms); the top-line anchor kept while
// scrolling; the viewport top published 42 ms after scrolling pauses; a save hook when a
// scroll gesture ends; the first moment the layout is known; headings and the nodes around the
// caret to the editor state holder.
//
// Scroll offsets are in the editor's scroll bar units (layout lines); the anchor's pixel offset
// is in pixels.
class NoteEditorContentEditingModel final : public QObject {
    Q_OBJECT

public:
    static constexpr int kFocusLossDelayMs = 100;
    static constexpr int kViewportTopDebounceMs = 42;
    // No scroll notification for this long ends a scroll gesture (a wheel or a keyboard
    // scroll has no end of its own); releasing the scroll bar's handle ends one at once.
    static constexpr int kScrollIdleMs = 150;

    using EditorStateProvider = NotifierProvider<EditorStateNotifier>;

    struct Inputs {
        ProviderContainer* ref = nullptr;
        std::function<bool()> isMounted;
        // The editor state holder of this editor, or null: nothing is published then.
        std::function<const EditorStateProvider*()> resolveEditorStateProvider;
        QString initialContent;
        std::function<void(const QString&)> onTextChanged;
        std::function<void()> onEmptyStateChanged;
        TemplateSessionManager* templateManager = nullptr;
        TemplateInteractionKeyHandler* templateKeyHandler = nullptr;
        // The note's document, which outlives the model; without one the editor makes its own
        // from `services`.
        NoteDocument* document = nullptr;
        MarkdownEditor::Services services;
    };

    explicit NoteEditorContentEditingModel(Inputs inputs, QObject* parent = nullptr);
    ~NoteEditorContentEditingModel() override;

    // The editing controller, its linear-offset view and its focus: the body editor widget.
    NoteBodyEditor* contentController() const { return m_editor; }
    QScrollBar* scrollController() const;

    // Connects the toolbar state (may be null) and starts listening.
    void attach(NoteEditorToolbarPart* toolbar);
    // Replaces the text from outside without reporting it as an edit: one undo step with the
    // caret at the start, or, for `newSession`, a fresh start without undo history.
    void reloadContent(const QString& text, bool newSession = false);
    void resetUndoHistoryBaseline();
    void requestEditorFocus();
    void scheduleNewNoteFocusRequest();
    void registerScrollReadinessListener(std::function<void()> listener);
    // Counts the user's own edits; a reload of the text is not one.
    quint64 userEditCount() const { return m_userEditCount; }
    static bool isScrollLayoutReady(const NoteBodyEditor* editor);
    void captureScrollOffsetForPersistence();
    void overrideTopLineAnchor(int line, double pixelOffset);
    void overrideLastScrollOffset(double offset) { m_lastScrollOffset = offset; }
    std::optional<int> readViewportTopUtf16Offset() const;
    void publishViewportTopOffsetNow() { publishViewportTopOffset(); }
    void cancelViewportTopOffsetDebounce();
    void dispose();

    double lastScrollOffset() const { return m_lastScrollOffset; }
    int topLineIndex() const { return m_topLineIndex; }
    double topLinePixelOffset() const { return m_topLinePixelOffset; }
    bool isContentEmpty() const { return m_isContentEmpty; }

signals:
    // Each scroll step: the preview follows, a pending scroll restore is applied again.
    void scrolled();
    // A scroll gesture ended.
    void scrollIdle();
    // The viewport top once scrolling pauses: its offset and whether the editor is at its top
    // or bottom edge.
    void viewportTopPublished(int offset, bool atTop, bool atBottom);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EditorStateNotifier* editorState() const;
    bool mounted() const;
    void onContentValueChanged();
    void onSaveableTextChanged(const QString& text);
    void onContentFocusChanged(bool focused);
    void updateScrollOffset();
    void captureTopLineAnchorFromRender();
    void publishViewportTopOffset();
    void publishViewportTopOffsetNowImpl();
    void scrollGestureEnded();
    void scheduleScrollReadinessNotification();
    void notifyScrollReadinessWhenLayoutReady();

    Inputs m_inputs;
    QPointer<NoteBodyEditor> m_editor;
    NoteEditorToolbarPart* m_toolbar = nullptr;
    bool m_attached = false;
    bool m_isContentEmpty = true;
    double m_lastScrollOffset = 0;
    int m_topLineIndex = 0;
    double m_topLinePixelOffset = 0;
    QTimer* m_focusLossTimer;
    QTimer* m_viewportTopOffsetDebounce;
    QTimer* m_scrollIdle;
    bool m_viewportTopPublishScheduled = false;
    quint64 m_scrollSteps = 0;
    std::function<void()> m_scrollReadinessListener;
    quint64 m_userEditCount = 0;
    bool m_waitingForLayout = false;
    bool m_disposed = false;
    QList<QMetaObject::Connection> m_textConnections;
};
