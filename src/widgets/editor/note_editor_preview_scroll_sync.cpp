/*
 * Carries scroll positions between a note editor and its preview, both ways. Outward, scroll
 * notices are gathered into one publish of the top offset, and the editor's viewport reports are
 * passed on with their edges. Inward, the preview's events become scroll commands. Every path
 * tests mounted and syncEnabled when the work runs, not when it was queued. forContent wires a
 * coordinator to an open editor; dispose drops the subscriptions and leaves queued timers without
 * effect.
 */
#include "widgets/editor/note_editor_preview_scroll_sync.h"

#include "providers/preview_scroll_sync_providers.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_content.h"

#include <QTimer>

NoteEditorPreviewScrollSyncCoordinator::NoteEditorPreviewScrollSyncCoordinator(Inputs inputs,
                                                                               QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)) {}

std::shared_ptr<NoteEditorPreviewScrollSyncCoordinator>
NoteEditorPreviewScrollSyncCoordinator::forContent(NoteEditorContent& content) {
    QPointer<NoteBodyEditor> editor = content.editor();
    Inputs inputs;
    inputs.ref = &content.container();
    // The lambdas below hold QPointers because the coordinator is shared and can outlive the view;
    // they then answer false, null or nothing.
    QPointer<NoteEditorContent> weakContent(&content);
    inputs.isMounted = [weakContent] { return weakContent && weakContent->isMounted(); };
    inputs.contextProvider = [weakContent] { return static_cast<QWidget*>(weakContent.data()); };
    inputs.hasScrollPosition = [editor] {
        return editor && editor->isLayoutReady();
    };
    inputs.readViewportTopUtf16Offset = [editor]() -> std::optional<int> {
        return editor ? editor->viewportTopOffset() : std::nullopt;
    };
    // Made without a parent: the shared_ptr is the owner, and a QObject parent would delete it a
    // second time.
    auto coordinator = std::make_shared<NoteEditorPreviewScrollSyncCoordinator>(std::move(inputs));
    QObject::connect(coordinator.get(),
                     &NoteEditorPreviewScrollSyncCoordinator::viewportTopDebounceCancelRequested,
                     editor, &NoteBodyEditor::cancelViewportTopDebounce);
    QObject::connect(coordinator.get(),
                     &NoteEditorPreviewScrollSyncCoordinator::viewportTopPublishRequested, editor,
                     &NoteBodyEditor::publishViewportTop);
    QObject::connect(editor, &NoteBodyEditor::viewportTopPublished,
                     coordinator.get(), &NoteEditorPreviewScrollSyncCoordinator::publishViewport);
    // The command manager is looked up for each event rather than kept, so no pointer to it can go
    // stale here.
    coordinator->listenToPreview([weakContent]() -> EditorCommandManager* {
        return weakContent ? weakContent->commandManager() : nullptr;
    });
    return coordinator;
}

// An unset isMounted counts as mounted. After dispose the answer stays false.
bool NoteEditorPreviewScrollSyncCoordinator::mounted() const {
    return !m_disposed && (!m_inputs.isMounted || m_inputs.isMounted());
}

// Worked out anew at each call, so a change of window width counts at once. True implies a
// container, which is why callers dereference m_inputs.ref after this test without one of their
// own.
bool NoteEditorPreviewScrollSyncCoordinator::syncEnabled() const {
    QWidget* context = m_inputs.contextProvider ? m_inputs.contextProvider() : nullptr;
    if (!context || !m_inputs.ref)
        return false;
    return PreviewScrollSync::isEditorAttachedPreviewScrollSyncEnabled(*m_inputs.ref,
                                                                       context->window()->width());
}

void NoteEditorPreviewScrollSyncCoordinator::schedulePublishEditorPreviewSync() {
    if (m_publishScheduled || m_disposed)
        return;
    m_publishScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the publish, so a scroll that arrives during it can queue the next one.
        // Five notices in one turn give one timer: the first sets the flag and the other four
        // return early.
        m_publishScheduled = false;
        publishAtFrameEnd();
    });
}

void NoteEditorPreviewScrollSyncCoordinator::publishAtFrameEnd() {
    if (!mounted() || !syncEnabled())
        return;
    // The editor's scroll is the preview's doing: do not send it back.
    if (PreviewScrollSync::previewDroveEditorWithin(*m_inputs.ref,
                                                    PreviewSyncEchoWindows::kEditorPublishMs))
        return;
    if (!m_inputs.hasScrollPosition || !m_inputs.hasScrollPosition())
        return;
    // Called without a test for being set: Inputs that supply hasScrollPosition must supply this
    // function too, or the call throws.
    if (const std::optional<int> top = m_inputs.readViewportTopUtf16Offset())
        m_inputs.ref->read(editorPreviewSyncU16TopProvider).setUtf16Top(*top);
}

void NoteEditorPreviewScrollSyncCoordinator::flushEditorPreviewSyncAfterPreviewNavigation() {
    if (m_disposed)
        return;
    // Sent at once, not after the two turns, so that a position from before the jump is not
    // published in between.
    emit viewportTopDebounceCancelRequested();
    QTimer::singleShot(0, this, [this] {
        // The conditions are tested only in the second turn, since the view or the preview may
        // close in the meantime. Both timers have `this` as context and go with it.
        QTimer::singleShot(0, this, [this] {
            if (!mounted() || !m_inputs.hasScrollPosition || !m_inputs.hasScrollPosition() ||
                !syncEnabled())
                return;
            // Two reports leave here. The signal makes the editor publish its viewport, which
            // forContent routes back to publishViewport with the edges. The offset is written
            // straight to its provider, because publishAtFrameEnd would hold it back inside the
            // echo window.
            emit viewportTopPublishRequested();
            if (const std::optional<int> top = m_inputs.readViewportTopUtf16Offset())
                m_inputs.ref->read(editorPreviewSyncU16TopProvider).setUtf16Top(*top);
        });
    });
}

void NoteEditorPreviewScrollSyncCoordinator::publishViewport(int topOffset, bool atTop,
                                                             bool atBottom) {
    if (!mounted() || !syncEnabled())
        return;
    m_inputs.ref->read(editorViewportSyncPayloadProvider)
        .applyViewportOffset(topOffset, atTop, atBottom);
}

void NoteEditorPreviewScrollSyncCoordinator::listenToPreview(
    std::function<EditorCommandManager*()> commands) {
    if (!m_inputs.ref)
        return;
    ProviderContainer& ref = *m_inputs.ref;
    // The tick's values are ignored: the change itself is the message.
    m_subscriptions << ref.listen(previewPanelOpenedTickProvider, this, [this](int, int) {
        if (mounted() && syncEnabled())
            flushEditorPreviewSyncAfterPreviewNavigation();
    });
    m_subscriptions << ref.listen(
        previewToEditorScrollNotifierProvider, this,
        [this, commands](const auto&,
                         const std::shared_ptr<const PreviewToEditorScrollEvent>& next) {
            EditorCommandManager* editor = commands ? commands() : nullptr;
            if (!next || !editor || !mounted() || !syncEnabled())
                return;
            // An edge outranks an offset: an event with both the top edge and a utf16 value
            // scrolls to the very top. Edge jumps are reported back because the resulting offset
            // is known only after the editor has moved.
            if (next->edge == PreviewSyncEdge::top) {
                editor->scrollViewportToTop();
                flushEditorPreviewSyncAfterPreviewNavigation();
            } else if (next->edge == PreviewSyncEdge::bottom) {
                editor->scrollViewportToBottom();
                flushEditorPreviewSyncAfterPreviewNavigation();
            } else if (next->utf16) {
                // The preview's own position: nothing goes back.
                editor->scrollViewportToLinearOffsetTop(*next->utf16);
            }
        });
}

void NoteEditorPreviewScrollSyncCoordinator::dispose() {
    // Set before the subscriptions go, so a callback that still gets through finds mounted()
    // false. A second call finds an empty list and changes nothing.
    m_disposed = true;
    for (ProviderSubscription& s : m_subscriptions)
        s.reset();
    m_subscriptions.clear();
}
