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

#include <QDropEvent>
#include <QInputMethodEvent>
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

// Keys that move the caret or the selection and change no text.
bool movesCaretOnly(const QKeyEvent* event)
{
    static constexpr QKeySequence::StandardKey kMoves[] = {
        QKeySequence::MoveToNextChar,        QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord,        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToNextLine,        QKeySequence::MoveToPreviousLine,
        QKeySequence::MoveToNextPage,        QKeySequence::MoveToPreviousPage,
        QKeySequence::MoveToStartOfLine,     QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfBlock,    QKeySequence::MoveToEndOfBlock,
        QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextChar,        QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord,        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectNextLine,        QKeySequence::SelectPreviousLine,
        QKeySequence::SelectNextPage,        QKeySequence::SelectPreviousPage,
        QKeySequence::SelectStartOfLine,     QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,    QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument,
    };
    return std::any_of(std::begin(kMoves), std::end(kMoves),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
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
            &MarkdownEditor::noteScrollSignal, Qt::UniqueConnection);
    // The text edit moves the view with the scroll bar's signals blocked when it sets its bars
    // again after the text or the size changed (a paste far down, a wider window) and for Page
    // Up and Page Down: whatever follows the view (the styling of the lines in view, the reports
    // of the view's top to the outline and the preview) would not hear of it. Every move of a
    // shown view repaints it, so the moves are checked there, before the paint.
    connect(this, &QPlainTextEdit::updateRequest, this, [this] {
        if (m_scrollCheckScheduled)
            return;
        m_scrollCheckScheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_scrollCheckScheduled = false;
                announceUnsignalledScroll();
            },
            Qt::QueuedConnection);
    });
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
    const int length = document()->characterCount() - 1 - m_document->softBreaks().count();
    return std::clamp(offset, 0, length);
}

int MarkdownEditor::documentPosition(int offset, bool pieceStart) const
{
    return m_document->softBreaks().toDocument(offset, pieceStart);
}

int MarkdownEditor::noteOffset(int position) const
{
    return m_document->softBreaks().toNote(position);
}

LinearSelection MarkdownEditor::selection() const
{
    const QTextCursor cursor = textCursor();
    return {noteOffset(cursor.anchor()), noteOffset(cursor.position())};
}

void MarkdownEditor::setSelection(LinearSelection selection)
{
    const int base = clamp(selection.base);
    const int extent = clamp(selection.extent);
    // A selection starting at a soft break starts on the piece after it, so that neither end
    // holds the separator.
    QTextCursor cursor(document());
    cursor.setPosition(documentPosition(base, base < extent));
    cursor.setPosition(documentPosition(extent, extent < base), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void MarkdownEditor::insertNoteText(QTextCursor& cursor, const QString& text)
{
    // A new block takes the format of the block it splits, its mark included; a U+2029 of the
    // text is marked as one.
    if (SoftBreaks::joinBefore(cursor.block()) == SoftBreaks::Join::LineBreak &&
        !text.contains(QChar::ParagraphSeparator)) {
        cursor.insertText(text);
        return;
    }
    const QTextBlockFormat line = SoftBreaks::withJoin(cursor.blockFormat(), SoftBreaks::Join::LineBreak);
    const QTextBlockFormat paragraph =
        SoftBreaks::withJoin(cursor.blockFormat(), SoftBreaks::Join::ParagraphSeparator);
    qsizetype start = 0;
    for (qsizetype end = 0;; ++end) {
        if (end == text.size()) {
            cursor.insertText(text.mid(start));
            return;
        }
        const bool separator = text[end] == QChar::ParagraphSeparator;
        if (!separator && text[end] != QLatin1Char('\n'))
            continue;
        cursor.insertText(text.mid(start, end - start));
        cursor.insertBlock(separator ? paragraph : line);
        start = end + 1;
    }
}

void MarkdownEditor::keepJoin(QTextCursor& cursor, int position, SoftBreaks::Join join)
{
    // A removal that starts at a block's start leaves the merged block the format of the block
    // it ended in: a line's start would become a piece, and its line break would be lost, or
    // the separator before it would turn into the one the removal took.
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid() || SoftBreaks::joinBefore(block) == join)
        return;
    cursor.setPosition(block.position());
    cursor.setBlockFormat(SoftBreaks::withJoin(block.blockFormat(), join));
    cursor.setPosition(position);
}

void MarkdownEditor::tidyPieces(QTextCursor& cursor, int from, int to)
{
    QTextDocument* doc = document();
    QTextBlock block = doc->findBlock(std::max(0, from));
    // The piece before the range may be the one left empty.
    if (block.previous().isValid())
        block = block.previous();
    int end = to;
    while (block.isValid() && block.position() <= end) {
        const QTextBlock next = block.next();
        if (block.length() == 1 && block.position() > 0 && SoftBreaks::isContinuation(block)) {
            // An empty piece: its separator goes, the previous block stays what it was.
            const SoftBreaks::Join previous = SoftBreaks::joinBefore(block.previous());
            cursor.setPosition(block.position() - 1);
            cursor.deleteChar();
            --end;
            keepJoin(cursor, cursor.position(), previous);
            block = doc->findBlock(cursor.position()).next();
            continue;
        }
        if (block.length() == 1 && SoftBreaks::isContinuation(next)) {
            // An empty first piece of a line: the next piece becomes the line's first.
            const SoftBreaks::Join join = SoftBreaks::joinBefore(block);
            cursor.setPosition(block.position());
            cursor.deleteChar();
            --end;
            keepJoin(cursor, cursor.position(), join);
            block = doc->findBlock(cursor.position());
            continue;
        }
        const std::vector<int> cuts = block.length() - 1 > 2 * SoftBreaks::kPieceLength
                                          ? SoftBreaks::cutPoints(block.text())
                                          : std::vector<int>();
        if (!cuts.empty()) {
            const QTextBlockFormat piece = SoftBreaks::withContinuation(block.blockFormat(), true);
            const int start = block.position();
            // From the back, so the earlier cut positions stay where they are.
            for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
                cursor.setPosition(start + *it);
                cursor.insertBlock(piece);
            }
            end += int(cuts.size());
            block = doc->findBlock(start + cuts.back() + int(cuts.size()));
            block = block.next();
            continue;
        }
        block = next;
    }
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
        const int docFrom = documentPosition(from, from < to);
        const int docTo = documentPosition(to);
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.setPosition(docFrom);
        cursor.setPosition(docTo, QTextCursor::KeepAnchor);
        const SoftBreaks::Join join = SoftBreaks::joinBefore(document()->findBlock(docFrom));
        cursor.removeSelectedText();
        keepJoin(cursor, docFrom, join);
        if (!inserted.isEmpty())
            insertNoteText(cursor, inserted);
        tidyPieces(cursor, docFrom, cursor.position());
        cursor.endEditBlock();
    }
    setSelection(after);
}

void MarkdownEditor::removeNoteRange(int from, int to)
{
    replaceRange(from, to, {}, LinearSelection::caret(from));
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
    return document()->blockCount() - m_document->softBreaks().count();
}

QTextBlock MarkdownEditor::lineBlock(int line) const
{
    int number = std::clamp(line, 0, lineCount() - 1);
    // Every piece that continues a line before it moves the line one block further down.
    for (const int at : m_document->softBreaks().positions()) {
        if (document()->findBlock(at + 1).blockNumber() > number)
            break;
        ++number;
    }
    return document()->findBlockByNumber(number);
}

int MarkdownEditor::lineOfBlock(const QTextBlock& block) const
{
    return block.blockNumber() - m_document->softBreaks().countBefore(block.position());
}

int MarkdownEditor::lineStart(int line) const
{
    return noteOffset(lineBlock(line).position());
}

int MarkdownEditor::lineEnd(int line) const
{
    QTextBlock block = lineBlock(line);
    while (SoftBreaks::isContinuation(block.next()))
        block = block.next();
    return noteOffset(block.position() + block.length() - 1);
}

QString MarkdownEditor::lineText(int line) const
{
    const QTextBlock block = lineBlock(line);
    if (!SoftBreaks::isContinuation(block.next()))
        return block.text();
    const int start = noteOffset(block.position());
    return text().mid(start, lineEnd(line) - start);
}

LinePosition MarkdownEditor::positionOf(int offset) const
{
    const int at = clamp(offset);
    QTextBlock block = document()->findBlock(documentPosition(at));
    while (SoftBreaks::isContinuation(block))
        block = block.previous();
    return {lineOfBlock(block), at - noteOffset(block.position())};
}

int MarkdownEditor::offsetOf(LinePosition position) const
{
    const int start = lineStart(position.line);
    return start + std::clamp(position.column, 0, lineEnd(position.line) - start);
}

void MarkdownEditor::selectLine(int line)
{
    selectLines(line, line);
}

void MarkdownEditor::selectLines(int first, int last)
{
    setSelection({lineStart(std::min(first, last)), lineEnd(std::max(first, last))});
}

void MarkdownEditor::moveSelectedLines(bool up)
{
    const LinearSelection sel = selection();
    const int first = positionOf(sel.start()).line;
    const int last = positionOf(sel.end()).line;
    const int other = up ? first - 1 : last + 1;
    if (other < 0 || other >= lineCount())
        return;
    const int linesStart = lineStart(first);
    const int linesEnd = lineEnd(last);
    const QString lines = text().mid(linesStart, linesEnd - linesStart);
    const QString otherText = lineText(other);
    const int otherLength = int(otherText.size()) + 1;
    const int shift = up ? -otherLength : otherLength;
    const LinearSelection after{sel.base + shift, sel.extent + shift};
    // The separator between them stays what it is (a U+2029 of the note included).
    const QChar between = text().at(up ? linesStart - 1 : linesEnd);
    if (up)
        replaceRange(lineStart(other), linesEnd, lines + between + otherText, after);
    else
        replaceRange(linesStart, lineEnd(other), otherText + between + lines, after);
}

void MarkdownEditor::deleteSelectedLines()
{
    const LinearSelection sel = selection();
    const int first = positionOf(sel.start()).line;
    const int last = positionOf(sel.end()).line;
    m_pending.reset();
    const int firstStart = lineStart(first);
    if (last + 1 < lineCount()) {
        replaceRange(firstStart, lineStart(last + 1), {}, LinearSelection::caret(firstStart));
    } else if (first > 0) {
        replaceRange(firstStart - 1, lineEnd(last), {}, LinearSelection::caret(lineStart(first - 1)));
    } else {
        replaceRange(0, lineEnd(last), {}, LinearSelection::caret(0));
    }
}

void MarkdownEditor::deleteToLineStart()
{
    const LinearSelection sel = selection();
    const int start = lineStart(positionOf(sel.start()).line);
    if (start == sel.end())
        return;
    m_pending.reset();
    replaceRange(start, sel.end(), {}, LinearSelection::caret(start));
}

void MarkdownEditor::indentSelection(bool outdent)
{
    const LinearSelection sel = selection();
    const QString unit(markdown_new_line::kIndentSize, QLatin1Char(' '));
    if (!outdent && sel.isCollapsed()) {
        replaceRange(sel.start(), sel.end(), unit, LinearSelection::caret(sel.start() + unit.size()));
        return;
    }
    const int first = positionOf(sel.start()).line;
    const int last = positionOf(sel.end()).line;
    const QString note = text();
    QString lines;
    int removedBeforeBase = 0;
    int removedBeforeExtent = 0;
    for (int l = first; l <= last; ++l) {
        if (l > first)
            lines += note.at(lineStart(l) - 1); // "\n", or a U+2029 of the note
        QString line = lineText(l);
        const int start = lineStart(l);
        if (outdent) {
            const int n = int(std::min<qsizetype>(markdown_new_line::leadingSpaces(line).size(),
                                                  unit.size()));
            line.remove(0, n);
            if (start < sel.base)
                removedBeforeBase += std::min(n, sel.base - start);
            if (start < sel.extent)
                removedBeforeExtent += std::min(n, sel.extent - start);
        } else {
            // A selection end at a line start stays there, so the indented line stays selected.
            line.prepend(unit);
            if (start < sel.base)
                removedBeforeBase -= unit.size();
            if (start < sel.extent)
                removedBeforeExtent -= unit.size();
        }
        lines += line;
    }
    replaceRange(lineStart(first), lineEnd(last), lines,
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
    scrollToLineTop(positionOf(selection().extent).line);
}

void MarkdownEditor::scrollToLineTop(int line)
{
    // The scroller of a plain-text editor counts laid-out lines from the top block: a wrapped
    // line above counts once for each row it takes on screen.
    const QTextBlock block =
        line >= 0 && line < lineCount() ? lineBlock(line) : QTextBlock();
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
    // Inside an edit block the text cursor moves up and down by whole lines instead of the
    // rows a wrapped line takes on screen: Page Down stopped on the second row of the first
    // wrapped line. A key that only moves the caret changes no text and needs no block (the
    // caret move closes the typing step).
    if (movesCaretOnly(event)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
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
    const int blocksBefore = document()->blockCount();
    const int caretBefore = textCursor().selectionStart();
    const QTextBlock caretBlock = document()->findBlock(caretBefore);
    const SoftBreaks::Join caretJoin = SoftBreaks::joinBefore(caretBlock);
    // A Backspace at a line's start may merge into an empty line before it.
    const int previousStart = caretBlock.previous().isValid() ? caretBlock.previous().position() : 0;
    const SoftBreaks::Join previousJoin = SoftBreaks::joinBefore(caretBlock.previous());
    const int blockStart = caretBlock.position();
    QPlainTextEdit::keyPressEvent(event);
    const int caretAfter = textCursor().position();
    if (caretAfter >= caretBefore)
        keepJoin(step, caretBefore, caretJoin);
    else if (caretAfter >= blockStart)
        keepJoin(step, caretAfter, caretJoin);
    else if (caretAfter >= previousStart)
        keepJoin(step, caretAfter, previousJoin);
    followKeyInPieces(step, blocksBefore, caretBefore);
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

void MarkdownEditor::followKeyInPieces(QTextCursor& step, int blocksBefore, int caretBefore)
{
    const QTextCursor caret = textCursor();
    // A line break the base class made inside a piece copied the piece's mark.
    if (document()->blockCount() > blocksBefore) {
        for (QTextBlock block = document()->findBlock(caretBefore).next();
             block.isValid() && block.position() <= caret.position(); block = block.next()) {
            if (SoftBreaks::joinBefore(block) != SoftBreaks::Join::LineBreak) {
                step.setPosition(block.position());
                step.setBlockFormat(
                    SoftBreaks::withJoin(block.blockFormat(), SoftBreaks::Join::LineBreak));
            }
        }
    }
    // Typing grows a piece; it is cut once it holds two, not at every key.
    const QTextBlock block = caret.block();
    if (block.length() - 1 > 2 * SoftBreaks::kPieceLength || block.length() == 1)
        tidyPieces(step, block.position(), block.position() + block.length() - 1);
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
    const LinePosition at = positionOf(sel.start());
    const int start = sel.start() - at.column;
    const QString before = lineText(at.line).left(at.column);
    const NewLineResult result =
        markdown_new_line::newLineResult(before, markdown_new_line::leadingSpaces(before));
    const int from = result.replacement ? start : sel.start();
    const QString head = result.replacement.value_or(QString());
    const QString inserted = head + QLatin1Char('\n') + result.prefix;
    replaceRange(from, sel.end(), inserted, LinearSelection::caret(from + int(inserted.size())));
    if (!result.replacement && !result.prefix.isEmpty())
        m_pending = PendingContinuation{int(result.prefix.size()), at.line + 1};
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

void MarkdownEditor::announceUnsignalledScroll()
{
    QScrollBar* bar = verticalScrollBar();
    if (bar->value() != m_signalledScrollValue)
        Q_EMIT bar->valueChanged(bar->value());
}

void MarkdownEditor::keyPressEvent(QKeyEvent* event)
{
    // A key that moved the view without the scroll bar's signal (Page Down) is told at once.
    const QPointer<MarkdownEditor> self(this);
    handleKeyPress(event);
    if (self)
        announceUnsignalledScroll();
}

void MarkdownEditor::handleKeyPress(QKeyEvent* event)
{
    // On the last screen Page Down has no view left to move and keeps the caret's place on the
    // screen, one row further each press: the caret goes to the end instead.
    const bool selectPage = event == QKeySequence::SelectNextPage;
    if ((selectPage || event == QKeySequence::MoveToNextPage) &&
        verticalScrollBar()->value() >= verticalScrollBar()->maximum()) {
        QTextCursor caret = textCursor();
        caret.movePosition(QTextCursor::End,
                           selectPage ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        setTextCursor(caret);
        event->accept();
        return;
    }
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
            // At the start of a piece the key takes the character before the soft break.
            const QTextCursor caret = textCursor();
            if (caret.atBlockStart() && SoftBreaks::isContinuation(caret.block())) {
                const QString& note = m_document->text();
                const int at = sel.start();
                const bool pair = at >= 2 && note[at - 1].isLowSurrogate() &&
                                  note[at - 2].isHighSurrogate();
                removeNoteRange(at - (pair ? 2 : 1), at);
                return;
            }
        }
        break;
    case Qt::Key_Delete:
        if (!selection().isCollapsed()) {
            deleteSelectionHook();
        } else if (plainModifiers && textCursor().atBlockEnd() &&
                   SoftBreaks::isContinuation(textCursor().block().next())) {
            // At the end of a piece the key takes the character after the soft break.
            const QString& note = m_document->text();
            const int at = selection().start();
            if (at < note.size()) {
                const bool pair = at + 1 < note.size() && note[at].isHighSurrogate() &&
                                  note[at + 1].isLowSurrogate();
                removeNoteRange(at, at + (pair ? 2 : 1));
            }
            return;
        }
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
    const bool forward = event == QKeySequence::MoveToNextChar || event == QKeySequence::SelectNextChar;
    const bool backward =
        event == QKeySequence::MoveToPreviousChar || event == QKeySequence::SelectPreviousChar;
    const int caretBefore = textCursor().position();
    typeIntoUndoStep(event);
    // The two sides of a soft break are one place in the note: an arrow key that only stepped
    // over the break steps on to the next character.
    if ((forward || backward) && !m_document->softBreaks().isEmpty()) {
        QTextCursor caret = textCursor();
        if (caret.position() != caretBefore &&
            noteOffset(caret.position()) == noteOffset(caretBefore)) {
            caret.movePosition(forward ? QTextCursor::NextCharacter : QTextCursor::PreviousCharacter,
                               event == QKeySequence::SelectNextChar ||
                                       event == QKeySequence::SelectPreviousChar
                                   ? QTextCursor::KeepAnchor
                                   : QTextCursor::MoveAnchor);
            setTextCursor(caret);
        }
    }
    if (event->text().contains(QLatin1Char('`')) || event->text().contains(QLatin1Char('~')))
        alignTypedClosingFence();
}

void MarkdownEditor::alignTypedClosingFence()
{
    const LinearSelection sel = selection();
    if (!sel.isCollapsed())
        return;
    const int lineIndex = positionOf(sel.start()).line;
    const auto indent = markdown_fence::closingFenceIndent(
        [this](int line) { return lineText(line); }, lineIndex);
    if (!indent)
        return;
    const QString line = lineText(lineIndex);
    const int start = lineStart(lineIndex);
    qsizetype old = 0;
    while (old < line.size() && (line[old] == QLatin1Char(' ') || line[old] == QLatin1Char('\t')))
        ++old;
    const int caret = sel.start() - int(old) + int(indent->size());
    replaceRange(start, start + int(old), *indent, LinearSelection::caret(caret));
}

QMimeData* MarkdownEditor::createMimeDataFromSelection() const
{
    // The editor's own conversion would turn no-break spaces into spaces.
    const LinearSelection sel = selection();
    auto* data = new QMimeData;
    data->setText(text().mid(sel.start(), sel.end() - sel.start()));
    return data;
}

void MarkdownEditor::inputMethodEvent(QInputMethodEvent* event)
{
    // A commit over a selection removes it straight from the document, which would leave a
    // line's start as a piece of the line before when the selection ended in a piece.
    const bool selected = textCursor().hasSelection();
    const int start = textCursor().selectionStart();
    const SoftBreaks::Join join = SoftBreaks::joinBefore(document()->findBlock(start));
    QPlainTextEdit::inputMethodEvent(event);
    if (!selected || isReadOnly() || SoftBreaks::joinBefore(document()->findBlock(start)) == join)
        return;
    QTextCursor fix(document());
    fix.joinPreviousEditBlock();
    keepJoin(fix, start, join);
    fix.endEditBlock();
}

void MarkdownEditor::dropEvent(QDropEvent* event)
{
    // Text moved inside the editor is first removed straight from the document (see
    // inputMethodEvent); the insertion that follows, in the same edit, mends the line's start.
    const QTextCursor caret = textCursor();
    if (caret.hasSelection())
        m_dropRemoval = std::pair{caret.selectionStart(),
                                  SoftBreaks::joinBefore(caret.document()->findBlock(
                                      caret.selectionStart()))};
    QPlainTextEdit::dropEvent(event);
    m_dropRemoval.reset();
}

void MarkdownEditor::insertFromMimeData(const QMimeData* source)
{
    if (m_dropRemoval) {
        QTextCursor mend(document());
        keepJoin(mend, m_dropRemoval->first, m_dropRemoval->second);
        m_dropRemoval.reset();
    }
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
