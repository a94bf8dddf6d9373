/*
 * Runs the commands that concern a whole note for one editor view. Delete and restore share a
 * path: targetOf accepts only the note this view shows, m_busy bars a second run, and the work is
 * then awaited on the note editor actions service. The view or the delegate may go away during an
 * await, so `self` is checked before members are used again. After a delete the app goes to the
 * home location and a blank note; after a restore the note is reopened in place. Preview and PDF
 * export await nothing: they gather the text and push a route.
 */
#include "widgets/editor/note_editor_note_commands_delegate.h"

#include "models/note_trash.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/note_editor_actions.h"
#include "providers/note_editor_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "providers/widget_shell_context.h"
#include "utils/export_file_name.h"
#include "utils/show_toast.h"
#include "widgets/common/modal/modal_confirm.h"

#include <QPushButton>
#include <QTimer>

namespace {

const QString kTag = QStringLiteral("[NoteEditorNoteCommandsDelegate]");

// Clears the busy flag when a flow ends, unless the delegate went first.
struct BusyScope {
    QPointer<NoteEditorNoteCommandsDelegate> owner;
    bool* flag;
    // `flag` points into the owner and dangles once the owner is gone; the QPointer is null by
    // then and the write is skipped. Doing this in a destructor covers early co_returns and
    // exceptions alike.
    ~BusyScope() {
        if (owner)
            *flag = false;
    }
};

} // namespace

NoteEditorNoteCommandsDelegate::NoteEditorNoteCommandsDelegate(
    ProviderContainer& container, QWidget* view,
    std::function<std::optional<QString>()> editorNoteId, QObject* parent)
    : QObject(parent), m_container(container), m_view(view),
      m_editorNoteId(std::move(editorNoteId)) {}

// Gives the trimmed id, or nothing when the command must not run. Both sides are compared trimmed,
// so " a1 " matches "a1". A blank id on either side is turned down silently; only a real mismatch
// is logged.
std::optional<QString> NoteEditorNoteCommandsDelegate::targetOf(const QString& noteId) const {
    const QString target = noteId.trimmed();
    if (target.isEmpty())
        return std::nullopt;
    const std::optional<QString> own = m_editorNoteId ? m_editorNoteId() : std::nullopt;
    if (!own || own->trimmed().isEmpty())
        return std::nullopt;
    if (own->trimmed() != target) {
        appLog().error(kTag + QStringLiteral(" command for another note: targetNoteId=%1 "
                                             "currentNoteId=%2")
                                  .arg(target, *own));
        return std::nullopt;
    }
    return target;
}

// The id is taken by value because the coroutine goes on after the caller's string may be gone.
QCoro::Task<void> NoteEditorNoteCommandsDelegate::handleDeleteCommand(QString noteId) {
    const std::optional<QString> id = targetOf(noteId);
    if (!id)
        co_return;
    if (m_busy) {
        appLog().info(kTag + QStringLiteral(" delete refused: a delete or restore is running"));
        co_return;
    }
    // Set before the first co_await, so the question to the user already counts as running: a
    // second command that arrives while the dialog is open is refused.
    m_busy = true;
    QPointer<NoteEditorNoteCommandsDelegate> self(this);
    BusyScope busy{self, &m_busy};
    const auto& detail = m_container.read(noteEditorProvider).state().noteDetail;
    // Fixed before the question is asked, so the deletion carried out is the kind the user agreed
    // to, even if the state changes while the dialog is open.
    const bool permanent = detail && isNoteInTrash(detail->deletedAt);
    bool confirmed = false;
    if (m_confirm)
        confirmed = m_confirm(m_view, permanent);
    else
        confirmed = co_await showDeleteConfirmDialog(m_view, permanent);
    if (!confirmed || !self)
        co_return;
    ProviderContainer& container = m_container;
    try {
        co_await container.read(noteEditorActionsProvider).deleteAndUnlink(*id, permanent);
        // The deletion is done by now. With the view gone there is nothing to navigate, and the
        // toast is left out as well.
        if (!self || !self->isMounted())
            co_return;
        self->exitToHomeAfterUnlinked();
        // Has no receiver and captures nothing, so it still fires if the navigation above has
        // taken the delegate with it.
        QTimer::singleShot(200, [] { showToast(tr("Note deleted"), ToastType::Success); });
    } catch (const std::exception& error) {
        // May run after the delegate has gone: tr is static and kTag is a file constant, so no
        // member is needed.
        showFailureToast(tr("The note could not be deleted. Try again."),
                         kTag + QStringLiteral(" delete"), error);
    }
}

QCoro::Task<void> NoteEditorNoteCommandsDelegate::handleRestoreCommand(QString noteId) {
    const std::optional<QString> id = targetOf(noteId);
    if (!id)
        co_return;
    if (m_busy) {
        appLog().info(kTag + QStringLiteral(" restore refused: a delete or restore is running"));
        co_return;
    }
    m_busy = true;
    QPointer<NoteEditorNoteCommandsDelegate> self(this);
    BusyScope busy{self, &m_busy};
    ProviderContainer& container = m_container;
    try {
        NoteEditorActions& actions = container.read(noteEditorActionsProvider);
        co_await actions.restoreAndUnlink(*id);
        if (!self || !self->isMounted())
            co_return;
        // The restored note stays open, editable again, rather than leaving for a blank note.
        const QStringList restored{*id};
        // The list is a named local so that it lives in the coroutine frame for the whole await.
        // No check of `self` follows, as nothing after this uses a member. The busy flag stays set
        // until the reopening ends.
        co_await actions.reopenIfRestored(restored);
        QTimer::singleShot(200, [] { showToast(tr("Note restored"), ToastType::Success); });
    } catch (const std::exception& error) {
        showFailureToast(tr("The note could not be restored. Try again."),
                         kTag + QStringLiteral(" restore"), error);
    }
}

void NoteEditorNoteCommandsDelegate::exitToHomeAfterUnlinked() {
    if (!isMounted())
        return;
    // The navigation tears the editor view down: the actions service, which lives as long as
    // the container, carries the blank note, and its going (the window closing) drops it.
    NoteEditorActions* actions = &m_container.read(noteEditorActionsProvider);
    WidgetShellContext shell(m_view, m_container);
    // `actions` was fetched before this call because the delegate may not outlive it. From here on
    // only that local pointer is used, and it is also the timer's context, so the timer is dropped
    // if the service goes.
    shell.replaceLocation(QStringLiteral("/"));
    QTimer::singleShot(0, actions, [actions] {
        fireAndForget(actions->clearEditorUiAfterUnlink(),
                      QStringLiteral("[NoteEditorNoteCommandsDelegate] blank note after unlink"));
    });
}

void NoteEditorNoteCommandsDelegate::openPreview() {
    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    // `m_fullText` gives the text as it stands in the editor; the title has no such reader and is
    // taken from the state.
    const QString content = m_fullText ? m_fullText() : state.content;
    if (!isMounted())
        return;
    NotePreviewArgs args;
    args.title = state.title;
    args.content = content;
    args.renderMode = PreviewRenderMode::webview;
    args.noteId = m_editorNoteId ? m_editorNoteId() : std::nullopt;
    const AppRoute route = Routes::preview(args);
    // A route that cannot be pushed is logged and goes no further, so the caller sees no
    // exception.
    try {
        m_container.read(routerProvider).push(route.location, route.extra);
    } catch (const std::exception& error) {
        appLog().error(kTag + QStringLiteral(" preview: "), error);
    }
}

void NoteEditorNoteCommandsDelegate::openPdfExport() {
    if (!isMounted())
        return;
    PdfExportArgs args;
    args.markdown = m_fullText ? m_fullText() : m_container.read(noteEditorProvider).state().content;
    args.suggestedFileName = ExportFileName::pdf(m_container.read(noteEditorProvider).state().title,
                                                 QDateTime::currentDateTime());
    const AppRoute route = Routes::pdfExport(args);
    try {
        m_container.read(routerProvider).push(route.location, route.extra);
    } catch (const std::exception& error) {
        appLog().error(kTag + QStringLiteral(" PDF export: "), error);
    }
}

QCoro::Task<bool> NoteEditorNoteCommandsDelegate::showDeleteConfirmDialog(QWidget* context,
                                                                         bool permanent) {
    // No view to ask above means no consent: the answer is false and nothing is deleted.
    if (!context)
        co_return false;
    ModalConfirm::Request request;
    request.title = tr("Delete");
    // The count is fixed at 1, since this delegate deletes one note; %n lets the translation
    // choose its singular form.
    request.text = permanent ? tr("Are you sure you want to permanently delete %n note(s)? This "
                                  "action cannot be undone.",
                                  nullptr, 1)
                             : tr("Are you sure you want to delete this note?");
    request.confirmLabel = tr("Delete");
    request.cancelLabel = tr("Cancel");
    request.destructive = true;
    request.objectName = QStringLiteral("noteDeleteConfirm");
    co_return co_await ModalConfirm::ask(context, std::move(request));
}
