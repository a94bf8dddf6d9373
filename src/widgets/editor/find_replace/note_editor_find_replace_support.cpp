#include "widgets/editor/find_replace/note_editor_find_replace_support.h"

#include "platform/logger.h"
#include "theme/app_theme.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "widgets/editor/engine/text_target.h"
#include "widgets/editor/find_replace/find_replace_logic.h"
#include "widgets/editor/find_replace/find_replace_screen.h"
#include "widgets/editor/find_replace/find_search_runner.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"
#include "widgets/editor/palette/note_editor_search_indicator_commands.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>

NoteEditorFindReplaceSupport::NoteEditorFindReplaceSupport(Inputs inputs)
    : m_inputs(std::move(inputs)) {
    QPlainTextEdit* edit = textEdit();
    if (!edit || !m_inputs.indicator)
        return;
    m_follow = new FindSearchRunner(
        [this](const FindSearchOutcome& outcome, const std::optional<QString>& error) {
            if (!m_inputs.indicator || !m_inputs.view || m_open)
                return;
            const NoteEditorSearchIndicatorState state = m_inputs.indicator->state();
            // A session changed or ended meanwhile is not overwritten.
            if (state.keyword != m_followKeyword || !state.isActive())
                return;
            if (error)
                appLog().error(QStringLiteral("[NoteEditorFindReplaceSupport] search: ") + *error);
            m_inputs.indicator->updateSession(state.keyword,
                                              error ? QList<MatchResult>() : outcome.matches);
        },
        this);
    m_followPause.setSingleShot(true);
    m_followPause.setInterval(kFollowDelayMs);
    connect(&m_followPause, &QTimer::timeout, this, [this] { searchAfterEdit(); });
    connect(edit, &QPlainTextEdit::textChanged, this, [this] { onTextChanged(); });
    connect(edit, &QPlainTextEdit::cursorPositionChanged, this, [this] { followCaret(); });
    connect(edit, &QPlainTextEdit::selectionChanged, this, [this] { followCaret(); });
    m_inputs.indicator->addListener(this, [this] { onSessionChanged(); });
    onSessionChanged();
}

NoteEditorFindReplaceSupport::~NoteEditorFindReplaceSupport() {
    *m_alive = false;
    if (QPlainTextEdit* edit = textEdit())
        edit->setExtraSelections({});
}

QPlainTextEdit* NoteEditorFindReplaceSupport::textEdit() const {
    return qobject_cast<QPlainTextEdit*>(m_inputs.view.data());
}

std::optional<int> NoteEditorFindReplaceSupport::matchAtCaret(const QList<MatchResult>& matches,
                                                              LinearSelection selection) {
    if (matches.isEmpty())
        return std::nullopt;
    const int start = selection.isValid() ? selection.start() : 0;
    const int end = selection.isValid() ? selection.end() : 0;
    const auto byStart = [](const MatchResult& match, int offset) { return match.start < offset; };
    const auto covered = std::lower_bound(matches.begin(), matches.end(), start, byStart);
    for (auto it = covered; it != matches.end() && it->start == start; ++it)
        if (it->end == end)
            return int(it - matches.begin());
    // Matches are in text order, and so are their ends.
    const auto after =
        std::lower_bound(matches.begin(), matches.end(), start,
                         [](const MatchResult& match, int offset) { return match.end < offset; });
    return after == matches.end() ? int(matches.size()) - 1 : int(after - matches.begin());
}

void NoteEditorFindReplaceSupport::onTextChanged() {
    if (!m_follow || !m_inputs.indicator || m_open)
        return;
    if (!m_inputs.indicator->state().isActive())
        return;
    // The editor's text is read when the pause is over: while the edit is being told, the
    // editor's own model may not hold it yet.
    m_followPause.start();
}

void NoteEditorFindReplaceSupport::searchAfterEdit() {
    if (!m_follow || !m_inputs.indicator || !m_inputs.target || m_open)
        return;
    const NoteEditorSearchIndicatorState state = m_inputs.indicator->state();
    if (!state.isActive())
        return;
    m_followKeyword = state.keyword;
    m_follow->request(m_inputs.target->text(), state.searchConfig(), 0);
}

void NoteEditorFindReplaceSupport::onSessionChanged() {
    if (m_follow && m_inputs.indicator &&
        !m_inputs.indicator->state().isActive()) {
        m_followPause.stop();
        m_follow->cancel();
    }
    // New matches, or none current, take the one at the caret; an index set on its own (a
    // step) is kept.
    const NoteEditorSearchIndicatorState& state = m_inputs.indicator->state();
    const QList<MatchResult>& matches = state.matches;
    if (matches != m_followedMatches || !state.currentMatchIndex) {
        m_followedMatches = matches;
        followCaret();
    }
    mark();
}

void NoteEditorFindReplaceSupport::followCaret() {
    if (!m_inputs.indicator || !m_inputs.target || !m_inputs.view)
        return;
    const NoteEditorSearchIndicatorState& state = m_inputs.indicator->state();
    if (!state.isActive() || state.matches.isEmpty())
        return;
    // Matches of another text (a search still to come) say nothing about this caret.
    if (!NoteEditorSearchIndicatorCommands::matchesHoldTheirText(m_inputs.target->text(),
                                                                 state.matches))
        return;
    const std::optional<int> current = matchAtCaret(state.matches, m_inputs.target->selection());
    // The listener marks the new current match.
    if (current != state.currentMatchIndex)
        m_inputs.indicator->setCurrentMatchIndex(current);
}

void NoteEditorFindReplaceSupport::mark() {
    QPlainTextEdit* edit = textEdit();
    if (!edit || !m_inputs.indicator || !m_inputs.target)
        return;
    const NoteEditorSearchIndicatorState& state = m_inputs.indicator->state();
    QList<QTextEdit::ExtraSelection> marks;
    if (state.isActive() &&
        NoteEditorSearchIndicatorCommands::matchesHoldTheirText(m_inputs.target->text(),
                                                                state.matches)) {
        const bool dark = AppTheme::current().brightness == AppBrightness::Dark;
        QTextCharFormat match;
        match.setBackground(dark ? QColor(0xFF, 0xB3, 0x00, 90) : QColor(0xFF, 0xEC, 0xB3));
        QTextCharFormat current;
        current.setBackground(dark ? QColor(0xFF, 0x8F, 0x00, 200) : QColor(0xFF, 0xCA, 0x28));
        QTextDocument* document = edit->document();
        const auto* editor = qobject_cast<const MarkdownEditor*>(edit);
        const auto notePosition = [editor](int offset, bool pieceStart) {
            return editor ? editor->documentPosition(offset, pieceStart) : offset;
        };
        const int count = std::min(int(state.matches.size()), kMaxMarkedMatches);
        for (int i = 0; i < count; ++i) {
            const MatchResult& each = state.matches[i];
            if (each.end <= each.start)
                continue;
            QTextEdit::ExtraSelection mark;
            mark.cursor = QTextCursor(document);
            // Matches are note offsets; a long line's pieces put the text elsewhere.
            mark.cursor.setPosition(notePosition(each.start, true));
            mark.cursor.setPosition(notePosition(each.end, false), QTextCursor::KeepAnchor);
            mark.format = state.currentMatchIndex == i ? current : match;
            marks.append(mark);
        }
    }
    if (marks.isEmpty() && edit->extraSelections().isEmpty())
        return;
    edit->setExtraSelections(marks);
}

int NoteEditorFindReplaceSupport::markedMatchCount() const {
    QPlainTextEdit* edit = textEdit();
    return edit ? int(edit->extraSelections().size()) : 0;
}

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
    if (*alive) {
        m_open = false;
        // An edit between the panel's last search and its end is caught up with now.
        if (m_inputs.target && m_inputs.indicator &&
            !NoteEditorSearchIndicatorCommands::matchesHoldTheirText(
                m_inputs.target->text(), m_inputs.indicator->state().matches))
            onTextChanged();
    }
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
