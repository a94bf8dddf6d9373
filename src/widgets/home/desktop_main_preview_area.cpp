#include "widgets/home/desktop_main_preview_area.h"

#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"

#include <QVBoxLayout>

#include <utility>

DesktopMainPreviewArea::DesktopMainPreviewArea(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("DesktopMainPreviewArea"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_preview = new NotePreviewScreen(m_container, currentArgs(), this);
    layout->addWidget(m_preview);

    // Only what the preview shows: saves, loads and tags of the editor are not its business.
    m_container.select(
        noteEditorProvider, this,
        [](const NoteEditorState& editor) { return std::pair(editor.title, editor.content); },
        [this](const auto&, const auto&) { refresh(); });
    m_container.listen(openedNoteIdProvider, this, [this](const auto&, const auto&) { refresh(); });
}

NotePreviewArgs DesktopMainPreviewArea::currentArgs() const {
    const NoteEditorState& editor = m_container.read(noteEditorProvider).state();
    NotePreviewArgs args;
    args.title = editor.title;
    args.content = editor.content;
    args.renderMode = PreviewRenderMode::webview;
    args.noteId = m_container.read(openedNoteIdProvider).state();
    args.attachedToEditor = true;
    args.floatingInEditor = false;
    return args;
}

void DesktopMainPreviewArea::refresh() {
    m_preview->setArgs(currentArgs());
}
