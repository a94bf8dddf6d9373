/*
 * Shows one editing session as one of four bodies in a stack: loading, error, empty or editor.
 * Data runs both ways: typing goes to the session through updateContent(), and session changes
 * come back through syncFromSession(), which picks the body and reloads or patches the text.
 * m_applying marks the screen's own writes so that they do not return as edits, and m_shownEpoch
 * ties the editor's text to the session it was loaded from. Opening a note only starts a load; its
 * outcome reaches the screen through the session's state.
 */
#include "widgets/note/note_editor_screen.h"

#include "analytics/analytics_service.h"
#include "core_bridge/core_lib.h"
#include "markdown_highlight/highlight_style.h"
#include "platform/async_task.h"
#include "platform/state_container.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/last_editor_session_manager.h"
#include "theme/desktop_compact_theme.h"
#include "theme/text_scale_scope.h"
#include "utils/show_toast.h"
#include "l10n/app_localizations.h"
#include "widgets/note/editor/editor_command_manager.h"
#include "widgets/note/editor/markdown_editor.h"
#include "widgets/note/editor/template_session.h"
#include "widgets/note/note_body_editor.h"
#include "widgets/tag/note_tags_bar.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A failed load is toasted at most once per note in this time.
constexpr qint64 kFailureToastIntervalMs = 3000;

// Builds a body whose message stays vertically centred between two stretches. With a null `button`
// the body has none and `buttonText` goes unused. The widgets belong to `parent` through the body,
// so the pointers handed out must not be deleted by the caller.
QWidget* messageBody(QWidget* parent, const QString& name, QLabel** label,
                     QPushButton** button, const QString& buttonText) {
    auto* body = new QWidget(parent);
    body->setObjectName(name);
    auto* layout = new QVBoxLayout(body);
    layout->addStretch(1);
    *label = new QLabel(body);
    (*label)->setAlignment(Qt::AlignCenter);
    (*label)->setWordWrap(true);
    applyTextRole(*label, TextRole::BodyMedium);
    layout->addWidget(*label);
    if (button) {
        *button = new QPushButton(buttonText, body);
        layout->addWidget(*button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return body;
}

} // namespace

// The order of the steps counts: all bodies, the editor and its command manager exist before any
// signal or listener is connected, and the first syncFromSession() comes last because it touches
// nearly all of them.
NoteEditorScreen::NoteEditorScreen(ProviderContainer& container,
                                   NoteEditorSearchIndicatorNotifier* searchIndicator,
                                   std::optional<QString> layoutNotice,
                                   bool hostedByNoteDetailRoute, QWidget* parent)
    : QWidget(parent), m_container(container), m_searchIndicator(searchIndicator),
      m_hostedByNoteDetailRoute(hostedByNoteDetailRoute) {
    setObjectName(QStringLiteral("NoteEditorScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolsBar = new QWidget(this);
    m_toolsBar->setObjectName(QStringLiteral("editorDesktopToolsBar"));
    m_toolsBar->setAttribute(Qt::WA_StyledBackground);
    auto* bar = new QHBoxLayout(m_toolsBar);
    bar->setContentsMargins(8, 0, 8, 0);
    m_notice = new QLabel(m_toolsBar);
    m_notice->setObjectName(QStringLiteral("layoutNotice"));
    m_notice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // An ignored size hint keeps a long notice from widening the window; updateNoticeText() elides
    // it to the width the layout grants.
    m_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    applyTextRole(m_notice, TextRole::BodySmall);
    bar->addWidget(m_notice, 1);
    layout->addWidget(m_toolsBar);
    // The note's space and tags, until the properties panel takes them over.
    auto* tagsBar = new NoteTagsBar(m_container, this);
    // Stays hidden until showBody() switches to the editor.
    tagsBar->hide();
    layout->addWidget(tagsBar);

    m_bodies = new QStackedWidget(this);
    QLabel* loadingLabel = nullptr;
    m_loadingBody = messageBody(m_bodies, QStringLiteral("editorLoadingBody"), &loadingLabel,
                                nullptr, QString());
    loadingLabel->setText(tr("Loading…"));
    m_errorBody = messageBody(m_bodies, QStringLiteral("editorErrorBody"), &m_errorLabel, &m_retry,
                              tr("Retry"));
    QLabel* emptyLabel = nullptr;
    QPushButton* newNote = nullptr;
    m_emptyBody = messageBody(m_bodies, QStringLiteral("editorEmptyBody"), &emptyLabel, &newNote,
                              tr("New Note"));
    emptyLabel->setText(tr("No note is open."));
    MarkdownEditor::Services services{nullptr, &m_container.read(analyticsServiceProvider),
                                      &m_container.read(highlightThemesProvider)};
    try {
        services.core = &m_container.read(coreLibApiProvider);
    } catch (const std::exception&) {
        // Built before the core library is ready (only tests of the shell do): the editor
        // still edits, painting plain text.
        services.core = nullptr;
    }
    m_editor = new NoteBodyEditor(services, m_bodies);
    m_editor->setObjectName(QStringLiteral("noteMarkdownEditor"));
    m_editor->setPlaceholderText(localizedText(AppLocalizations::of(this),
                                               QStringLiteral("Title and body…"),
                                               QStringLiteral("标题和正文…")));
    // Tab, Shift+Tab and Enter go to the template marks first (the command manager's keys).
    m_templates = new TemplateSessionManager(this);
    m_commands = std::make_unique<EditorCommandManager>(
        *m_editor, *m_templates,
        [](const QString& message) { showToast(message, ToastType::Info); },
        [](const QString& message) { showToast(message, ToastType::Error); });
    m_editor->document()->setDocumentMargin(8);
    for (QWidget* body : {m_loadingBody, m_errorBody, m_emptyBody, static_cast<QWidget*>(m_editor)})
        m_bodies->addWidget(body);
    layout->addWidget(m_bodies, 1);

    connect(m_retry, &QPushButton::clicked, this, [this] {
        // The id is read at the click, so a retry goes to the note the session is on by then.
        if (const auto& id = m_container.read(noteEditorProvider).currentNoteId())
            loadOpenedNote(*id);
    });
    connect(newNote, &QPushButton::clicked, this, [this] {
        fireAndForget(m_container.read(noteEditorProvider).startBlankNoteSession(),
                      QStringLiteral("[NOTE] new note"));
    });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // While another body is up, the editor still holds the text of an earlier note, which must
        // not be written into the session now being opened. The epoch test below covers the moment
        // when the session has already moved on but syncFromSession() has not yet loaded its text
        // here.
        if (m_applying || m_bodyKind != Body::editor)
            return;
        auto& session = m_container.read(noteEditorProvider);
        if (m_shownEpoch != session.sessionEpoch())
            return;
        // Format passes do not change the text; only real edits reach the session.
        const QString text = m_editor->textForSaving();
        if (text != session.state().content)
            session.updateContent(text);
    });

    m_container.listen(noteEditorProvider, this,
                       [this](const auto&, const auto&) { syncFromSession(); });
    // A blank start can leave the session's state as it was (nothing open before): the blank
    // session's flag tells the screen.
    m_container.listen(noteEditorExplicitBlankSessionProvider, this,
                       [this](const auto&, const auto&) { syncFromSession(); });
    m_container.listen(openedNoteIdProvider, this,
                       [this](const auto&, const auto&) { followOpenedNote(); });

    // A quit saves what was typed since the last autosave. The hook reaches only the
    // container, which outlives this screen.
    ProviderContainer* owner = &m_container;
    m_exitHook = m_container.read(desktopEditorExitPersistenceProvider).setPersistHook(
        [owner] { return owner->read(noteEditorProvider).saveNow(); });

    // The listeners above serve later changes; these calls apply what already holds at
    // construction. The session's present state is shown first, then a load starts if a note id
    // was set before the screen existed.
    setLayoutNotice(std::move(layoutNotice));
    restyle();
    syncFromSession();
    followOpenedNote();
}

NoteEditorScreen::~NoteEditorScreen() {
    m_container.read(desktopEditorExitPersistenceProvider).clearPersistHook(m_exitHook);
    // The commands hold the editor; they go first.
    m_commands.reset();
}

QString NoteEditorScreen::errorText() const {
    return m_errorLabel->text();
}

// With no id or an empty one nothing is loaded, and the body shown stays whatever
// syncFromSession() chose.
void NoteEditorScreen::followOpenedNote() {
    const std::optional<QString> id = m_container.read(openedNoteIdProvider).state();
    if (id && !id->isEmpty())
        loadOpenedNote(*id);
}

void NoteEditorScreen::loadOpenedNote(const QString& noteId) {
    QPointer<NoteEditorScreen> self(this);
    // The pointer and the id are parameters, not captures: a coroutine copies its parameters into
    // its own frame, while captures live in the lambda object, which is gone once this function
    // returns with the load still suspended.
    auto load = [](QPointer<NoteEditorScreen> self, QString noteId) -> QCoro::Task<void> {
        auto& session = self->m_container.read(noteEditorProvider);
        const bool loaded = co_await session.loadNote(noteId);
        // The screen can be destroyed while the load is suspended, so this test comes before any
        // further use of `self`.
        if (!self)
            co_return;
        // A note that was replaced by another while it loaded is not recorded as the last one.
        if (loaded) {
            // The note reopens at the next launch.
            if (self->m_container.read(openedNoteIdProvider).state() == noteId)
                co_await LastEditorSessionManager::setLastEditor(noteId);
            co_return;
        }
        // A false result alone is no reason for a message: the user may have moved on to another
        // note, the session may be loading again, or it may hold no error.
        const NoteEditorState& state = self->m_container.read(noteEditorProvider).state();
        // Only a failure of the note still being opened is reported.
        if (session.currentNoteId() != noteId || state.isLoading || !state.error)
            co_return;
        // Static, so the interval holds across all instances of the screen. Only a toast that was
        // shown restarts it: failures of one note at 0, 1000, 2500 and 3000 ms give toasts at 0
        // and 3000.
        static QHash<QString, qint64> lastToast;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto it = lastToast.constFind(noteId);
        if (it == lastToast.cend() || now - *it >= kFailureToastIntervalMs) {
            lastToast.insert(noteId, now);
            showToast(tr("The note could not be opened."), ToastType::Error);
        }
    };
    fireAndForget(load(self, noteId), QStringLiteral("[NOTE] open note"));
}

// Brings the screen in line with the session; the first case that matches wins: failed, loading,
// empty, editor. It also runs after the user's own typing has reached the session. The texts are
// equal then, so the editor is not written to, and caret and undo history stay as they are.
void NoteEditorScreen::syncFromSession() {
    auto& session = m_container.read(noteEditorProvider);
    const NoteEditorState& state = session.state();
    // A failed load leaves the previous note's detail in the session; that note is not shown
    // as if it were the one being opened.
    const bool loadFailed = state.error && !state.isLoading && session.currentNoteId() &&
                            session.currentNoteId() != state.noteDetailId;
    // An error that arrives while the current note is the loaded one does not count here, and its
    // text stays on screen. The early returns leave m_shownEpoch alone, so coming back to the same
    // session finds the editor's text still in place.
    if (loadFailed) {
        m_errorLabel->setText(tr("The note could not be opened.\n%1").arg(*state.error));
        showBody(Body::error);
        return;
    }
    if (state.isLoading) {
        showBody(Body::loading);
        return;
    }
    const quint64 epoch = session.sessionEpoch();
    // A blank session has neither detail nor id either; its flag alone tells it apart from having
    // nothing open and brings up the editor.
    if (!state.noteDetail && !session.currentNoteId() &&
        !m_container.read(noteEditorExplicitBlankSessionProvider).state()) {
        showBody(Body::empty);
        return;
    }
    // A new epoch means a different session, so the text is loaded afresh instead of being patched
    // into the old one.
    if (m_shownEpoch != epoch) {
        // Taken before loadText(), which replaces the text and with it the caret position of the
        // note being left.
        if (m_shownNoteId)
            m_caretByNote.insert(*m_shownNoteId, m_editor->textCursor().position());
        // textChanged fires inside the call; the flag keeps the loaded text from being handled as
        // typing.
        m_applying = true;
        m_editor->loadText(state.content);
        m_applying = false;
        m_shownEpoch = epoch;
        m_shownNoteId = state.noteDetailId;
        // Back to a note left earlier: the caret where it was.
        if (m_shownNoteId && m_caretByNote.contains(*m_shownNoteId)) {
            // The note may have become shorter since: a caret remembered at 500 lands at 320 in a
            // text of 320 characters.
            const int caret =
                std::min(m_caretByNote.value(*m_shownNoteId), int(m_editor->text().size()));
            m_editor->setSelection(LinearSelection::caret(caret));
            m_editor->makeCaretVisible();
        }
    } else if (state.content != m_editor->textForSaving()) {
        // The session's text was changed by someone other than this editor: one undo step,
        // the caret kept where it was as far as the new text allows.
        const int caret = std::min(m_editor->textCursor().position(), int(state.content.size()));
        m_applying = true;
        // Read-only is lifted for the write and put back afterwards, so the replacement does not
        // depend on whether the note is in the trash.
        const bool readOnly = m_editor->isReadOnly();
        m_editor->setReadOnly(false);
        m_editor->replaceRange(0, int(m_editor->text().size()), state.content,
                               LinearSelection::caret(caret));
        m_editor->setReadOnly(readOnly);
        m_applying = false;
    }
    // A blank note that got its id on its first save is that stored note from now on.
    m_shownNoteId = state.noteDetailId;
    // A note in the trash is read-only until it is restored.
    m_editor->setReadOnly(state.noteDetail && state.noteDetail->deletedAt.has_value() &&
                          state.noteDetailId == session.currentNoteId());
    // Comes last, so the editor appears only once it holds the right text and read-only state.
    showBody(Body::editor);
}

// The one place that switches bodies. The textChanged handler relies on m_bodyKind, so changing
// the stack's widget directly would let the two disagree.
void NoteEditorScreen::showBody(Body body) {
    m_bodyKind = body;
    // The constructor holds the tags bar only in a local variable, so it is looked up here by
    // type; it has to remain a direct child of the screen to be found.
    if (auto* tagsBar = findChild<NoteTagsBar*>(QString(), Qt::FindDirectChildrenOnly))
        tagsBar->setVisible(body == Body::editor);
    switch (body) {
    case Body::loading:
        m_bodies->setCurrentWidget(m_loadingBody);
        break;
    case Body::error:
        m_bodies->setCurrentWidget(m_errorBody);
        break;
    case Body::empty:
        m_bodies->setCurrentWidget(m_emptyBody);
        break;
    case Body::editor:
        m_bodies->setCurrentWidget(m_editor);
        break;
    }
}

// The tooltip carries the full text because the label may show it shortened. Without a notice the
// label is hidden and its old text is left in it.
void NoteEditorScreen::setLayoutNotice(std::optional<QString> notice) {
    m_layoutNotice = std::move(notice);
    m_notice->setVisible(m_layoutNotice.has_value());
    m_notice->setToolTip(m_layoutNotice.value_or(QString()));
    updateNoticeText();
}

void NoteEditorScreen::updateNoticeText() {
    if (!m_layoutNotice)
        return;
    // Eliding starts from the full notice, not from the label's present text, so words cut off in
    // a narrow window return when it widens.
    const int available = std::max(0, m_notice->width());
    m_notice->setText(
        m_notice->fontMetrics().elidedText(*m_layoutNotice, Qt::ElideRight, available));
}

void NoteEditorScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateNoticeText();
}

void NoteEditorScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // restyle() sets style sheets on child widgets and not on the screen itself, so it does not
    // bring this handler back in.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

void NoteEditorScreen::restyle() {
    const AppTheme& theme = AppTheme::current();
    m_toolsBar->setFixedHeight(int(std::lround(DesktopCompactContext::workspaceToolbarHeight())));
    // The selector is the object name given in the constructor, and the two must stay equal. It
    // also keeps the background to the bar; a rule without a selector would pass on to the label
    // inside.
    m_toolsBar->setStyleSheet(QStringLiteral("#editorDesktopToolsBar { background: %1; }")
                                  .arg(cssColor(theme.colors.surfaceContainerHigh)));
    m_notice->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurfaceVariant)));
    // A font change alters the text's width without any resize, so the notice is measured again
    // here.
    updateNoticeText();
}
