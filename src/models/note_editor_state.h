#pragma once

#include "bridge/notes.h"
#include "models/property_map.h"

#include <QString>
#include <QStringList>

#include <optional>

// Whether the open note's edits have reached the core library, in this order.
enum class SaveStatus { saved, saving, unsaved };

// "SaveStatus.saved", …
QString toString(SaveStatus status);

// A stored note's detail together with the note it belongs to.
struct NoteDetailOf {
    QString noteId;
    NoteDetail detail;
};

// The changes copyWith applies; a field left unset keeps its old value, except `error`, which
// is always replaced (so a copy that names no error clears it), and `draftSpaceId`, which is
// replaced, even by none, exactly when `updateDraftSpaceId` is set.
struct NoteEditorStateChanges {
    std::optional<NoteDetailOf> noteDetail;
    std::optional<QString> title;
    std::optional<QString> content;
    std::optional<QStringList> tags;
    std::optional<PropertyMap> meta;
    // Replaces the state's `metaUnshown` whenever `meta` is given.
    std::optional<QString> metaUnshown;
    std::optional<QString> draftSpaceId;
    bool updateDraftSpaceId = false;
    std::optional<SaveStatus> saveStatus;
    std::optional<bool> isLoading;
    std::optional<QString> error;
};

// The note the editor shows, as the open-note session holds it.
struct NoteEditorState {
    // The stored note as last loaded or saved; none for a blank note not created yet.
    std::optional<NoteDetail> noteDetail;
    // The note `noteDetail` belongs to. While another note loads, or after its load failed, the
    // detail (and the text) are still this note's, whatever note is being opened.
    std::optional<QString> noteDetailId;
    // As the core library last reported it; empty for a blank note.
    QString title;
    // The editor's current Markdown text.
    QString content;
    QStringList tags;
    PropertyMap meta;
    // Why the stored properties cannot be shown (nested too deep, too many values, not a JSON
    // object): `meta` is then empty and every save keeps the stored text as it is.
    std::optional<QString> metaUnshown;
    // The note's space (none: the inbox); for a blank note the space it will be created in.
    std::optional<QString> draftSpaceId;
    SaveStatus saveStatus = SaveStatus::saved;
    bool isLoading = false;
    // The text of the last load or save failure.
    std::optional<QString> error;

    NoteEditorState copyWith(const NoteEditorStateChanges& changes) const;

    bool operator==(const NoteEditorState&) const = default;
};

QString toString(const NoteEditorState& state);
