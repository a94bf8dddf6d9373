#pragma once

#include "widgets/note/note_preview_screen.h"

#include <QWidget>

class ProviderContainer;
class QVBoxLayout;

// The preview panel of the desktop shell: the open note's preview, attached to the editor.
// It follows the editor's title and text and the opened note.
class DesktopMainPreviewArea final : public QWidget {
public:
    explicit DesktopMainPreviewArea(ProviderContainer& container, QWidget* parent = nullptr);

    const NotePreviewArgs& args() const { return m_args; }
    NotePreviewScreen* preview() const { return m_preview; }

private:
    void refresh();

    ProviderContainer& m_container;
    QVBoxLayout* m_layout;
    NotePreviewArgs m_args;
    NotePreviewScreen* m_preview = nullptr;
};
