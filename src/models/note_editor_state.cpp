#include "models/note_editor_state.h"

QString toString(SaveStatus status) {
    switch (status) {
    case SaveStatus::saved:
        return QStringLiteral("SaveStatus.saved");
    case SaveStatus::saving:
        return QStringLiteral("SaveStatus.saving");
    case SaveStatus::unsaved:
        return QStringLiteral("SaveStatus.unsaved");
    }
    return QString();
}

NoteEditorState NoteEditorState::copyWith(const NoteEditorStateChanges& changes) const {
    NoteEditorState next = *this;
    if (changes.noteDetail) {
        next.noteDetail = changes.noteDetail->detail;
        next.noteDetailId = changes.noteDetail->noteId;
    }
    if (changes.title)
        next.title = *changes.title;
    if (changes.content)
        next.content = *changes.content;
    if (changes.tags)
        next.tags = *changes.tags;
    if (changes.meta) {
        next.meta = *changes.meta;
        next.metaUnshown = changes.metaUnshown;
    }
    if (changes.updateDraftSpaceId)
        next.draftSpaceId = changes.draftSpaceId;
    if (changes.saveStatus)
        next.saveStatus = *changes.saveStatus;
    if (changes.isLoading)
        next.isLoading = *changes.isLoading;
    next.error = changes.error;
    return next;
}

QString toString(const NoteEditorState& state) {
    const auto orNull = [](const std::optional<QString>& text) {
        return text ? u'"' + *text + u'"' : QStringLiteral("null");
    };
    return QStringLiteral("NoteEditorState(noteId: %1, title: \"%2\", content: %3 chars, "
                          "tags: [%4], meta: %5, draftSpaceId: %6, saveStatus: %7, "
                          "isLoading: %8, error: %9)")
        .arg(orNull(state.noteDetailId), state.title, QString::number(state.content.size()),
             state.tags.join(QStringLiteral(", ")), toString(state.meta),
             orNull(state.draftSpaceId), toString(state.saveStatus),
             state.isLoading ? QStringLiteral("true") : QStringLiteral("false"),
             orNull(state.error));
}
