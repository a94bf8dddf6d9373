/*
 * Builds the editor header's texts purely from the arguments, without keeping any state; a new
 * note's title wins over the deleted one.
 */
#include "widgets/note/note_editor_header_title.h"

#include "l10n/app_localizations.h"

QString noteEditorHeaderTitleText(bool isNewNote, bool isDeleted, const AppLocalizations* texts) {
    if (isNewNote)
        return localizedText(texts, QStringLiteral("New Note"), QStringLiteral("新建笔记"));
    if (isDeleted)
        return localizedText(texts, QStringLiteral("Note deleted"), QStringLiteral("笔记已删除"));
    return localizedText(texts, QStringLiteral("Edit Note"), QStringLiteral("编辑笔记"));
}

QString formatSearchMatchCounter(const NoteEditorSearchIndicatorState& state,
                                 std::optional<int> currentIndex) {
    const qsizetype total = state.matches.size();
    if (total == 0)
        return QStringLiteral("0/0");
    const std::optional<int> index = currentIndex ? currentIndex : state.currentMatchIndex;
    if (!index)
        return QStringLiteral("?/%1").arg(total);
    // The index is zero-based, so 2 among 7 matches gives "3/7". It is not checked against the
    // total; the caller keeps it in range.
    return QStringLiteral("%1/%2").arg(*index + 1).arg(total);
}
