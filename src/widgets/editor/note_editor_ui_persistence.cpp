#include "widgets/editor/note_editor_ui_persistence.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "services/last_editor_session_manager.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/editor/editor_focus.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_content.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

std::optional<QString> trimmed(const std::optional<QString>& id) {
    if (!id || id->trimmed().isEmpty())
        return std::nullopt;
    return id->trimmed();
}

QString orNull(const std::optional<int>& v) {
    return v ? QString::number(*v) : QStringLiteral("null");
}

constexpr auto kLayoutPass = std::chrono::milliseconds(16);

} // namespace

NoteEditorUiPersistenceCoordinator::NoteEditorUiPersistenceCoordinator(
    NoteEditorContent& content, RecentOpenedNotesRepository repository)
    : m_content(&content), m_repository(std::move(repository)),
      m_lastEditorSession(content.container().read(lastEditorSessionProvider)),
      m_currentNoteId(trimmed(content.boundNoteId())),
      m_lastLifecycleState(QGuiApplication::applicationState()),
      m_startupSuppressTimer(new QTimer()) {
    m_startupSuppressTimer->setSingleShot(true);
    m_startupSuppressTimer->setInterval(kStartupSuppressMs);
    QObject::connect(m_startupSuppressTimer, &QTimer::timeout,
                     [this] { m_startupSuppressActive = false; });
}

NoteEditorUiPersistenceCoordinator::~NoteEditorUiPersistenceCoordinator() {
    delete m_startupSuppressTimer;
}

void NoteEditorUiPersistenceCoordinator::dispose() {
    m_disposed = true;
    clearStartupLifecycleSuppress();
}

NoteBodyEditor* NoteEditorUiPersistenceCoordinator::editor() const {
    return m_content ? m_content->editor() : nullptr;
}

bool NoteEditorUiPersistenceCoordinator::mounted() const {
    return !m_disposed && m_content && m_content->isMounted();
}

namespace {
std::function<QDateTime()>& clockForTesting() {
    static std::function<QDateTime()> clock;
    return clock;
}
QDateTime now() {
    const auto& clock = clockForTesting();
    return clock ? clock() : QDateTime::currentDateTime();
}
} // namespace

void NoteEditorUiPersistenceCoordinator::setClockForTesting(std::function<QDateTime()> clock) {
    clockForTesting() = std::move(clock);
}

std::optional<QString> NoteEditorUiPersistenceCoordinator::boundNoteId() const {
    return m_content ? trimmed(m_content->boundNoteId()) : std::nullopt;
}

std::optional<QString> NoteEditorUiPersistenceCoordinator::currentNoteIdForPersistence() const {
    return trimmed(m_currentNoteId);
}

void NoteEditorUiPersistenceCoordinator::setCurrentNoteId(const std::optional<QString>& noteId) {
    // Later updates of the same note (its saves) keep the text it was opened with.
    const bool first = !m_boundEditCount;
    const bool another = first || trimmed(noteId) != trimmed(m_currentNoteId);
    m_currentNoteId = noteId;
    if (another) {
        m_boundEditCount = editCount();
        // The first binding comes while the editor is still being built and placing its caret.
        m_boundSelection.reset();
        if (const NoteBodyEditor* e = editor(); e && !first)
            m_boundSelection = e->selection();
        // Bounded: a note nobody restores (a new note's first save) saves again soon.
        if (trimmed(noteId))
            m_awaitingRestoreUntil = now().addMSecs(kAwaitRestoreMs);
        else
            m_awaitingRestoreUntil.reset();
    }
}

std::optional<quint64> NoteEditorUiPersistenceCoordinator::editCount() const {
    if (!m_content || !m_content->document())
        return std::nullopt;
    return m_content->document()->userEditCount();
}

bool NoteEditorUiPersistenceCoordinator::isAwaitingRestore() const {
    // A restore asked for the note is awaited however long its layout takes (a slow first
    // paint); the wait for one nobody may ask for is bounded.
    if (m_content && m_content->uiRestoreScheduler()) {
        const std::optional<QString> scheduled = m_content->uiRestoreScheduler()->scheduledNoteId();
        if (scheduled && scheduled == boundNoteId())
            return true;
    }
    return m_awaitingRestoreUntil && now() < *m_awaitingRestoreUntil;
}

void NoteEditorUiPersistenceCoordinator::expectRestore() {
    if (!boundNoteId())
        return;
    m_boundEditCount = editCount();
    // Still unset while the editor is being built: its caret is not the user's yet.
    if (const NoteBodyEditor* e = editor(); e && m_boundSelection)
        m_boundSelection = e->selection();
    m_awaitingRestoreUntil = now().addMSecs(kAwaitRestoreMs);
}

bool NoteEditorUiPersistenceCoordinator::keepsSavedViewOnLeave() const {
    return m_restoringSavedView && !userEditedSinceBind() && !userMovedCaretSinceBind();
}

bool NoteEditorUiPersistenceCoordinator::userEditedSinceBind() const {
    return m_boundEditCount && editCount() != m_boundEditCount;
}

bool NoteEditorUiPersistenceCoordinator::userMovedCaretSinceBind() const {
    const NoteBodyEditor* e = editor();
    return e && m_boundSelection && e->selection() != *m_boundSelection;
}

bool NoteEditorUiPersistenceCoordinator::isInGracePeriod() const {
    return m_graceUntil && now() < *m_graceUntil;
}

// ---- building the view state --------------------------------------------------------------------

std::pair<int, double> NoteEditorUiPersistenceCoordinator::resolveTopLineAnchor() const {
    NoteBodyEditor* e = editor();
    if (e && e->isLayoutReady()) {
        const int line = e->firstVisibleLine();
        const double pixels = e->firstVisibleLinePixelOffset();
        if (line >= 0) {
            if (line <= 0 && pixels <= 2 && m_committedTopLine && *m_committedTopLine > 0 &&
                (isRestoreInFlight() || isInGracePeriod()))
                return {*m_committedTopLine, m_committedResidual};
            return {line, pixels};
        }
    }
    if (const NoteBodyEditor* e = editor())
        return {e->topLineIndex(), e->topLinePixelOffset()};
    return {0, 0};
}

EditorUiState NoteEditorUiPersistenceCoordinator::buildEditorUiState() {
    const auto [line, residual] = resolveTopLineAnchor();
    if (NoteBodyEditor* e = editor())
        e->overrideTopLineAnchor(line, residual);
    EditorUiState state;
    state.topLineIndex = line;
    state.topLinePixelOffset = residual;
    NoteBodyEditor* e = editor();
    if (e) {
        const LinearSelection sel = e->selection();
        if (sel.start() >= 0 && sel.end() >= 0)
            state.cursorOffset = sel.extent;
    }
    if (e && e->hasFocus()) {
        state.cursorOffset = state.cursorOffset.value_or(0);
        state.isKeyboardVisible = m_content && m_content->isKeyboardVisible();
    }
    return state;
}

QString NoteEditorUiPersistenceCoordinator::titleSnapshotForPersistence() {
    if (!mounted())
        return m_lastTitleSnapshot.trimmed();
    try {
        ProviderContainer& ref = m_content->container();
        if (ref.isTearingDown())
            return m_lastTitleSnapshot.trimmed();
        const QString title = ref.read(noteEditorProvider).state().title.trimmed();
        if (title.isEmpty())
            return m_lastTitleSnapshot.trimmed();
        m_lastTitleSnapshot = title;
        return title;
    } catch (...) {
        return m_lastTitleSnapshot.trimmed();
    }
}

// ---- saving -------------------------------------------------------------------------------------

QCoro::Task<void> NoteEditorUiPersistenceCoordinator::persistUiStateForNote(
    QString noteId, QString reason, QString titleSnapshot, std::optional<EditorUiState> state) {
    auto self = shared_from_this();
    noteId = noteId.trimmed();
    if (noteId.isEmpty())
        co_return;
    if (!state) {
        // A view out of sight (the other layout's editor, a page under another page) still
        // follows the open note, but with the caret where replacing its text left it: the
        // state the user sees is the shown editor's, saved when this one was hidden.
        if (reason != QLatin1String("hidden") && m_content && !m_content->isShownInWindow())
            co_return;
        // Left before its saved view was put back, the editor shows only where loading left
        // the note (the caret not yet restored): the saved view stays.
        if (boundNoteId() == noteId && keepsSavedViewOnLeave()) {
            appLog().info(QStringLiteral("[restore] left before the restore, saved view kept "
                                         "reason=%1 noteId=%2")
                              .arg(reason, noteId));
            co_return;
        }
        state = buildEditorUiState();
    }
    // Through the holder, so that a restore asked for before the write lands sees this state.
    if (mounted()) {
        try {
            ProviderContainer& ref = m_content->container();
            if (!ref.isTearingDown()) {
                co_await ref.read(recentOpenedNotesProvider)
                    .updateEditorState(noteId, titleSnapshot, state);
                co_return;
            }
        } catch (...) {
            // Going away: the store below still gets the state.
        }
    }
    co_await m_repository.updateEditorState(noteId, titleSnapshot, state);
}

QCoro::Task<void> NoteEditorUiPersistenceCoordinator::persistUiState(QString reason) {
    auto self = shared_from_this();
    const std::optional<QString> id = boundNoteId();
    if (!id)
        co_return;
    const bool hidden = reason == QLatin1String("hidden");
    if (m_restoreLoopActive &&
        (reason == QLatin1String("deactivate") || reason == QLatin1String("dispose") || hidden))
        co_return;
    // Until the note's saved view state is put back, the view shows only where loading left
    // it: saving that now would overwrite the state about to be restored. A view hidden after
    // the user placed the caret is theirs.
    const bool idleOrLifecycle = reason == QLatin1String("scroll_idle") ||
                                 reason.startsWith(QLatin1String("lifecycle_")) || hidden;
    if (idleOrLifecycle && isAwaitingRestore() && !userEditedSinceBind() &&
        !(hidden && userMovedCaretSinceBind()))
        co_return;
    if (reason == QLatin1String("scroll_idle")) {
        if (isRestoreInFlight())
            co_return;
        // Right after a restore only the user's own scroll is worth keeping.
        if (isInGracePeriod() && !shouldPersistScrollIdleAfterUserScroll())
            co_return;
    }
    co_await persistUiStateForNote(*id, reason, titleSnapshotForPersistence(), std::nullopt);
}

void NoteEditorUiPersistenceCoordinator::persistForCurrentNote(const QString& reason) {
    if (!currentNoteIdForPersistence())
        return;
    fireAndForget(persistUiState(reason), QStringLiteral("[NOTE] editor view state ") + reason);
}

bool NoteEditorUiPersistenceCoordinator::shouldPersistScrollIdleAfterUserScroll() {
    NoteBodyEditor* e = editor();
    if (!e || !e->isLayoutReady() || !m_committedTopLine)
        return false;
    const int line = e->firstVisibleLine();
    if (line < 0)
        return false;
    if (line == *m_committedTopLine &&
        std::abs(e->firstVisibleLinePixelOffset() - m_committedResidual) <= 10)
        return false;
    m_graceUntil.reset();
    m_committedTopLine.reset();
    return true;
}

QCoro::Task<void> NoteEditorUiPersistenceCoordinator::persistLastEditorSession() {
    auto self = shared_from_this();
    std::optional<QString> id;
    if (mounted()) {
        try {
            ProviderContainer& ref = m_content->container();
            if (!ref.isTearingDown())
                id = trimmed(ref.read(openedNoteIdProvider).state());
        } catch (...) {
        }
    }
    if (!id)
        id = currentNoteIdForPersistence();
    if (!id) {
        co_await m_lastEditorSession.clear();
        co_return;
    }
    co_await m_lastEditorSession.setLastEditor(*id);
    m_currentNoteId = id;
}

QCoro::Task<void> NoteEditorUiPersistenceCoordinator::flushRecentOpenedNotes() {
    return RecentOpenedNotesRepository::waitForPendingIo();
}

void NoteEditorUiPersistenceCoordinator::resetLastScrollOffset() {
    if (NoteBodyEditor* e = editor()) {
        e->overrideLastScrollOffset(0);
        e->overrideTopLineAnchor(0, 0);
    }
    m_committedTopLine.reset();
    m_committedResidual = 0;
    m_graceUntil.reset();
    clearPendingScrollRestore();
}

// ---- application lifecycle ----------------------------------------------------------------------

void NoteEditorUiPersistenceCoordinator::lifecycleSave(const QString& reason) {
    if (!shouldSuppressStartupLifecyclePersist()) {
        if (mounted() && !m_content->container().isTearingDown()) {
            auto& session = m_content->container().read(noteEditorProvider);
            if (session.state().saveStatus == SaveStatus::unsaved)
                fireAndForget(session.saveNow(), QStringLiteral("[NOTE] save on ") + reason);
        }
        persistForCurrentNote(reason);
    }
    fireAndForget(persistLastEditorSession(), QStringLiteral("[NOTE] last editor session"));
}

void NoteEditorUiPersistenceCoordinator::handleAppLifecycleState(Qt::ApplicationState state) {
    const Qt::ApplicationState previous = m_lastLifecycleState;
    if (state == Qt::ApplicationActive)
        m_inactivePersisted = false;
    if (state == Qt::ApplicationInactive && previous == Qt::ApplicationActive) {
        lifecycleSave(QStringLiteral("lifecycle_inactive"));
        m_inactivePersisted = true;
    } else if ((state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) &&
               !m_inactivePersisted) {
        lifecycleSave(QStringLiteral("lifecycle_paused_hidden"));
    }
    m_lastLifecycleState = state;
}

bool NoteEditorUiPersistenceCoordinator::shouldSuppressStartupLifecyclePersist() const {
    if (!m_startupSuppressActive)
        return false;
    if (m_committedTopLine && *m_committedTopLine >= 1)
        return false;
    if (isRestoreInFlight())
        return true;
    const NoteBodyEditor* e = editor();
    if (!e)
        return false;
    if (e->topLineIndex() >= 1)
        return false;
    return e->topLinePixelOffset() <= 2;
}

void NoteEditorUiPersistenceCoordinator::beginStartupLifecycleSuppress() {
    m_startupSuppressActive = true;
    m_startupSuppressTimer->start();
}

void NoteEditorUiPersistenceCoordinator::clearStartupLifecycleSuppress() {
    m_startupSuppressActive = false;
    m_startupSuppressTimer->stop();
}

// ---- restoring ----------------------------------------------------------------------------------

void NoteEditorUiPersistenceCoordinator::placeCaretKeepingView(int offset, bool settled) {
    NoteBodyEditor* e = editor();
    if (!e)
        return;
    // The caret goes back without moving the view to it.
    QScrollBar* bar = e->verticalScrollBar();
    const int value = bar->value();
    e->setSelection(LinearSelection::caret(std::clamp(offset, 0, int(e->text().size()))));
    bar->setValue(value);
    // Not the user's move. While the editor is still being built its caret moves are not
    // theirs either, until the restore has settled.
    if (settled || m_boundSelection)
        m_boundSelection = e->selection();
}

void NoteEditorUiPersistenceCoordinator::applySavedCaret(const std::optional<EditorUiState>& hint,
                                                         const QString& noteId) {
    // The caret needs no layout, unlike the top line: typed before the restore has run, keys
    // would land where loading left the caret and stop the restore.
    if (!mounted() || boundNoteId() != noteId.trimmed() || userEditedSinceBind() ||
        userMovedCaretSinceBind())
        return;
    std::optional<EditorUiState> saved = stateFromHolder(noteId.trimmed());
    if (!saved)
        saved = hint;
    if (saved && saved->cursorOffset)
        placeCaretKeepingView(*saved->cursorOffset, false);
}

std::optional<int> NoteEditorUiPersistenceCoordinator::scrollValueFor(const NoteBodyEditor* editor,
                                                                      int line, double residual) {
    if (!editor || !editor->isLayoutReady())
        return std::nullopt;
    QTextBlock block = editor->lineBlock(line);
    if (!block.isValid())
        return std::nullopt;
    // The scroll bar counts layout lines: the block's first one, then the wrapped lines of it
    // that the residual scrolls away. A long line shown as several pieces passes whole pieces
    // first.
    QAbstractTextDocumentLayout* layout = editor->document()->documentLayout();
    bool passed = false;
    while (residual > 0 && SoftBreaks::isContinuation(block.next())) {
        const qreal height = SoftBreaks::pieceHeight(*layout, block);
        if (height <= 0 || residual + 0.5 < height)
            break;
        residual -= height;
        block = block.next();
        passed = true;
    }
    if (passed) {
        layout->blockBoundingRect(block); // the piece the view lands in gives its rows below
        // The scroll range counted the landing piece as one row until it hears of its size.
        emit layout->documentSizeChanged(layout->documentSize());
    }
    int value = block.firstLineNumber();
    if (const QTextLayout* rows = block.layout(); rows && residual > 0) {
        // Rows are counted from the block's first row (the spaced layout moves every row down
        // alike), to the nearest row: comparing the raw positions came back one row short.
        const qreal top = rows->lineCount() > 0 ? rows->lineAt(0).y() : 0;
        for (int i = 1; i < rows->lineCount(); ++i) {
            const qreal row = rows->lineAt(i).y() - top;
            const qreal pitch = row - (rows->lineAt(i - 1).y() - top);
            if (row > residual + pitch / 2)
                break;
            ++value;
        }
    }
    const QScrollBar* bar = editor->verticalScrollBar();
    return std::clamp(value, bar->minimum(), bar->maximum());
}

std::optional<EditorUiState>
NoteEditorUiPersistenceCoordinator::stateFromHolder(const QString& noteId) const {
    if (!mounted())
        return std::nullopt;
    try {
        ProviderContainer& ref = m_content->container();
        if (ref.isTearingDown())
            return std::nullopt;
        for (const RecentOpenedNote& entry : ref.read(recentOpenedNotesProvider).state())
            if (entry.noteId == noteId)
                return entry.editorState;
    } catch (...) {
    }
    return std::nullopt;
}

QCoro::Task<std::optional<EditorUiState>>
NoteEditorUiPersistenceCoordinator::stateFromFile(QString noteId) {
    try {
        co_await RecentOpenedNotesRepository::waitForPendingIo();
        const QList<RecentOpenedNote> list = co_await m_repository.load();
        for (const RecentOpenedNote& entry : list)
            if (entry.noteId == noteId)
                co_return entry.editorState;
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[restore] load from storage failed noteId=") + noteId,
                       error);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<EditorUiState>>
NoteEditorUiPersistenceCoordinator::resolveStateForRestore(std::optional<EditorUiState> hint,
                                                           QString noteId, QString reason) {
    // The holder carries the newest state this process stored; a hint was read from it earlier
    // and may predate the state saved when the note was last left.
    if (auto state = stateFromHolder(noteId))
        co_return state;
    if (hint)
        co_return hint;
    if (auto state = co_await stateFromFile(noteId))
        co_return state;
    if (reason == QLatin1String("app_restore") && mounted()) {
        co_await m_content->container().read(recentOpenedNotesProvider).refresh();
        if (auto state = stateFromHolder(noteId))
            co_return state;
        if (auto state = co_await stateFromFile(noteId))
            co_return state;
    }
    co_return std::nullopt;
}

namespace {

// A dialog or card open, or a list or field the user put the focus in while the note loaded.
bool focusHeldElsewhere(const QWidget* editor) {
    if (QApplication::activeModalWidget() || AdaptiveModal::holdsFocus())
        return true;
    const QWidget* focus = editor->window()->focusWidget();
    return focus && focus != editor && focus->isVisible() && takesTypedText(focus);
}

} // namespace

QCoro::Task<bool> NoteEditorUiPersistenceCoordinator::restoreUiState(
    std::optional<EditorUiState> hint, QString noteId, QString reason) {
    auto self = shared_from_this();
    noteId = noteId.trimmed();
    if (noteId.isEmpty() || !mounted())
        co_return false;
    const std::optional<QString> bound = boundNoteId();
    if (bound != noteId) {
        appLog().info(QStringLiteral("[restore] skip reason=%1 target=%2 bound=%3")
                          .arg(reason, noteId, bound.value_or(QString())));
        co_return false;
    }
    // However it ends, the note's saved state has had its chance.
    auto settle = qScopeGuard([this, noteId] {
        m_restoringSavedView = false;
        if (boundNoteId() == noteId)
            m_awaitingRestoreUntil.reset();
    });
    if (userEditedSinceBind()) {
        appLog().info(QStringLiteral("[restore] skip (edited since open) reason=%1 noteId=%2")
                          .arg(reason, noteId));
        co_return false;
    }
    if (reason == QLatin1String("app_restore"))
        beginStartupLifecycleSuppress();
    appLog().info(QStringLiteral("[restore] start reason=%1 noteId=%2").arg(reason, noteId));
    const std::optional<EditorUiState> saved = co_await resolveStateForRestore(hint, noteId, reason);
    if (!saved) {
        appLog().info(QStringLiteral("[restore] no savedUiState noteId=") + noteId);
        co_return false;
    }
    m_restoringSavedView = boundNoteId() == noteId;
    appLog().info(QStringLiteral("[restore] loaded savedUiState noteId=%1 topLine=%2 "
                                 "residual=%3 cursor=%4 keyboard=%5")
                      .arg(noteId, orNull(saved->topLineIndex),
                           QString::number(saved->topLinePixelOffset, 'f', 1),
                           orNull(saved->cursorOffset),
                           saved->isKeyboardVisible
                               ? (*saved->isKeyboardVisible ? QStringLiteral("true")
                                                            : QStringLiteral("false"))
                               : QStringLiteral("null")));
    const int line = saved->topLineIndex.value_or(0);
    const bool scrolled = co_await restoreScrollPosition(
        noteId, saved->topLineIndex ? line : -1, saved->topLinePixelOffset);
    if (!mounted())
        co_return false;
    const bool wantsScroll =
        saved->topLineIndex && (line > 0 || saved->topLinePixelOffset > 2);
    if (wantsScroll && !scrolled)
        co_return false;
    // The user may have switched notes or typed while this ran: the caret and the focus are
    // theirs now.
    if (boundNoteId() != noteId || userEditedSinceBind()) {
        clearStartupLifecycleSuppress();
        co_return false;
    }
    NoteBodyEditor* e = editor();
    if (!e)
        co_return false;
    if (saved->cursorOffset && !userMovedCaretSinceBind())
        placeCaretKeepingView(*saved->cursorOffset, true);
    clearStartupLifecycleSuppress();
    if (reason == QLatin1String("app_restore")) {
        // The restored note is where the user types next: the editor takes the focus (in a
        // window not shown yet, once it is), unless a dialog or another field holds it.
        if (!focusHeldElsewhere(e))
            e->setFocus(Qt::OtherFocusReason);
        if (!saved->isKeyboardVisible.value_or(false)) {
            appLog().info(QStringLiteral("[restore] done noteId=") + noteId);
            co_return true;
        }
        co_await QCoro::sleepFor(kLayoutPass);
        if (!mounted() || boundNoteId() != noteId || !editor())
            co_return false;
        if (auto* im = QGuiApplication::inputMethod())
            im->show();
        appLog().info(QStringLiteral("[restore] done noteId=") + noteId);
        co_return true;
    }
    // An on-screen keyboard that was down for this note goes down again; without one the
    // editor keeps the focus a keyboard open gave it.
    QInputMethod* im = QGuiApplication::inputMethod();
    if (e->hasFocus() && im && im->isVisible()) {
        e->clearFocus();
        im->hide();
    }
    appLog().info(QStringLiteral("[restore] done (keyboard not restored) noteId=%1 reason=%2")
                      .arg(noteId, reason));
    co_return true;
}

QCoro::Task<bool> NoteEditorUiPersistenceCoordinator::restoreScrollPosition(QString noteId,
                                                                            int line,
                                                                            double residual) {
    if (line < 0 || (line == 0 && residual <= 2)) {
        clearPendingScrollRestore();
        co_return true;
    }
    m_restoreLoopActive = true;
    try {
        co_await restoreLoop(noteId, line, residual);
    } catch (...) {
        m_restoreLoopActive = false;
        clearPendingScrollRestore();
        throw;
    }
    m_restoreLoopActive = false;
    clearPendingScrollRestore();
    co_return m_committedTopLine.has_value();
}

QCoro::Task<void> NoteEditorUiPersistenceCoordinator::restoreLoop(QString noteId, int line,
                                                                  double residual) {
    m_pendingRestoreNoteId = noteId;
    m_pendingRestoreLine = line;
    m_pendingRestoreResidual = residual;
    m_committedTopLine.reset();
    QElapsedTimer clock;
    clock.start();
    for (int pass = 0;; ++pass) {
        NoteBodyEditor* e = editor();
        if (!mounted() || !e || boundNoteId() != noteId)
            co_return; // rebound or gone: nothing to commit
        const bool lastPass = pass + 1 >= kRestoreLoopMaxPasses ||
                              clock.elapsed() >= kRestoreLoopMaxMs;
        if (const std::optional<int> target = scrollValueFor(e, line, residual)) {
            const bool moved = applyScrollValue(*target);
            if (!moved && e->firstVisibleLine() == line) {
                commitRestoredAnchor(line, residual);
                co_return;
            }
            // The line cannot reach the top (the text below it is shorter than the view):
            // the clamped position is the nearest one, keep it.
            const bool clampedAtEnd = *target >= e->verticalScrollBar()->maximum();
            if (!moved && (clampedAtEnd || lastPass)) {
                commitRestoredAnchor(std::max(0, e->firstVisibleLine()),
                                     e->firstVisibleLinePixelOffset());
                if (!m_committedTopLine) // the clamped position is the top itself
                    m_committedTopLine = 0;
                co_return;
            }
        }
        if (lastPass)
            co_return;
        co_await QCoro::sleepFor(kLayoutPass);
    }
}

bool NoteEditorUiPersistenceCoordinator::applyScrollValue(int target) {
    NoteBodyEditor* e = editor();
    if (!e)
        return false;
    QScrollBar* bar = e->verticalScrollBar();
    const int clamped = std::clamp(target, bar->minimum(), bar->maximum());
    const bool jump = bar->value() != clamped;
    if (jump)
        bar->setValue(clamped);
    if (NoteBodyEditor* e = editor())
        e->overrideLastScrollOffset(clamped);
    return jump;
}

void NoteEditorUiPersistenceCoordinator::commitRestoredAnchor(int line, double residual) {
    if (line <= 0 && residual <= 2)
        return;
    m_committedTopLine = line;
    m_committedResidual = residual;
    if (NoteBodyEditor* e = editor())
        e->overrideTopLineAnchor(line, residual);
    m_graceUntil = now().addMSecs(kGraceMs);
    clearPendingScrollRestore();
}

void NoteEditorUiPersistenceCoordinator::clearPendingScrollRestore() {
    m_pendingRestoreNoteId.reset();
    m_pendingRestoreLine.reset();
    m_pendingRestoreResidual = 0;
}

void NoteEditorUiPersistenceCoordinator::reapplyPendingScrollRestoreIfNeeded() {
    NoteBodyEditor* e = editor();
    if (!e || !e->isLayoutReady())
        return;
    const int value = e->verticalScrollBar()->value();
    if (m_restoreLoopActive && m_pendingRestoreNoteId && m_pendingRestoreLine) {
        if (boundNoteId() == m_pendingRestoreNoteId) {
            const auto target = scrollValueFor(e, *m_pendingRestoreLine, m_pendingRestoreResidual);
            if (target && std::abs(*target - value) > 0)
                applyScrollValue(*target);
        }
        return;
    }
    if (isInGracePeriod() && m_committedTopLine && *m_committedTopLine > 0) {
        const auto target = scrollValueFor(e, *m_committedTopLine, m_committedResidual);
        // Only a fall back to the top is undone; a user's own scroll stays.
        if (target && *target != value && value < 1)
            applyScrollValue(*target);
    }
}

// ---- the scheduler ------------------------------------------------------------------------------

namespace {

// Tells the scheduler when the editor is shown or resized again: a note switch may hide the
// editor while the note loads, after its first layout was reported.
class ShowWatcher final : public QObject {
public:
    ShowWatcher(QObject* watched, std::function<void()> onShown)
        : m_onShown(std::move(onShown)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
            QTimer::singleShot(0, this, m_onShown);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onShown;
};

} // namespace

NoteEditorUiRestoreScheduler::NoteEditorUiRestoreScheduler(NoteEditorContent& content)
    : m_content(&content) {
    if (NoteBodyEditor* editor = content.editor()) {
        auto* watcher = new ShowWatcher(editor, [this] {
            if (m_pending)
                tryFulfill();
        });
        // Goes with the editor; the scheduler outlives neither the editor's use nor this call.
        watcher->setParent(editor);
        m_watcher = watcher;
    }
}

NoteEditorUiRestoreScheduler::~NoteEditorUiRestoreScheduler() {
    delete m_watcher.data();
}

QCoro::Task<bool> NoteEditorUiRestoreScheduler::schedule(QString noteId, QString reason) {
    auto self = shared_from_this();
    noteId = noteId.trimmed();
    if (noteId.isEmpty())
        co_return false;
    if (m_pending)
        m_pending->done.complete(false);
    m_pending = Pending{noteId, reason, Completer<bool>()};
    Completer<bool> done = m_pending->done;
    tryFulfill();
    co_return co_await done.future();
}

void NoteEditorUiRestoreScheduler::cancel() {
    if (m_pending)
        m_pending->done.complete(false);
    m_pending.reset();
}

std::optional<QString> NoteEditorUiRestoreScheduler::scheduledNoteId() const {
    if (m_pending)
        return m_pending->noteId;
    if (m_running)
        return m_runningNoteId;
    return std::nullopt;
}

void NoteEditorUiRestoreScheduler::tryFulfill() {
    if (m_running || !m_pending || !m_content || !m_content->isMounted())
        return;
    const auto bound = m_content->boundNoteId();
    if (!bound || bound->trimmed().isEmpty() || bound->trimmed() != m_pending->noteId)
        return;
    if (!m_content->editor() || !m_content->editor()->isLayoutReady())
        return;
    m_running = true;
    m_runningNoteId = m_pending->noteId;
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    fireAndForget(run(std::move(pending)), QStringLiteral("[restore] run"));
}

QCoro::Task<void> NoteEditorUiRestoreScheduler::run(Pending pending) {
    auto self = shared_from_this();
    try {
        bool result = false;
        NoteEditorUiPersistencePart* persistence =
            m_content ? m_content->persistence() : nullptr;
        if (persistence) {
            std::optional<EditorUiState> hint = m_content->takePendingRestoreState();
            result = co_await persistence->restoreUiState(hint, pending.noteId, pending.reason);
        }
        pending.done.complete(result);
    } catch (...) {
        pending.done.fail(std::current_exception());
    }
    m_running = false;
    if (m_pending)
        tryFulfill();
}
