#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class EditorCommandManager;
class NoteBodyEditor;
class NoteEditorPaletteAttachment;
class NoteEditorSearchIndicatorNotifier;
class ProviderContainer;
class QLabel;
class QPushButton;
class QStackedWidget;
class TemplateSessionManager;

// The editor screen: its desktop tools bar (the layout notice at its end) over the open note's
// body. The body follows the opened note id: it loads that note into the open-note session and
// shows a loading, error, empty or editor body. The editor's text goes to the session, which
// saves it; the session's text is put into the editor only when a new session starts (another
// note loaded, a blank note started), so a save never resets the caret or the undo history.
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
    NoteBodyEditor* editor() const { return m_editor; }
    // The editor's commands (formatting, templates, line operations, plain-text paste).
    EditorCommandManager& commands() const { return *m_commands; }
    // The editor's part in the command palette (delegate, palette host, formatting toolbar).
    NoteEditorPaletteAttachment& palette() const { return *m_palette; }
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
    void updateFormattingToolbar();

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
    NoteBodyEditor* m_editor;
    TemplateSessionManager* m_templates;
    std::unique_ptr<EditorCommandManager> m_commands;
    std::unique_ptr<NoteEditorPaletteAttachment> m_palette;
    Body m_bodyKind = Body::empty;
    // The session whose text the editor holds.
    std::optional<quint64> m_shownEpoch;
    // The stored note the editor holds, and where the caret was in the notes left this run.
    std::optional<QString> m_shownNoteId;
    QHash<QString, int> m_caretByNote;
    // The note whose load failed; cleared by the next load.
    std::optional<QString> m_failedNoteId;
    // Set while the screen puts the session's text into the editor.
    bool m_applying = false;
    quint64 m_exitHook = 0;
};
