#pragma once

#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_host.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class EditorUserCommands;
class NoteEditorContent;
class NoteEditorCursorTouchpadAdapter;
class NoteEditorToolbarNotifier;
class PrimaryToolbarRightActionController;
class ToolbarScrollPosition;

// The soft keyboard's toolbars of one editor with what only they use: the primary bar's page
// and right action, and the user's commands run from the secondary bar. The editor's view makes
// them the first time a soft keyboard or a panel wants them, places the toolbar widget in its
// keyboard slot and owns them; the widget goes with them.
class NoteEditorKeyboardToolbars final : public QObject {
    Q_OBJECT

public:
    // `touchpad` may be null (the secondary bar then has no touchpad caret).
    NoteEditorKeyboardToolbars(NoteEditorContent& content, NoteEditorToolbarNotifier& notifier,
                               NoteEditorCursorTouchpadAdapter* touchpad);
    ~NoteEditorKeyboardToolbars() override;

    NoteEditorToolbarWidget* widget() const { return m_widget; }
    // Another note's session starts in the editor.
    void onNoteSessionStart(const QString& text);
    void onEditorFocused();

signals:
    // The toolbars changed their height or visibility: the view lays itself out again.
    void layoutChanged();

private:
    void dispatch(const QString& commandId);

    NoteEditorContent& m_content;
    std::unique_ptr<ToolbarScrollPosition> m_scroll;
    std::unique_ptr<PrimaryToolbarRightActionController> m_rightAction;
    std::unique_ptr<EditorUserCommands> m_userCommands;
    // Points into the members above; the slot it sits in may delete it first.
    QPointer<NoteEditorToolbarWidget> m_widget;
};
