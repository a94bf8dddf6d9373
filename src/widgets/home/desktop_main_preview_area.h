#pragma once

#include "widgets/preview/note_preview_screen.h"

#include <QWidget>

class ProviderContainer;

// The preview panel of the desktop shell: the open note's preview, attached to the editor.
// It follows the editor's title and text and the opened note in one preview page that lives as
// long as the panel (a page per keystroke would reload the web view on every key).
class DesktopMainPreviewArea final : public QWidget {
public:
    explicit DesktopMainPreviewArea(ProviderContainer& container, QWidget* parent = nullptr);

    const NotePreviewArgs& args() const { return m_preview->args(); }
    NotePreviewScreen* preview() const { return m_preview; }

private:
    NotePreviewArgs currentArgs() const;
    void refresh();

    ProviderContainer& m_container;
    NotePreviewScreen* m_preview = nullptr;
};
