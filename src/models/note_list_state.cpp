#include "models/note_list_state.h"

#include "platform/app_error.h"

#include <QCoreApplication>

NoteListState NoteListState::copyWith(const NoteListStateChanges& changes) const {
    NoteListState next = *this;
    if (changes.items)
        next.items = *changes.items;
    if (changes.cursor)
        next.cursor = changes.cursor;
    if (changes.isLoading)
        next.isLoading = *changes.isLoading;
    if (changes.isLoadCompleted)
        next.isLoadCompleted = *changes.isLoadCompleted;
    if (changes.searchQuery)
        next.searchQuery = changes.searchQuery;
    if (changes.clearLoadError)
        next.loadError = nullptr;
    else if (changes.loadError)
        next.loadError = changes.loadError;
    return next;
}

QString NoteListState::loadErrorText() const {
    if (!loadError)
        return QString();
    try {
        std::rethrow_exception(loadError);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString toString(const NoteListState& state) {
    const auto orNull = [](const std::optional<QString>& text) {
        return text ? u'"' + *text + u'"' : QStringLiteral("null");
    };
    return QStringLiteral("NoteListState(items: %1, cursor: %2, isLoading: %3, "
                          "isLoadCompleted: %4, searchQuery: %5, loadError: %6)")
        .arg(QString::number(state.items.size()), orNull(state.cursor),
             state.isLoading ? QStringLiteral("true") : QStringLiteral("false"),
             state.isLoadCompleted ? QStringLiteral("true") : QStringLiteral("false"),
             orNull(state.searchQuery),
             state.loadError ? state.loadErrorText() : QStringLiteral("null"));
}

QString shownNoteTitle(const QString& storedTitle) {
    if (storedTitle == QStringLiteral("无标题文档"))
        return QCoreApplication::translate("NoteTitle", "Untitled");
    return storedTitle;
}
