#pragma once

#include "core_bridge_generated.h"
#include "markdown_highlight/code_theme.h"
#include "models/markdown_heading.h"
#include "widgets/editor/document/note_document.h"
#include "widgets/editor/engine/text_target.h"

#include <QList>
#include <QPlainTextEdit>

#include <functional>
#include <optional>

class MarkdownHighlight;
class QTextBlock;
class QTextCursor;
class QTimer;
class MarkdownRenderer;

// The note's Markdown editor: a plain-text editor whose blocks are the note's lines, so a
// document position is the linear UTF-16 offset (each line break one unit). A line longer than
// a piece is shown as several blocks whose separators are not in the note (SoftBreaks): every
// offset, line and text this class hands out or takes is the note's. It keeps the text
// exactly (no-break spaces, U+2028 and other characters are never converted; Shift+Enter is a
// line break), continues lists and quotes on Enter, removes a whole continuation prefix on
// Backspace and makes every programmatic change one undo step. It is the view of a
// NoteDocument (the text, its version and analysis); a MarkdownRenderer styles its lines.
class MarkdownEditor : public QPlainTextEdit, public TextTarget {
    Q_OBJECT

public:
    // Runs before the editor's own key handling; true when it handled the key.
    using KeyInterceptor = std::function<bool(QKeyEvent*)>;

    static constexpr qreal kLineHeight = 1.6;

    // The container's services the document's analysis uses.
    using Services = NoteDocument::Services;

    // A view over a document of its own.
    explicit MarkdownEditor(Services services, QWidget* parent = nullptr);
    explicit MarkdownEditor(QWidget* parent = nullptr) : MarkdownEditor(Services{}, parent) {}
    // A view over `document`, which outlives it.
    explicit MarkdownEditor(NoteDocument& document, QWidget* parent = nullptr);
    ~MarkdownEditor() override;

    NoteDocument& noteDocument() const { return *m_document; }
    MarkdownRenderer& renderer() const { return *m_renderer; }

    // Loads a note: the text (line breaks made "\n"), caret at the start, no undo history,
    // no pending continuation, no highlight result.
    void loadText(const QString& text);

    // Replaces the text from outside (the stored text changed), also in a read-only editor: one
    // undo step with the caret at the start, not announced as an edit to save.
    void reloadText(const QString& text);

    // The text to store: the editor's text with "\r\n" line breaks again when the loaded text
    // used them for every line break (mixed breaks stay "\n").
    QString textForSaving() const;
    bool usesCrlfLineBreaks() const;

    // TextTarget
    QString text() const override;
    LinearSelection selection() const override;
    void setSelection(LinearSelection selection) override;
    void replaceRange(int start, int end, const QString& replacement,
                      LinearSelection after) override;

    // Every change made inside `edit` is one undo step.
    void editBlock(const std::function<void()>& edit);

    // The text document's position of a note offset (at a soft break the end of the piece
    // before it, or with `pieceStart` the start of the piece after it), and back.
    int documentPosition(int offset, bool pieceStart = false) const;
    int noteOffset(int position) const;
    // The first block of a note line (clamped), and the note line a block belongs to.
    QTextBlock lineBlock(int line) const;
    int lineOfBlock(const QTextBlock& block) const;

    // Line/column views of the note.
    int lineCount() const;
    QString lineText(int line) const;
    LinePosition positionOf(int offset) const;
    int offsetOf(LinePosition position) const;

    // Line operations, each one undo step when it changes the text.
    void selectLine(int line);
    void selectLines(int first, int last);
    void moveSelectedLines(bool up);
    void deleteSelectedLines();
    void deleteToLineStart();
    void indentSelection(bool outdent);
    void moveCaretToDocumentStart();
    void moveCaretToDocumentEnd();
    void makeCaretVisible();
    void makeCaretLineTop();
    void scrollToLineTop(int line);
    bool canUndo() const;
    bool canRedo() const;
    // Undo and redo that leave the caret at the end of what they changed (after undoing a line
    // break: where the break was).
    void undo();
    void redo();

    // Typing between two pauses is one undo step. A step closes when typing pauses this long,
    // at a save (closeUndoStep()), when the caret moves by mouse or key, and at a line break.
    static constexpr int kUndoPauseMs = 1000;
    void closeUndoStep();

    // The result of the highlight analysis.
    MarkdownHighlight* highlight() const;
    qint64 latestContentHash() const;
    // The code themes of fenced code; lines are styled again with them.
    void initCodeTheme(CodeThemePtr light, CodeThemePtr dark);
    // The nodes around the cursor from the last analysis, outermost first.
    const QList<AstTag>& ancestorTags() const;
    const QList<MarkdownHeading>& headings() const;

    void setKeyInterceptor(KeyInterceptor interceptor) { m_keyInterceptor = std::move(interceptor); }

    // The hooks of the new-line, delete-backward and delete-selection handling, public for the
    // key handlers of other components.
    void insertNewLine();
    // The column range to remove instead of one character, if any.
    std::optional<std::pair<int, int>> deleteBackwardHook(int line, int columnBefore);
    void deleteSelectionHook() { m_pending.reset(); }

    // Counts analyses and format passes (for tests and benchmarks).
    int parseCount() const;
    int formattedBlockCount() const;
    // Styles the visible lines now from the analysis of the current text, or asks for it when
    // it changed (the renderer does so after edits, scrolls, resizes and loads).
    void formatVisibleLines();

signals:
    void ancestorTagsChanged(const QList<AstTag>& tags);
    void headingsChanged(const QList<MarkdownHeading>& headings);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Reads the visible lines' geometry.
    friend class MarkdownRenderer;

    struct PendingContinuation {
        int prefixLength = 0;
        int line = 0;
    };

    void attachDocument();
    // A typed fence that closes the block it is in takes the opening fence's indentation.
    void alignTypedClosingFence();
    void scheduleCursorContext();
    void handleKeyPress(QKeyEvent* event);
    void noteScrollSignal(int value) { m_signalledScrollValue = value; }
    // Announces a move of the view that came without the scroll bar's signal.
    void announceUnsignalledScroll();
    // Lets the base class handle a key inside the open typing step, or a new one.
    void typeIntoUndoStep(QKeyEvent* event);
    void followCaretForUndoStep();
    // After a key the base class handled: the pieces around the caret are kept in shape.
    void followKeyInPieces(QTextCursor& step, int blocksBefore, int caretBefore);
    void undoOrRedo(bool undo);
    int clamp(int offset) const;
    int lineStart(int line) const;
    int lineEnd(int line) const;
    // Inserts note text at the cursor: a line break inside a piece starts a line, never a piece.
    static void insertNoteText(QTextCursor& cursor, const QString& text);
    // Cuts the blocks of [from, to] (document positions) grown past two pieces, and joins
    // empty pieces to their neighbours.
    void tidyPieces(QTextCursor& cursor, int from, int to);
    // Gives the block at `position` the mark of its separator it had before a removal there.
    void keepJoin(QTextCursor& cursor, int position, SoftBreaks::Join join);
    // Removes the note characters [from, to) as one undo step, caret at `from`.
    void removeNoteRange(int from, int to);

    NoteDocument* m_document;
    MarkdownRenderer* m_renderer = nullptr;
    KeyInterceptor m_keyInterceptor;
    std::optional<PendingContinuation> m_pending;
    bool m_cursorContextScheduled = false;
    // The scroll bar's value as its last signal told; a move of the view without one is told
    // on (see announceUnsignalledScroll).
    int m_signalledScrollValue = 0;
    bool m_scrollCheckScheduled = false;

    // The typing step: open while keys keep typing at the caret they left.
    QTimer* m_undoPause = nullptr;
    bool m_typingStepOpen = false;
    bool m_typing = false;
    quint64 m_typingStepVersion = 0;
    int m_typingStepCaret = -1;
    // Where a drop that moves text removed it, and whether a piece started there.
    std::optional<std::pair<int, SoftBreaks::Join>> m_dropRemoval;
};
