#pragma once

#include "platform/state_container.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariant>

#include <functional>

class NotePreviewPage;
struct EditorViewportSyncPayload;

// The preview's side of the editor-preview scroll sync: applies the editor's published top
// offset and edges to the page, turns the page's scroll reports into requests to the editor,
// and brings a freshly rendered preview to where the editor is (the pending initial sync).
class NotePreviewScrollSync final : public QObject {
public:
    struct Inputs {
        ProviderContainer* ref = nullptr;
        NotePreviewPage* page = nullptr;
        // The screen's sync test (attached, mounted, enabled).
        std::function<bool()> enabled;
        // The open note's text in the editor.
        std::function<QString()> editorText;
        // Whether the live update's timer is running (its render ends with the pending sync).
        std::function<bool()> liveUpdatePending;
        // Whether the page has finished loading; before that it has no script interface, and
        // its load completion brings the pending sync.
        std::function<bool()> pageLoaded;
    };

    explicit NotePreviewScrollSync(Inputs inputs, QObject* parent = nullptr);

    // Listens to the editor's holders.
    void listenToEditor();
    void dispose();

    // The page's "previewScrollKnot" and "previewScrollAnchor" calls.
    void handleScrollKnot(const QVariantList& args);
    void handleScrollAnchor(const QVariantList& args);

    void applyEditorScrollU16TopToPreview(int offset);
    void pushEditorViewportAnchorToPreview(const EditorViewportSyncPayload& payload);

    void markPending() { m_pending = true; }
    bool pending() const { return m_pending; }
    QCoro::Task<void> runPendingEditorScrollSyncToPreview();
    // After a render is in the page: the pending sync, or, when the editor moved while the
    // render was still to come (a paste, another note opened), the page goes where it is now.
    QCoro::Task<void> afterRender();

    // The go-to-top button; `attached` tells whether the editor follows.
    void goToTop(bool attached);

private:
    bool active() const;
    // Whether an edit waits for its render: a position applied now is applied to older text.
    void noteIfAheadOfRender();
    QCoro::Task<bool> waitLayoutFrames();
    QCoro::Task<void> applyInitialEditorScrollSyncToPreview();

    Inputs m_inputs;
    bool m_pending = false;
    // The editor's position reached the page before the text it belongs to.
    bool m_placeAfterRender = false;
    bool m_disposed = false;
    QList<ProviderSubscription> m_subscriptions;
};
