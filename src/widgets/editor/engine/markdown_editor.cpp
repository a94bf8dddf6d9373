#include "widgets/editor/engine/markdown_editor.h"

#include "core_bridge_generated.h"
#include "markdown_highlight/markdown_highlight.h"
#include "platform/app_error.h"
#include "platform/logger.h"
#include "widgets/common/shortcut_focus_area.h"
#include "widgets/editor/engine/code_line_offset_utils.h"
#include "widgets/editor/engine/markdown_new_line.h"
#include "widgets/editor/engine/markdown_renderer.h"
#include "widgets/common/spaced_line_layout.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace {

// A run of characters this long without a space cannot wrap at a word anyway, and laying it
// out at word boundaries looks ahead to the run's end for every line it makes: 200,000 letters
// froze the window for 7 s, at every open.
constexpr int kLongUnbrokenRun = 5000;

bool hasLongUnbrokenRun(const QString& text)
{
    int run = 0;
    for (const QChar c : text) {
        if (c.isSpace())
            run = 0;
        else if (++run >= kLongUnbrokenRun)
            return true;
    }
    return false;
}

} // namespace

MarkdownEditor::MarkdownEditor(Services services, QWidget* parent)
    : QPlainTextEdit(parent), m_document(new NoteDocument(services, this))
{
    attachDocument();
}

MarkdownEditor::MarkdownEditor(NoteDocument& document, QWidget* parent)
    : QPlainTextEdit(parent), m_document(&document)
{
    attachDocument();
}

void MarkdownEditor::attachDocument()
{
    markShortcutFocusArea(this, ShortcutFocusArea::editor);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QTextDocument* text = m_document->textDocument();
    if (!qobject_cast<SpacedLineLayout*>(text->documentLayout()))
        text->setDocumentLayout(new SpacedLineLayout(text, kLineHeight));
    setDocument(text);
    text->setDefaultFont(font());
    setTabChangesFocus(false);
    m_renderer = new MarkdownRenderer(*this, *m_document, this);
    connect(m_document, &NoteDocument::ancestorTagsChanged, this,
            &MarkdownEditor::ancestorTagsChanged);
    connect(m_document, &NoteDocument::headingsChanged, this, &MarkdownEditor::headingsChanged);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &MarkdownEditor::scheduleCursorContext);
    connect(this, &QPlainTextEdit::selectionChanged, this, &MarkdownEditor::scheduleCursorContext);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MarkdownEditor::countScrollSignal, Qt::UniqueConnection);
    // The text document merges every typed character of a line into one undo command until
    // something else happens: without a pause closing it, one undo took back minutes of typing
    // and saves.
    m_undoPause = new QTimer(this);
    m_undoPause->setSingleShot(true);
    m_undoPause->setInterval(kUndoPauseMs);
    connect(m_undoPause, &QTimer::timeout, this, &MarkdownEditor::closeUndoStep);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &MarkdownEditor::followCaretForUndoStep);
}

MarkdownEditor::~MarkdownEditor()
{
    // The base class lets go of the text after this class's members are gone; its last
    // signals must not reach them.
    disconnect(m_document, nullptr, this, nullptr);
    disconnect(this, nullptr, this, nullptr);
}

void MarkdownEditor::loadText(const QString& text)
{
    m_pending.reset();
    // Chosen before the text is laid out, which the load does.
    const QTextOption::WrapMode wrap = hasLongUnbrokenRun(text)
                                           ? QTextOption::WrapAnywhere
                                           : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != wrap)
        setWordWrapMode(wrap);
    m_document->load(text);
    moveCaretToDocumentStart();
    // A note opened on screen shows styled from its first paint.
    m_renderer->invalidate();
    m_renderer->renderIfShown();
}

void MarkdownEditor::reloadText(const QString& text)
{
    const bool readOnly = isReadOnly();
    setReadOnly(false);
    m_document->applyOutsideChange(
        [&] { replaceRange(0, int(this->text().size()), text, LinearSelection::caret(0)); });
    setReadOnly(readOnly);
}

QString MarkdownEditor::text() const
{
    return m_document->text();
}

bool MarkdownEditor::usesCrlfLineBreaks() const
{
    return m_document->usesCrlfLineBreaks();
}

QString MarkdownEditor::textForSaving() const
{
    return m_document->textForSaving();
}

int MarkdownEditor::clamp(int offset) const
{
    return std::clamp(offset, 0, document()->characterCount() - 1);
}

LinearSelection MarkdownEditor::selection() const
{
    const QTextCursor cursor = textCursor();
    return {cursor.anchor(), cursor.position()};
}

void MarkdownEditor::setSelection(LinearSelection selection)
{
    QTextCursor cursor(document());
    cursor.setPosition(clamp(selection.base));
    cursor.setPosition(clamp(selection.extent), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void MarkdownEditor::replaceRange(int start, int end, const QString& replacement,
                                  LinearSelection after)
{
    // Commands, templates and the core's text edits all come through here.
    if (isReadOnly())
        return;
    const int from = clamp(std::min(start, end));
    const int to = clamp(std::max(start, end));
    const QString inserted = code_line_offset::normalizeLineBreaks(replacement);
    // A pasted long run wraps anywhere from now on (see loadText), before it is laid out.
    if (wordWrapMode() != QTextOption::WrapAnywhere && hasLongUnbrokenRun(inserted))
        setWordWrapMode(QTextOption::WrapAnywhere);
    if (from != to || !inserted.isEmpty()) {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        if (inserted.isEmpty())
            cursor.removeSelectedText();
        else
            cursor.insertText(inserted);
        cursor.endEditBlock();
    }
    setSelection(after);
}

void MarkdownEditor::editBlock(const std::function<void()>& edit)
{
    QTextCursor bracket(document());
    bracket.beginEditBlock();
    try {
        edit();
    } catch (...) {
        bracket.endEditBlock();
        throw;
    }
    bracket.endEditBlock();
}

int MarkdownEditor::lineCount() const
{
    return document()->blockCount();
}

QTextBlock MarkdownEditor::blockAt(int line) const
{
    return document()->findBlockByNumber(std::clamp(line, 0, lineCount() - 1));
}

QString MarkdownEditor::lineText(int line) const
{
    return blockAt(line).text();
}

LinePosition MarkdownEditor::positionOf(int offset) const
{
    const QTextBlock block = document()->findBlock(clamp(offset));
    return {block.blockNumber(), clamp(offset) - block.position()};
}

int MarkdownEditor::offsetOf(LinePosition position) const
{
    const QTextBlock block = blockAt(position.line);
    return block.position() + std::clamp(position.column, 0, block.length() - 1);
}

void MarkdownEditor::selectLine(int line)
{
    selectLines(line, line);
}

void MarkdownEditor::selectLines(int first, int last)
{
    const QTextBlock a = blockAt(std::min(first, last));
    const QTextBlock b = blockAt(std::max(first, last));
    setSelection({a.position(), b.position() + b.length() - 1});
}

void MarkdownEditor::moveSelectedLines(bool up)
{
    const LinearSelection sel = selection();
    const QTextBlock first = document()->findBlock(sel.start());
    const QTextBlock last = document()->findBlock(sel.end());
    const QTextBlock other = up ? first.previous() : last.next();
    if (!other.isValid())
        return;
    const int linesStart = first.position();
    const int linesEnd = last.position() + last.length() - 1;
    const QString lines = text().mid(linesStart, linesEnd - linesStart);
    const int shift = up ? -other.length() : other.length();
    const LinearSelection after{sel.base + shift, sel.extent + shift};
    if (up)
        replaceRange(other.position(), linesEnd, lines + QLatin1Char('\n') + other.text(), after);
    else
        replaceRange(linesStart, other.position() + other.length() - 1,
                     other.text() + QLatin1Char('\n') + lines, after);
}

void MarkdownEditor::deleteSelectedLines()
{
    const LinearSelection sel = selection();
    const QTextBlock first = document()->findBlock(sel.start());
    const QTextBlock last = document()->findBlock(sel.end());
    m_pending.reset();
    if (last.next().isValid()) {
        replaceRange(first.position(), last.next().position(), {},
                     LinearSelection::caret(first.position()));
    } else if (first.previous().isValid()) {
        const int from = first.position() - 1;
        const int lineStart = first.previous().position();
        replaceRange(from, last.position() + last.length() - 1, {},
                     LinearSelection::caret(lineStart));
    } else {
        replaceRange(0, last.position() + last.length() - 1, {}, LinearSelection::caret(0));
    }
}

void MarkdownEditor::deleteToLineStart()
{
    const LinearSelection sel = selection();
    const QTextBlock block = document()->findBlock(sel.start());
    if (block.position() == sel.end())
        return;
    m_pending.reset();
    replaceRange(block.position(), sel.end(), {}, LinearSelection::caret(block.position()));
}

void MarkdownEditor::indentSelection(bool outdent)
{
    const LinearSelection sel = selection();
    const QString unit(markdown_new_line::kIndentSize, QLatin1Char(' '));
    if (!outdent && sel.isCollapsed()) {
        replaceRange(sel.start(), sel.end(), unit, LinearSelection::caret(sel.start() + unit.size()));
        return;
    }
    const QTextBlock first = document()->findBlock(sel.start());
    const QTextBlock last = document()->findBlock(sel.end());
    QStringList lines;
    int removedBeforeBase = 0;
    int removedBeforeExtent = 0;
    for (QTextBlock b = first;; b = b.next()) {
        QString line = b.text();
        if (outdent) {
            const int n = int(std::min<qsizetype>(markdown_new_line::leadingSpaces(line).size(),
                                                  unit.size()));
            line.remove(0, n);
            if (b.position() < sel.base)
                removedBeforeBase += std::min(n, sel.base - b.position());
            if (b.position() < sel.extent)
                removedBeforeExtent += std::min(n, sel.extent - b.position());
        } else {
            // A selection end at a line start stays there, so the indented line stays selected.
            line.prepend(unit);
            if (b.position() < sel.base)
                removedBeforeBase -= unit.size();
            if (b.position() < sel.extent)
                removedBeforeExtent -= unit.size();
        }
        lines << line;
        if (b == last)
            break;
    }
    replaceRange(first.position(), last.position() + last.length() - 1, lines.join(QLatin1Char('\n')),
                 {sel.base - removedBeforeBase, sel.extent - removedBeforeExtent});
}

void MarkdownEditor::moveCaretToDocumentStart()
{
    setSelection(LinearSelection::caret(0));
}

void MarkdownEditor::moveCaretToDocumentEnd()
{
    setSelection(LinearSelection::caret(textLength()));
}

void MarkdownEditor::makeCaretVisible()
{
    ensureCursorVisible();
}

void MarkdownEditor::makeCaretLineTop()
{
    scrollToLineTop(textCursor().blockNumber());
}

void MarkdownEditor::scrollToLineTop(int line)
{
    // The scroller of a plain-text editor counts laid-out lines from the top block: a wrapped
    // line above counts once for each row it takes on screen.
    const QTextBlock block = document()->findBlockByNumber(line);
    const int value = block.isValid() ? block.firstLineNumber() : line;
    verticalScrollBar()->setValue(std::clamp(value, 0, verticalScrollBar()->maximum()));
}

bool MarkdownEditor::canUndo() const
{
    return document()->isUndoAvailable();
}

bool MarkdownEditor::canRedo() const
{
    return document()->isRedoAvailable();
}

void MarkdownEditor::closeUndoStep()
{
    m_typingStepOpen = false;
    m_undoPause->stop();
}

void MarkdownEditor::followCaretForUndoStep()
{
    // The caret the typing itself moves keeps the step; one moved elsewhere closes it.
    if (m_typing || !m_typingStepOpen)
        return;
    if (textCursor().position() != m_typingStepCaret || textCursor().hasSelection())
        closeUndoStep();
}

void MarkdownEditor::typeIntoUndoStep(QKeyEvent* event)
{
    // Every key runs in an edit block of its own, joined to the open step's block while the
    // typing goes on where it left off; nothing else changed the text meanwhile (the version
    // counts every change, undo and redo included).
    const quint64 before = m_document->version();
    const bool join = m_typingStepOpen && before == m_typingStepVersion &&
                      textCursor().position() == m_typingStepCaret && !textCursor().hasSelection();
    if (!join)
        closeUndoStep();
    QTextCursor step(document());
    m_typing = true;
    if (join)
        step.joinPreviousEditBlock();
    else
        step.beginEditBlock();
    QPlainTextEdit::keyPressEvent(event);
    step.endEditBlock();
    m_typing = false;
    if (m_document->version() == before) {
        followCaretForUndoStep();
        return;
    }
    m_typingStepOpen = true;
    m_typingStepVersion = m_document->version();
    m_typingStepCaret = textCursor().position();
    m_undoPause->start();
}

void MarkdownEditor::undo()
{
    undoOrRedo(true);
}

void MarkdownEditor::redo()
{
    undoOrRedo(false);
}

void MarkdownEditor::undoOrRedo(bool undo)
{
    closeUndoStep();
    m_pending.reset();
    // The document puts the caret at the start of the block it took back, which for a line
    // break is the start of its line: the caret goes to the end of what changed instead.
    const QString before = text();
    const quint64 version = m_document->version();
    if (undo)
        QPlainTextEdit::undo();
    else
        QPlainTextEdit::redo();
    if (m_document->version() != version) {
        const QString after = text();
        const qsizetype shorter = std::min(before.size(), after.size());
        qsizetype head = 0;
        while (head < shorter && before[head] == after[head])
            ++head;
        qsizetype tail = 0;
        while (tail < shorter - head &&
               before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
            ++tail;
        setSelection(LinearSelection::caret(int(after.size() - tail)));
        ensureCursorVisible();
    }
}

MarkdownHighlight* MarkdownEditor::highlight() const
{
    return &m_document->highlight();
}

qint64 MarkdownEditor::latestContentHash() const
{
    return m_document->highlight().latestContentHash();
}

const QList<AstTag>& MarkdownEditor::ancestorTags() const
{
    return m_document->ancestorTags();
}

const QList<MarkdownHeading>& MarkdownEditor::headings() const
{
    return m_document->headings();
}

void MarkdownEditor::initCodeTheme(CodeThemePtr light, CodeThemePtr dark)
{
    m_document->highlight().initCodeTheme(std::move(light), std::move(dark));
    m_renderer->invalidate();
    m_renderer->renderIfShown();
}

void MarkdownEditor::changeEvent(QEvent* event)
{
    // Another palette may mean the other brightness: every line is styled again.
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        m_renderer->invalidate();
        m_renderer->renderIfShown();
    }
}

void MarkdownEditor::insertNewLine()
{
    const LinearSelection sel = selection();
    const QTextBlock block = document()->findBlock(sel.start());
    const QString before = block.text().left(sel.start() - block.position());
    const NewLineResult result =
        markdown_new_line::newLineResult(before, markdown_new_line::leadingSpaces(before));
    const int from = result.replacement ? block.position() : sel.start();
    const QString head = result.replacement.value_or(QString());
    const QString inserted = head + QLatin1Char('\n') + result.prefix;
    replaceRange(from, sel.end(), inserted, LinearSelection::caret(from + int(inserted.size())));
    if (!result.replacement && !result.prefix.isEmpty())
        m_pending = PendingContinuation{int(result.prefix.size()), block.blockNumber() + 1};
    else
        m_pending.reset();
    ensureCursorVisible();
}

std::optional<std::pair<int, int>> MarkdownEditor::deleteBackwardHook(int line, int columnBefore)
{
    const auto pending = m_pending;
    m_pending.reset();
    if (pending && pending->line == line && columnBefore >= 0 && columnBefore < pending->prefixLength)
        return std::pair{0, pending->prefixLength};
    return std::nullopt;
}

void MarkdownEditor::keyPressEvent(QKeyEvent* event)
{
    // Page Up and Page Down move the view with the scroll bar's signals blocked, so whatever
    // follows the view (the styling of the lines now in view, the reports of the view's top)
    // would not hear of it: the move is announced here.
    const QPointer<MarkdownEditor> self(this);
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    const quint64 signalled = m_scrollSignals;
    handleKeyPress(event);
    if (self && bar->value() != before && m_scrollSignals == signalled)
        Q_EMIT bar->valueChanged(bar->value());
}

void MarkdownEditor::handleKeyPress(QKeyEvent* event)
{
    // Only navigation and copying: the own key handling (Enter, Backspace, Tab) edits.
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (m_keyInterceptor && m_keyInterceptor(event))
        return;
    const bool plainModifiers =
        (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift+Enter is a line break too: never U+2028 in the note.
        if (plainModifiers && !isReadOnly()) {
            insertNewLine();
            return;
        }
        break;
    case Qt::Key_Backspace:
        if (plainModifiers && !isReadOnly()) {
            const LinearSelection sel = selection();
            if (!sel.isCollapsed()) {
                deleteSelectionHook();
                break;
            }
            if (sel.start() == 0)
                break;
            const LinePosition at = positionOf(sel.start());
            if (auto range = deleteBackwardHook(at.line, at.column - 1)) {
                const int lineStart = sel.start() - at.column;
                replaceRange(lineStart + range->first, lineStart + range->second, {},
                             LinearSelection::caret(lineStart + range->first));
                return;
            }
        }
        break;
    case Qt::Key_Delete:
        if (!selection().isCollapsed())
            deleteSelectionHook();
        break;
    case Qt::Key_Tab:
        if (event->modifiers() == Qt::NoModifier && !isReadOnly()) {
            indentSelection(false);
            return;
        }
        break;
    case Qt::Key_Backtab:
        if (!isReadOnly()) {
            indentSelection(true);
            return;
        }
        break;
    default:
        break;
    }
    if (event == QKeySequence::Undo || event == QKeySequence::Redo) {
        undoOrRedo(event == QKeySequence::Undo);
        event->accept();
        return;
    }
    if (event == QKeySequence::Cut && !selection().isCollapsed())
        deleteSelectionHook();
    typeIntoUndoStep(event);
    if (event->text().contains(QLatin1Char('`')) || event->text().contains(QLatin1Char('~')))
        alignTypedClosingFence();
}

void MarkdownEditor::alignTypedClosingFence()
{
    const LinearSelection sel = selection();
    if (!sel.isCollapsed())
        return;
    const QTextBlock block = document()->findBlock(sel.start());
    const auto indent = markdown_fence::closingFenceIndent(
        [this](int line) { return blockAt(line).text(); }, block.blockNumber());
    if (!indent)
        return;
    const QString line = block.text();
    qsizetype old = 0;
    while (old < line.size() && (line[old] == QLatin1Char(' ') || line[old] == QLatin1Char('\t')))
        ++old;
    const int caret = sel.start() - int(old) + int(indent->size());
    replaceRange(block.position(), block.position() + int(old), *indent,
                 LinearSelection::caret(caret));
}

QMimeData* MarkdownEditor::createMimeDataFromSelection() const
{
    // The editor's own conversion would turn no-break spaces into spaces.
    const LinearSelection sel = selection();
    auto* data = new QMimeData;
    data->setText(text().mid(sel.start(), sel.end() - sel.start()));
    return data;
}

void MarkdownEditor::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText() || isReadOnly())
        return;
    const LinearSelection sel = selection();
    if (!sel.isCollapsed())
        deleteSelectionHook();
    QString pasted = code_line_offset::normalizeLineBreaks(source->text());
    pasted.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    replaceRange(sel.start(), sel.end(), pasted,
                 LinearSelection::caret(sel.start() + int(pasted.size())));
    ensureCursorVisible();
}

void MarkdownEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    m_renderer->scheduleRender();
}

void MarkdownEditor::showEvent(QShowEvent* event)
{
    QPlainTextEdit::showEvent(event);
    m_renderer->render();
}

void MarkdownEditor::scheduleCursorContext()
{
    if (m_cursorContextScheduled || !m_document->hasAnalysis())
        return;
    m_cursorContextScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_cursorContextScheduled = false;
            // An edit since then analyses again, with the nodes around the caret.
            if (!m_document->hasAnalysis())
                return;
            const LinearSelection sel = selection();
            m_document->refreshAncestorTags(sel.start(), sel.end());
        },
        Qt::QueuedConnection);
}

int MarkdownEditor::parseCount() const
{
    return m_document->analysisCount();
}

int MarkdownEditor::formattedBlockCount() const
{
    return m_renderer->formattedBlockCount();
}

void MarkdownEditor::formatVisibleLines()
{
    m_renderer->render();
}
