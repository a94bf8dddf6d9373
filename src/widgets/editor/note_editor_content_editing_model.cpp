/*
 * Turns what happens in one note's body editor into application state: text goes to the host's
 * callback and the template session, focus to the toolbar, and headings, tags and the viewport top
 * to the editor state holder. The constructor makes and loads the editor, but text, caret, scroll
 * and focus changes are reported only from attach on. A scroll step records the position and
 * restarts a debounce that publishes the viewport top; a second timer, or the release of the
 * scroll bar's handle, ends the gesture. Deferred work checks again that the editor is still
 * mounted, and dispose deletes the editor.
 */
#include "widgets/editor/note_editor_content_editing_model.h"

#include "providers/editor_state_notifier.h"
#include "widgets/editor/engine/template_session.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_content_parts.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace {
// The editor counts as at its top while less than this much of the first line is scrolled away.
constexpr double kEdgeSlackPx = 4;
} // namespace

NoteEditorContentEditingModel::NoteEditorContentEditingModel(Inputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_focusLossTimer(new QTimer(this)),
      m_viewportTopOffsetDebounce(new QTimer(this)), m_scrollIdle(new QTimer(this)) {
    // Made without a parent: a layout may adopt the widget later. The QPointer turns null if that
    // parent deletes it first, which is why the methods below test m_editor.
    m_editor = m_inputs.document ? new NoteBodyEditor(*m_inputs.document)
                                 : new NoteBodyEditor(m_inputs.services);
    m_editor->setObjectName(QStringLiteral("noteMarkdownEditor"));
    m_editor->loadText(m_inputs.initialContent);
    // The baseline that onSaveableTextChanged compares with, so that the first edit reports an
    // empty-state change only if there is one.
    m_isContentEmpty = m_editor->noteDocument().isEmpty();

    // The delays are exact: a coarse timer may fire a few percent early.
    m_focusLossTimer->setTimerType(Qt::PreciseTimer);
    m_viewportTopOffsetDebounce->setTimerType(Qt::PreciseTimer);
    m_focusLossTimer->setSingleShot(true);
    m_focusLossTimer->setInterval(kFocusLossDelayMs);
    // A focus loss at 0 ms followed by a return at 60 ms stops this timer, so the toolbar sees no
    // flicker; without a return it hears of the loss at 100 ms.
    connect(m_focusLossTimer, &QTimer::timeout, this, [this] {
        // A focus regained meanwhile was reported already; nothing is reported for the loss.
        if (!mounted() || !m_editor || m_editor->hasFocus())
            return;
        if (m_toolbar)
            m_toolbar->setEditorFocused(false);
    });
    m_viewportTopOffsetDebounce->setSingleShot(true);
    m_viewportTopOffsetDebounce->setInterval(kViewportTopDebounceMs);
    // Each scroll step restarts the 42 ms: steps at 0, 16 and 32 ms give one timeout, at about 74
    // ms.
    connect(m_viewportTopOffsetDebounce, &QTimer::timeout, this,
            [this] { publishViewportTopOffset(); });
    m_scrollIdle->setSingleShot(true);
    m_scrollIdle->setInterval(kScrollIdleMs);
    connect(m_scrollIdle, &QTimer::timeout, this, [this] { scrollGestureEnded(); });

    connect(m_editor, &MarkdownEditor::headingsChanged, this,
            [this](const QList<MarkdownHeading>& headings) {
                if (auto* state = editorState())
                    state->updateHeadingItems(headings);
            });
    connect(m_editor, &MarkdownEditor::ancestorTagsChanged, this,
            [this](const QList<AstTag>& tags) {
                if (auto* state = editorState())
                    state->updateAncestorAstTags(tags);
            });
    m_editor->installEventFilter(this);
}

NoteEditorContentEditingModel::~NoteEditorContentEditingModel() {
    dispose();
}

QScrollBar* NoteEditorContentEditingModel::scrollController() const {
    return m_editor ? m_editor->verticalScrollBar() : nullptr;
}

// Without an isMounted callback the editor counts as mounted until it is disposed or deleted.
bool NoteEditorContentEditingModel::mounted() const {
    return !m_disposed && m_editor && (!m_inputs.isMounted || m_inputs.isMounted());
}

// Resolved anew on each call, so a changed provider takes effect at once. Null means there is
// nowhere to publish, and callers skip their work.
EditorStateNotifier* NoteEditorContentEditingModel::editorState() const {
    const EditorStateProvider* provider =
        m_inputs.resolveEditorStateProvider ? m_inputs.resolveEditorStateProvider() : nullptr;
    if (!provider || !m_inputs.ref || m_inputs.ref->isTearingDown())
        return nullptr;
    return &m_inputs.ref->read(*provider);
}

// Call once, before dispose: the editor is used unchecked here, and a second call would connect
// every listener again, so that each edit would count twice.
void NoteEditorContentEditingModel::attach(NoteEditorToolbarPart* toolbar) {
    m_toolbar = toolbar;
    m_attached = true;
    // Focus events before this point were ignored by onContentFocusChanged, so the toolbar is
    // given the present state.
    if (m_toolbar)
        m_toolbar->setEditorFocused(m_editor->hasFocus());
    m_textConnections << connect(m_editor, &QPlainTextEdit::cursorPositionChanged, this,
                                 [this] { onContentValueChanged(); });
    m_textConnections << connect(&m_editor->noteDocument(), &NoteDocument::saveableTextChanged,
                                 this, &NoteEditorContentEditingModel::onSaveableTextChanged);
    m_textConnections << connect(m_editor->verticalScrollBar(), &QScrollBar::valueChanged, this,
                                 [this] { updateScrollOffset(); });
    m_textConnections << connect(m_editor->verticalScrollBar(), &QScrollBar::sliderReleased, this,
                                 [this] {
                                     // The release ends the gesture itself; an idle timer left
                                     // running would end it a second time.
                                     m_scrollIdle->stop();
                                     scrollGestureEnded();
                                 });
    // Gives a first offset, anchor and publish without any scrolling, one event-loop turn later so
    // that the caller can finish its setup.
    QTimer::singleShot(0, this, [this] {
        if (mounted())
            updateScrollOffset();
    });
}

void NoteEditorContentEditingModel::onContentValueChanged() {
    if (m_inputs.templateKeyHandler)
        m_inputs.templateKeyHandler->onValueChanged(m_editor->selection());
}

void NoteEditorContentEditingModel::onSaveableTextChanged(const QString& text) {
    if (!m_editor)
        return;
    const bool empty = text.isEmpty();
    // Only a change between empty and not empty is reported, so typing further into a filled note
    // does not make the host lay itself out again.
    if (empty != m_isContentEmpty) {
        m_isContentEmpty = empty;
        if (m_inputs.onEmptyStateChanged)
            m_inputs.onEmptyStateChanged();
    }
    // The session is refreshed from the editor's full text, not from the saveable text passed in.
    if (m_inputs.templateManager)
        m_inputs.templateManager->refreshSessionFromText(m_editor->text());
    // Counted before the callback, so a listener that reads userEditCount there already sees this
    // edit.
    ++m_userEditCount;
    if (m_inputs.onTextChanged)
        m_inputs.onTextChanged(text);
}

void NoteEditorContentEditingModel::reloadContent(const QString& text, bool newSession) {
    if (!m_editor)
        return;
    // Not an edit: the listeners are off while the text is replaced.
    for (const auto& connection : std::as_const(m_textConnections))
        disconnect(connection);
    m_textConnections.clear();
    if (newSession) {
        m_editor->loadText(text);
    } else {
        // A reload also reaches a note in the trash.
        const bool readOnly = m_editor->isReadOnly();
        // Read-only is lifted just for the replacement and then put back as it was, so the reload
        // does not make the note editable.
        m_editor->setReadOnly(false);
        m_editor->replaceRange(0, int(m_editor->text().size()), text, LinearSelection::caret(0));
        m_editor->setReadOnly(readOnly);
    }
    // Updated without calling onEmptyStateChanged: a caller that depends on the empty state has to
    // read it after the reload.
    m_isContentEmpty = m_editor->noteDocument().isEmpty();
    if (m_inputs.templateManager)
        m_inputs.templateManager->refreshSessionFromText(m_editor->text());
    // Before attach there is nothing to reconnect; connecting here anyway would double the
    // listeners once attach runs.
    if (m_attached) {
        m_textConnections << connect(&m_editor->noteDocument(), &NoteDocument::saveableTextChanged,
                                     this, &NoteEditorContentEditingModel::onSaveableTextChanged);
        m_textConnections << connect(m_editor, &QPlainTextEdit::cursorPositionChanged, this,
                                     [this] { onContentValueChanged(); });
        m_textConnections << connect(m_editor->verticalScrollBar(), &QScrollBar::valueChanged, this,
                                     [this] { updateScrollOffset(); });
        m_textConnections << connect(m_editor->verticalScrollBar(), &QScrollBar::sliderReleased,
                                     this, [this] {
                                         m_scrollIdle->stop();
                                         scrollGestureEnded();
                                     });
    }
}

// The present text becomes the point that undo cannot go behind; the text itself stays.
void NoteEditorContentEditingModel::resetUndoHistoryBaseline() {
    if (m_editor)
        m_editor->document()->clearUndoRedoStacks();
}

void NoteEditorContentEditingModel::requestEditorFocus() {
    if (m_editor && m_editor->isEnabled() && m_editor->focusPolicy() != Qt::NoFocus)
        m_editor->setFocus(Qt::OtherFocusReason);
}

void NoteEditorContentEditingModel::scheduleNewNoteFocusRequest() {
    // After the view has been laid out and shown.
    QTimer::singleShot(0, this, [this] {
        if (!mounted())
            return;
        QTimer::singleShot(0, this, [this] {
            if (mounted())
                requestEditorFocus();
        });
    });
}

// Only watches: the result comes from the base class, so the events still reach the editor.
bool NoteEditorContentEditingModel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor) {
        switch (event->type()) {
        case QEvent::FocusIn:
            onContentFocusChanged(true);
            break;
        case QEvent::FocusOut:
            onContentFocusChanged(false);
            break;
        case QEvent::Show:
        case QEvent::Resize:
            if (m_waitingForLayout && mounted() && isScrollLayoutReady(m_editor)) {
                // Cleared before the call, so a resize caused by the listener itself does not call
                // it again.
                m_waitingForLayout = false;
                if (m_scrollReadinessListener)
                    m_scrollReadinessListener();
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void NoteEditorContentEditingModel::onContentFocusChanged(bool focused) {
    if (!m_attached)
        return;
    if (focused) {
        m_focusLossTimer->stop();
        if (m_toolbar)
            m_toolbar->setEditorFocused(true);
        return;
    }
    m_focusLossTimer->start();
}

void NoteEditorContentEditingModel::updateScrollOffset() {
    if (!m_editor)
        return;
    const double p = m_editor->verticalScrollBar()->value();
    // A jump back to the very top (a relayout) never replaces a real offset.
    if (p > 0.5 || m_lastScrollOffset < 0.5) {
        // With 12 recorded, a bar value of 0 leaves both the 12 and its anchor alone; with 0
        // recorded, 0 is taken and the anchor is refreshed. Offset and anchor change together here
        // so that they describe the same position.
        m_lastScrollOffset = p;
        captureTopLineAnchorFromRender();
    }
    // While the handle is held, a pause does not end the gesture; sliderReleased does.
    if (!m_editor->verticalScrollBar()->isSliderDown())
        m_scrollIdle->start();
    emit scrolled();
    // A publish asked for before this step would send this step's offset at once; the restarted
    // debounce sends it once scrolling pauses.
    ++m_scrollSteps;
    m_viewportTopOffsetDebounce->start();
}

// Without a visible, sized viewport the first visible line means nothing, so the previous anchor
// is kept.
void NoteEditorContentEditingModel::captureTopLineAnchorFromRender() {
    if (!isScrollLayoutReady(m_editor))
        return;
    m_topLineIndex = std::max(0, m_editor->firstVisibleLine());
    m_topLinePixelOffset = std::max(0.0, m_editor->firstVisibleLinePixelOffset());
}

void NoteEditorContentEditingModel::captureScrollOffsetForPersistence() {
    if (!m_editor)
        return;
    const double p = m_editor->verticalScrollBar()->value();
    // The same guard as in updateScrollOffset, turned round: a bar at the top does not overwrite a
    // recorded offset of 0.5 or more just before it is saved.
    if (!(p > 0.5) && m_lastScrollOffset >= 0.5)
        return;
    m_lastScrollOffset = p;
    captureTopLineAnchorFromRender();
}

// Changes only the recorded anchor and does not move the editor; the next recorded scroll step
// overwrites it.
void NoteEditorContentEditingModel::overrideTopLineAnchor(int line, double pixelOffset) {
    m_topLineIndex = std::max(line, 0);
    m_topLinePixelOffset = pixelOffset > 0 ? pixelOffset : 0; // also for NaN
}

std::optional<int> NoteEditorContentEditingModel::readViewportTopUtf16Offset() const {
    if (!isScrollLayoutReady(m_editor))
        return std::nullopt;
    const int line = m_editor->firstVisibleLine();
    if (line < 0 || line >= m_editor->lineCount())
        return std::nullopt;
    // The start of the first visible line, even when part of that line is scrolled away.
    return m_editor->offsetOf(LinePosition{line, 0});
}

void NoteEditorContentEditingModel::cancelViewportTopOffsetDebounce() {
    m_viewportTopOffsetDebounce->stop();
}

// publishViewportTopOffsetNow comes through here too, so even that publish happens in a later
// event-loop turn.
void NoteEditorContentEditingModel::publishViewportTopOffset() {
    // Requests within one event-loop turn make one publish.
    if (m_viewportTopPublishScheduled)
        return;
    m_viewportTopPublishScheduled = true;
    QTimer::singleShot(0, this, [this, steps = m_scrollSteps] {
        m_viewportTopPublishScheduled = false;
        // A request made at step 7 is dropped if step 8 comes before it runs; step 8 has restarted
        // the debounce, which asks again.
        if (steps == m_scrollSteps)
            publishViewportTopOffsetNowImpl();
    });
}

void NoteEditorContentEditingModel::publishViewportTopOffsetNowImpl() {
    EditorStateNotifier* state = editorState();
    if (!state || !mounted())
        return;
    const std::optional<int> offset = readViewportTopUtf16Offset();
    if (!offset)
        return;
    state->updateViewportTopOffset(*offset);
    const QScrollBar* bar = m_editor->verticalScrollBar();
    // With the bar at its minimum, 3 px of the first line scrolled away still counts as the top, 6
    // px does not.
    const bool atTop =
        bar->value() <= bar->minimum() && m_editor->firstVisibleLinePixelOffset() <= kEdgeSlackPx;
    // A text that fits the viewport has a maximum of 0 and is reported as at the top only, not at
    // both edges.
    const bool atBottom = bar->maximum() > 0 && bar->value() >= bar->maximum();
    emit viewportTopPublished(*offset, atTop, atBottom);
}

// After a wheel scroll the debounce has published at 42 ms already; this publishes again at 150
// ms. Without a state holder scrollIdle is not emitted either.
void NoteEditorContentEditingModel::scrollGestureEnded() {
    if (!mounted() || !editorState())
        return;
    publishViewportTopOffset();
    emit scrollIdle();
}

// Replaces the previous listener. The new one is not called from within this method but in a later
// turn, or once the layout is ready.
void NoteEditorContentEditingModel::registerScrollReadinessListener(
    std::function<void()> listener) {
    m_scrollReadinessListener = std::move(listener);
    scheduleScrollReadinessNotification();
}

void NoteEditorContentEditingModel::scheduleScrollReadinessNotification() {
    QTimer::singleShot(0, this, [this] {
        if (mounted())
            notifyScrollReadinessWhenLayoutReady();
    });
}

void NoteEditorContentEditingModel::notifyScrollReadinessWhenLayoutReady() {
    if (isScrollLayoutReady(m_editor)) {
        m_waitingForLayout = false;
        if (m_scrollReadinessListener)
            m_scrollReadinessListener();
        return;
    }
    // Told on the first show or resize that gives the editor a size.
    m_waitingForLayout = true;
}

// Accepts null, so callers need no check of their own before asking.
bool NoteEditorContentEditingModel::isScrollLayoutReady(const NoteBodyEditor* editor) {
    return editor && editor->isVisible() && editor->viewport()->width() > 0 &&
           editor->viewport()->height() > 0;
}

void NoteEditorContentEditingModel::dispose() {
    if (m_disposed)
        return;
    // Set first: mounted() is false from here on, so calls already queued do nothing when they
    // run. It also makes the destructor's call harmless after an explicit dispose.
    m_disposed = true;
    m_waitingForLayout = false;
    m_scrollReadinessListener = nullptr;
    for (const auto& connection : std::as_const(m_textConnections))
        disconnect(connection);
    m_textConnections.clear();
    m_scrollIdle->stop();
    if (m_editor) {
        // The filter goes before the widget, so a focus loss during deletion does not restart the
        // focus timer.
        m_editor->removeEventFilter(this);
        delete m_editor.data();
    }
    m_viewportTopOffsetDebounce->stop();
    m_focusLossTimer->stop();
    m_toolbar = nullptr;
}
