#pragma once

#include "bridge/notes.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

// The changes copyWith applies; a field left unset keeps its old value.
struct NoteListStateChanges {
    std::optional<QList<NoteItem>> items;
    std::optional<QString> cursor;
    std::optional<bool> isLoading;
    std::optional<bool> isLoadCompleted;
    std::optional<QString> searchQuery;
    std::exception_ptr loadError;
    bool clearLoadError = false;
};

// The note list of the current view: the pages loaded so far for a plain list or a search.
struct NoteListState {
    // Rows in the core's order, pages appended in request order.
    QList<NoteItem> items;
    // What to send for the next page; meaningful only while the list is not completed.
    std::optional<QString> cursor;
    bool isLoading = false;
    // The last page came back empty: nothing more to load.
    bool isLoadCompleted = false;
    // The search text of the current list; empty or absent for a plain list.
    std::optional<QString> searchQuery;
    // The error of the last failed page request.
    std::exception_ptr loadError;

    // `state.copyWith({.isLoading = true})`. The load error goes only with clearLoadError.
    NoteListState copyWith(const NoteListStateChanges& changes) const;

    bool hasSearchQuery() const { return searchQuery && !searchQuery->isEmpty(); }
    QString loadErrorText() const;

    bool operator==(const NoteListState&) const = default;
};

QString toString(const NoteListState& state);

// The title a note is shown with: the name the title rule gives a text without a title
// ("无标题文档", which is what is stored) reads in the interface's language; any other title is
// shown as stored.
QString shownNoteTitle(const QString& storedTitle);
