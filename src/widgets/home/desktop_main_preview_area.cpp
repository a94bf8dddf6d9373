#include "widgets/home/desktop_main_preview_area.h"

#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"

#include <QVBoxLayout>

DesktopMainPreviewArea::DesktopMainPreviewArea(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("DesktopMainPreviewArea"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    auto changed = [this](const auto&, const auto&) { refresh(); };
    m_container.listen(noteEditorProvider, this, changed);
    m_container.listen(openedNoteIdProvider, this, changed);
    refresh();
}

void DesktopMainPreviewArea::refresh() {
    const NoteEditorState& editor = m_container.read(noteEditorProvider).state();
    NotePreviewArgs args;
    args.title = editor.title;
    args.content = editor.content;
    args.renderMode = PreviewRenderMode::webview;
    args.noteId = m_container.read(openedNoteIdProvider).state();
    args.attachedToEditor = true;
    args.floatingInEditor = false;
    // Rebuilt only when what it shows changed.
    if (m_preview && args == m_args)
        return;
    m_args = args;
    if (m_preview) {
        m_preview->hide();
        m_preview->deleteLater();
    }
    m_preview = new NotePreviewScreen(m_args, this);
    m_layout->addWidget(m_preview);
}
