#include "widgets/editor/note_editor_default_parts.h"

#include "providers/recent_opened_notes_notifier.h"
#include "services/assets/asset_upload_service.h"
#include "services/external_keyboard_service.h"
#include "widgets/editor/assets/note_editor_asset_insert_service.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_notifier.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_content.h"
#include "widgets/editor/note_editor_cursor_touchpad_adapter.h"
#include "widgets/editor/note_editor_preview_scroll_sync.h"
#include "widgets/editor/note_editor_ui_persistence.h"

#include <QPointer>

namespace {

// The touchpad caret over this editor's text, kept for the editor's life; the keyboard
// toolbar's touchpad drives it.
class CursorTouchpadPart final : public NoteEditorContentPart {
public:
    explicit CursorTouchpadPart(NoteBodyEditor& editor)
        : m_floatingCursor(&editor), m_adapter(editor, m_floatingCursor) {}
    void dispose() override { m_floatingCursor.cancelFloatingCursor(); }
    NoteEditorCursorTouchpadAdapter& adapter() { return m_adapter; }

private:
    PlainTextFloatingCursor m_floatingCursor;
    NoteEditorCursorTouchpadAdapter m_adapter;
};

} // namespace

void fillDefaultEditorParts(NoteEditorContentPartFactories& parts) {
    if (!parts.cursorTouchpadAdapter)
        parts.cursorTouchpadAdapter = [](NoteEditorContent& content) {
            return std::make_shared<CursorTouchpadPart>(*content.editor());
        };
    if (!parts.toolbarNotifier)
        parts.toolbarNotifier = [](NoteEditorContent& content) {
            NoteEditorToolbarNotifier::Platform platform;
            platform.externalKeyboard = &content.container().read(externalKeyboardServiceProvider);
            auto notifier = std::make_shared<NoteEditorToolbarNotifier>(std::move(platform));
            // The notifier may outlive the view: the connection goes with either.
            QObject::connect(notifier.get(), &NoteEditorToolbarNotifier::editorFocusRequested,
                             &content, &NoteEditorContent::requestEditorFocus);
            return notifier;
        };
    if (!parts.assetInsertService)
        parts.assetInsertService = [](NoteEditorContent& content) {
            NoteEditorAssetInsertService::Inputs inputs;
            // A store may finish after the editor has gone.
            QPointer<NoteEditorContent> weak(&content);
            inputs.contextProvider = [weak] { return static_cast<QWidget*>(weak.data()); };
            inputs.canInsert = [weak] { return weak && weak->canInsertAssets(); };
            inputs.isMounted = [weak] { return weak && weak->isMounted(); };
            inputs.insertMarkdown = [weak](const QString& markdown) {
                if (!weak || !weak->isMounted() || !weak->commandManager())
                    return;
                weak->commandManager()->applyTemplate(markdown);
                if (NoteEditorToolbarPart* toolbar = weak->toolbarNotifier())
                    toolbar->showKeyboard();
            };
            QPointer<ProviderContainer> container(&content.container());
            inputs.store = [container]() -> AssetUploadService* {
                return container && !container->isTearingDown()
                           ? &container->read(assetUploadServiceProvider)
                           : nullptr;
            };
            return std::make_shared<NoteEditorAssetInsertService>(std::move(inputs));
        };
    if (!parts.persistence)
        parts.persistence = [](NoteEditorContent& content) {
            // The same store as the recent notes holder reads.
            return std::make_shared<NoteEditorUiPersistenceCoordinator>(
                content, content.container().read(recentOpenedNotesProvider).repository());
        };
    if (!parts.previewScrollSync)
        parts.previewScrollSync = [](NoteEditorContent& content) {
            return NoteEditorPreviewScrollSyncCoordinator::forContent(content);
        };
    if (!parts.uiRestoreScheduler)
        parts.uiRestoreScheduler = [](NoteEditorContent& content) {
            return std::make_shared<NoteEditorUiRestoreScheduler>(content);
        };
}

NoteEditorCursorTouchpadAdapter* touchpadAdapterOf(NoteEditorContentPart* part) {
    auto* touchpad = dynamic_cast<CursorTouchpadPart*>(part);
    return touchpad ? &touchpad->adapter() : nullptr;
}
