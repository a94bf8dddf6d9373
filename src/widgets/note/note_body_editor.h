#pragma once

#include "widgets/note/editor/markdown_editor.h"

// The note body's editor: the Markdown editor with a line-number column at its left. Numbers
// are drawn at 0.8 times the text size in "Iosevka", in a line box as tall as a text line; the
// caret line's number is bold.
class NoteBodyEditor final : public MarkdownEditor {
public:
    explicit NoteBodyEditor(Services services, QWidget* parent = nullptr);

    QWidget* lineNumberColumn() const;
    // The column's width for the current number of lines.
    int lineNumberColumnWidth() const;
    QFont lineNumberFont() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Gutter;
    friend class Gutter;

    void paintGutter(QPaintEvent* event);
    void updateGutterWidth();
    void placeGutter();

    Gutter* m_gutter;
    int m_gutterDigits = 0;
};
