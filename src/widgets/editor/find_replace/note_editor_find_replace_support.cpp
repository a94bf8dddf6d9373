#include "widgets/editor/find_replace/note_editor_find_replace_support.h"

#include "platform/logger.h"
#include "widgets/editor/palette/note_editor_search_indicator_commands.h"
#include "widgets/editor/engine/text_target.h"
#include "widgets/editor/find_replace/find_replace_logic.h"
#include "widgets/editor/find_replace/find_replace_screen.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QTimer>

#include <algorithm>

NoteEditorFindReplaceSupport::NoteEditorFindReplaceSupport(Inputs inputs)
    : m_inputs(std::move(inputs)) {}

std::optional<QString> NoteEditorFindReplaceSupport::seedFromSelection(const TextTarget& target) {
    const LinearSelection selection = target.selection();
    if (selection.base < 0 || selection.extent < 0 || selection.base == selection.extent)
        return std::nullopt;
    const QString text = target.text();
    const int length = int(text.size());
    const int start = std::clamp(std::min(selection.base, selection.extent), 0, length);
    const int end = std::clamp(std::max(selection.base, selection.extent), 0, length);
    if (start >= end)
        return std::nullopt;
    const QString selected = text.mid(start, end - start);
    if (selected.trimmed().isEmpty())
        return std::nullopt;
    return FindReplaceLogic::cutWithoutSplittingPair(selected, kMaxSeedUnits);
}

QCoro::Task<void> NoteEditorFindReplaceSupport::openFindReplace() {
    if (m_open || !m_inputs.target || !m_inputs.view)
        co_return;
    const std::optional<QString> seed = seedFromSelection(*m_inputs.target);
    if (QInputMethod* input = QGuiApplication::inputMethod())
        input->hide();
    FindReplaceScreenArgs args;
    args.context = m_inputs.view;
    args.container = m_inputs.container;
    args.initialQuery = seed;
    args.isReadOnly = m_inputs.isNoteInTrash && m_inputs.isNoteInTrash();
    QPointer<NoteEditorFindReplaceSupport> self(this);
    args.onMatchesSelected = [self](const QSet<QString>&) {
        if (self)
            emit self->cursorScrollRequested();
    };
    args.onOverlayClosed = [self] {
        if (self)
            emit self->editorFocusRequested();
    };
    QPointer<NoteEditorSearchIndicatorNotifier> indicator = m_inputs.indicator;
    QPointer<QWidget> view = m_inputs.view;
    args.onSessionChanged = [indicator, view](const QString& keyword,
                                              const QList<MatchResult>& matches,
                                              std::optional<int> current) {
        // The indicator belongs to the host screen, which outlives its editor's view.
        if (!indicator || !view)
            return;
        indicator->updateSession(keyword, matches);
        indicator->setCurrentMatchIndex(current);
    };
    args.indicator = indicator;
    args.target = m_inputs.target;
    args.targetGuard = m_inputs.view.data();
    m_open = true;
    // The support may go with its editor while the panel is open.
    std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        auto shown = FindReplaceScreen::push(std::move(args));
        co_await std::move(shown);
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive)
        m_open = false;
    if (failure)
        std::rethrow_exception(failure);
}

std::optional<int>
NoteEditorFindReplaceSupport::navigateToAdjacentSearchMatch(bool forward,
                                                            const QList<MatchResult>& matches) {
    if (!m_inputs.target || !m_inputs.view)
        return std::nullopt;
    const std::optional<int> index =
        NoteEditorSearchIndicatorCommands::navigateToAdjacentSearchMatch(*m_inputs.target, matches,
                                                                         forward);
    if (index)
        QTimer::singleShot(0, this, [this] { emit cursorScrollRequested(); });
    return index;
}

std::optional<int>
NoteEditorFindReplaceSupport::findSelectedSearchMatchIndex(const QList<MatchResult>& matches) {
    if (matches.isEmpty() || !m_inputs.target || !m_inputs.view)
        return std::nullopt;
    const LinearSelection selection = m_inputs.target->selection();
    if (selection.base < 0 || selection.extent < 0)
        return std::nullopt;
    const int start = std::min(selection.base, selection.extent);
    const int end = std::max(selection.base, selection.extent);
    for (int i = 0; i < matches.size(); ++i)
        if (matches[i].start == start && matches[i].end == end)
            return i;
    return std::nullopt;
}

void NoteEditorFindReplaceSupport::collapseCurrentSelection() {
    try {
        if (!m_inputs.target || !m_inputs.view)
            return;
        const LinearSelection selection = m_inputs.target->selection();
        if (selection.base < 0 || selection.extent < 0 || selection.base == selection.extent)
            return;
        const int caret = std::clamp(selection.extent, 0, m_inputs.target->textLength());
        m_inputs.target->setSelection(LinearSelection{caret, caret});
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[NoteEditorFindReplaceSupport] collapse: "), error);
    }
}
