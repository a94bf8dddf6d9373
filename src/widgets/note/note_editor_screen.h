#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class EditorCommandManager;
class EditorUserCommands;
class NoteBodyEditor;
class NoteEditorContent;
class NoteEditorSearchIndicatorNotifier;
class ProviderContainer;
class QLabel;
class QPushButton;
class QStackedWidget;

// The editor screen: its desktop tools bar (the layout notice at its end) over the open note's
// body. The body follows the opened note id: it loads that note into the open-note session and
// shows a loading, error, empty or editor body. The editor body is the content view, which
// sends the typed text to the session (which saves it) and takes the session's text when
// another session starts, so a save never resets the caret or the undo history.
class NoteEditorScreen final : public QWidget {
public:
    enum class Body { loading, error, empty, editor };

    NoteEditorScreen(ProviderContainer& container,
                     NoteEditorSearchIndicatorNotifier* searchIndicator,
                     std::optional<QString> layoutNotice, bool hostedByNoteDetailRoute,
                     QWidget* parent = nullptr);
    ~NoteEditorScreen() override;

    NoteEditorSearchIndicatorNotifier* searchIndicator() const { return m_searchIndicator; }
    bool hostedByNoteDetailRoute() const { return m_hostedByNoteDetailRoute; }

    // Shown on one line, right-aligned and elided at its end; none hides it.
    void setLayoutNotice(std::optional<QString> notice);
    std::optional<QString> layoutNotice() const { return m_layoutNotice; }

    Body body() const { return m_bodyKind; }
    NoteBodyEditor* editor() const;
    // The editor's commands (formatting, templates, line operations, plain-text paste).
    EditorCommandManager& commands() const;
    // The editor body.
    NoteEditorContent* content() const { return m_content; }
    // The user commands run on this editor (the palette runs them by id here).
    EditorUserCommands& userCommands() const { return *m_userCommands; }
    // The text of the error body.
    QString errorText() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void updateNoticeText();
    void followOpenedNote();
    void loadOpenedNote(const QString& noteId);
    void syncFromSession();
    void showBody(Body body);

    ProviderContainer& m_container;
    NoteEditorSearchIndicatorNotifier* m_searchIndicator;
    bool m_hostedByNoteDetailRoute;
    std::optional<QString> m_layoutNotice;
    QWidget* m_toolsBar;
    QLabel* m_notice;
    QStackedWidget* m_bodies;
    QWidget* m_loadingBody;
    QWidget* m_errorBody;
    QLabel* m_errorLabel;
    QPushButton* m_retry;
    QWidget* m_emptyBody;
    NoteEditorContent* m_content;
    EditorUserCommands* m_userCommands;
    Body m_bodyKind = Body::empty;
};
