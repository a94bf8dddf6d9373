#pragma once

#include "widgets/editor/engine/markdown_editor.h"

#include <QList>
#include <QUrl>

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
class NoteBodyEditor final : public MarkdownEditor {
    Q_OBJECT

public:
    static constexpr int kRightPadding = 8;
    // Room below the last line once the note is longer than the view.
    static constexpr int kBottomPadding = 100;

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
    // The column's width for the current number of lines.
    int lineNumberColumnWidth() const;
    QFont lineNumberFont() const;
    // Whether files are dragged over the editor (it shows a highlight then).
    bool isDropHighlighted() const;

signals:
    void pasteRequested();
    void filesDropped(const QList<QUrl>& files);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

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
};
