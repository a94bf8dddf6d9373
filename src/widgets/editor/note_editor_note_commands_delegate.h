#pragma once

#include "widgets/editor/note_editor_content_parts.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ProviderContainer;

// The commands of one editor view that act on the whole note: delete (to the trash, or for good
// when the note is already there) after a confirmation, restore, and the PDF export name.
// Delete and restore run one at a time: a second request while one runs is refused.
class NoteEditorNoteCommandsDelegate final : public QObject, public NoteEditorContentPart {
    Q_OBJECT
public:
    // Answers in place of the user (tests); true only when the deletion is confirmed.
    // `permanent` picks the message.
    using Confirm = std::function<bool(QWidget* context, bool permanent)>;

    NoteEditorNoteCommandsDelegate(ProviderContainer& container, QWidget* view,
                                   std::function<std::optional<QString>()> editorNoteId,
                                   QObject* parent = nullptr);

    QCoro::Task<void> handleDeleteCommand(QString noteId);
    QCoro::Task<void> handleRestoreCommand(QString noteId);
    // Pushes the preview page with the editor's whole text (unsaved edits included).
    void openPreview();
    void openPdfExport();
    // Reads the editor's whole text; without it the preview shows the stored body.
    void setFullText(std::function<QString()> fullText) { m_fullText = std::move(fullText); }

    bool isBusy() const { return m_busy; }
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

    // Asks the user with a card above `context`; true only when the deletion is confirmed.
    static QCoro::Task<bool> showDeleteConfirmDialog(QWidget* context, bool permanent);

private:
    std::optional<QString> targetOf(const QString& noteId) const;
    bool isMounted() const { return !m_view.isNull(); }
    void exitToHomeAfterUnlinked();

    ProviderContainer& m_container;
    QPointer<QWidget> m_view;
    std::function<std::optional<QString>()> m_editorNoteId;
    std::function<QString()> m_fullText;
    // Unset: the user is asked.
    Confirm m_confirm;
    bool m_busy = false;
};
