#pragma once

#include "widgets/editor/engine/markdown_editor.h"

#include <QList>
#include <QUrl>

#include <optional>

class QTimer;

// The note editor's type sizes for an editor font size: text at that size in lines 1.6 times as
// tall, line numbers at 0.8 times the size in a line box as tall as a text line.
struct NoteEditorTypeScale {
    double fontSize = 15;
    double lineHeight = MarkdownEditor::kLineHeight;

    static NoteEditorTypeScale fromFontSize(double size) {
        return {size, MarkdownEditor::kLineHeight};
    }
    double lineNumberSize() const { return 0.8 * fontSize; }
    // The line-number line box as a multiple of the line-number size: (1.6 × s) ÷ (0.8 × s).
    double lineNumberHeight() const { return (lineHeight * fontSize) / lineNumberSize(); }
};

// The note body's editor: the Markdown editor with a line-number column at its left. Numbers
// are drawn at 0.8 times the text size in "Iosevka", in a line box as tall as a text line; the
// caret line's number is bold. The text keeps 8 pixels from the right edge, and a long note
// scrolls on for 100 pixels past its last line.
//
// Ctrl+V is announced by pasteRequested once pasting is handled outside (images and files
// first, then the text); files dropped on an editor that takes them are announced by
// filesDropped. A read-only editor (a note in the trash) takes neither a paste nor a drop.
//
// It also tells how it is being used: its focus (a loss only after 100 ms without it coming
// back), each scroll step, the end of a scroll gesture, the viewport top once scrolling pauses
// for 42 ms, and the first moment its layout is known. It keeps the top-line anchor of its
// last real scroll position for the view state. Scroll offsets are in scroll bar units (layout
// lines); the anchor's pixel offset is in pixels.
class NoteBodyEditor final : public MarkdownEditor {
    Q_OBJECT

public:
    static constexpr int kRightPadding = 8;
    // Room below the last line once the note is longer than the view.
    static constexpr int kBottomPadding = 100;
    static constexpr int kFocusLossDelayMs = 100;
    static constexpr int kViewportTopDebounceMs = 42;
    // No scroll notification for this long ends a scroll gesture (a wheel or a keyboard
    // scroll has no end of its own); releasing the scroll bar's handle ends one at once.
    static constexpr int kScrollIdleMs = 150;

    explicit NoteBodyEditor(Services services, QWidget* parent = nullptr);
    explicit NoteBodyEditor(NoteDocument& document, QWidget* parent = nullptr);

    // The editor font size setting; the system's text scale does not change it.
    void setTypeScale(NoteEditorTypeScale scale);
    NoteEditorTypeScale typeScale() const { return m_scale; }

    void setPasteHandledOutside(bool outside) { m_pasteOutside = outside; }
    void setTakesDroppedFiles(bool takes) { m_takesFiles = takes; }

    // The first line the viewport shows, and how many pixels of it are above the viewport top.
    int firstVisibleLine() const;
    double firstVisibleLinePixelOffset() const;

    // The scroll bars' thumbs show while the text scrolls (and while the pointer is on a bar),
    // and go this long after the last movement; the bars keep their room all the time.
    static constexpr int kScrollThumbLingerMs = 600;
    bool scrollThumbShown(Qt::Orientation orientation = Qt::Vertical) const;

    QWidget* lineNumberColumn() const;
    // The numbers the column shows between the viewport's rows top and bottom: one per note
    // line, at the top of its first block.
    struct LineNumberLabel {
        int top = 0;
        int number = 0;
        bool caret = false;
        // The baseline of the line's first row of text, where its number stands: a row with
        // CJK text is taller than one without, and its baseline lower.
        qreal baseline = 0;
        bool operator==(const LineNumberLabel&) const = default;
    };
    QList<LineNumberLabel> lineNumberLabels(int top, int bottom) const;
    // The column's width for the current number of lines.
    int lineNumberColumnWidth() const;
    QFont lineNumberFont() const;
    // Whether files are dragged over the editor (it shows a highlight then).
    bool isDropHighlighted() const;

    // Shown with a viewport of some size: lines and offsets can be read.
    bool isLayoutReady() const;
    // layoutReady follows once the layout is known: on the next turn, or on the first show or
    // resize that gives the editor a size.
    void watchLayoutReadiness();
    void requestFocus();
    // Two turns later, once the view has been laid out and shown.
    void scheduleFocusRequest();

    // The scroll position the view state keeps: a jump back to the very top (a relayout) never
    // replaces a real offset.
    void captureScrollOffset();
    double lastScrollOffset() const { return m_lastScrollOffset; }
    void overrideLastScrollOffset(double offset) { m_lastScrollOffset = offset; }
    int topLineIndex() const { return m_topLineIndex; }
    double topLinePixelOffset() const { return m_topLinePixelOffset; }
    void overrideTopLineAnchor(int line, double pixelOffset);
    // The offset of the first visible line; nullopt before the layout is known.
    std::optional<int> viewportTopOffset() const;
    // Treats the current position as a scroll step (the position a new view starts at).
    void reportScrollPosition() { onScrollStep(); }
    // Publishes the viewport top on the next turn, unless a scroll step comes first.
    void publishViewportTop();
    void cancelViewportTopDebounce();

signals:
    void pasteRequested();
    void filesDropped(const QList<QUrl>& files);
    // Focus gained at once; a loss once it has lasted kFocusLossDelayMs.
    void focusSettled(bool focused);
    // Each scroll step.
    void scrolled();
    // A scroll gesture ended (its viewport top is published too).
    void scrollIdle();
    // The viewport top once scrolling pauses: its offset and whether the editor is at its top
    // or bottom edge.
    void viewportTopPublished(int offset, bool atTop, bool atBottom);
    void layoutReady();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Gutter;
    friend class Gutter;
    class ScrollThumb;

    void setUp();
    void paintGutter(QPaintEvent* event);
    void updateGutterWidth();
    void placeGutter();

    bool takesDroppedFiles(const QMimeData* data) const;
    void setDropHighlighted(bool highlighted);
    int bottomRoomLines() const;
    void onScrollStep();
    void captureTopLineAnchor();
    void publishViewportTopNow();
    void endScrollGesture();
    void checkLayoutReadiness();

    Gutter* m_gutter;
    ScrollThumb* m_verticalThumb;
    ScrollThumb* m_horizontalThumb;
    int m_gutterDigits = 0;
    NoteEditorTypeScale m_scale;
    bool m_hasScale = false;
    bool m_addingBottomRoom = false;
    bool m_pasteOutside = false;
    bool m_takesFiles = false;
    QWidget* m_dropHighlight = nullptr;

    QTimer* m_focusLoss;
    QTimer* m_viewportTopDebounce;
    QTimer* m_scrollIdle;
    double m_lastScrollOffset = 0;
    int m_topLineIndex = 0;
    double m_topLinePixelOffset = 0;
    bool m_viewportTopPublishScheduled = false;
    quint64 m_scrollSteps = 0;
    bool m_waitingForLayout = false;
};
