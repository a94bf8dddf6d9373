#pragma once

#include "platform/state_container.h"
#include "widgets/editor/note_editor_content_parts.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class EditorCommandManager;
class NoteEditorContent;

// The editor's side of the preview scroll sync: publishes the editor's top line to the preview
// at most once per event-loop turn (the scroll notifications of one frame make one publish), and
// not while the preview has just driven the editor, so the preview's own scroll is not echoed
// back. Acts only while an attached preview syncs.
class NoteEditorPreviewScrollSyncCoordinator final : public QObject,
                                                     public NoteEditorPreviewScrollSyncPart {
    Q_OBJECT

public:
    struct Inputs {
        ProviderContainer* ref = nullptr;
        std::function<bool()> isMounted;
        // The editor's view; its window's width enables the sync.
        std::function<QWidget*()> contextProvider;
        // False before the editor's first layout.
        std::function<bool()> hasScrollPosition;
        std::function<std::optional<int>()> readViewportTopUtf16Offset;
    };

    explicit NoteEditorPreviewScrollSyncCoordinator(Inputs inputs, QObject* parent = nullptr);
    // Wired to one open editor's view and command manager.
    static std::shared_ptr<NoteEditorPreviewScrollSyncCoordinator>
    forContent(NoteEditorContent& content);

    void schedulePublishEditorPreviewSync() override;
    // After the editor was scrolled on the preview's behalf, or a preview opened: publishes the
    // editor's top two turns later (once the jump is laid out), echo window or not.
    void flushEditorPreviewSyncAfterPreviewNavigation();
    // The editor's viewport with its edges, for the preview's edge snapping.
    void publishViewport(int topOffset, bool atTop, bool atBottom);
    // Carries out the preview's scroll requests on the editor's commands (null once the
    // editor is gone), and re-publishes when a preview opens.
    void listenToPreview(std::function<EditorCommandManager*()> commands);

    bool syncEnabled() const;
    void dispose() override;

signals:
    // To the editor, which may have gone: its pending viewport-top publish is dropped, or one is
    // made now.
    void viewportTopDebounceCancelRequested();
    void viewportTopPublishRequested();

private:
    bool mounted() const;
    void publishAtFrameEnd();

    Inputs m_inputs;
    bool m_publishScheduled = false;
    bool m_disposed = false;
    QList<ProviderSubscription> m_subscriptions;
};
