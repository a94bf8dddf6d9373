#pragma once

#include "utils/keyboard_state_manager.h"
#include "widgets/editor/keyboard_toolbar/note_editor_primary_toolbar.h"
#include "widgets/editor/keyboard_toolbar/note_editor_secondary_toolbar.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class NoteEditorToolbarNotifier;

// The strip under the editor that holds the keyboard toolbars: the primary toolbar 48 high on
// top and under it the secondary panel or an empty box the soft keyboard covers. It follows
// the keyboard toolbar state; while that wants no toolbar the strip is hidden and does nothing.
class NoteEditorToolbarWidget final : public QWidget {
public:
    static constexpr double kMinSecondaryHeight = 100;

    // The window around the strip, in logical pixels.
    struct WindowInsets {
        double keyboardInset = 0;
        double bottomPadding = 0;
        double windowHeight = 0;
        double paddingAtToolbar = 0;
    };

    struct Inputs {
        NoteEditorToolbarNotifier* notifier = nullptr;
        NoteEditorPrimaryToolbar::Inputs primary;
        NoteEditorSecondaryToolbar::Inputs secondary;
        KeyboardStateEvent initialKeyboardEvent;
        // Without it the platform's input method is read.
        std::function<WindowInsets()> insets;
        // Told after each rebuild that changed the strip's height or visibility.
        std::function<void()> onLayoutChanged;
    };

    explicit NoteEditorToolbarWidget(Inputs inputs, QWidget* parent = nullptr);

    void rebuild();

    NoteEditorPrimaryToolbar* primaryToolbar() const { return m_primary; }
    NoteEditorSecondaryToolbar* secondaryToolbar() const { return m_secondary; }
    // The box standing in for the panel or the keyboard, and the one under a short keyboard.
    QWidget* areaBox() const { return m_areaBox; }
    QWidget* bottomSpacer() const { return m_bottomSpacer; }

private:
    WindowInsets readInsets() const;
    void dropSecondary();

    Inputs m_inputs;
    QPointer<NoteEditorToolbarNotifier> m_notifier;
    NoteEditorPrimaryToolbar* m_primary = nullptr;
    QPointer<NoteEditorSecondaryToolbar> m_secondary;
    QWidget* m_areaBox;
    QWidget* m_bottomSpacer;
};
