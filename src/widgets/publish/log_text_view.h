#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QStringList>

#include <optional>
#include <vector>

class QVariantAnimation;

// A read-only, monospaced view of many lines with line numbers, for logs. Only the rows on
// screen are laid out and painted, so 50,000 lines cost what a screenful does. The user can
// place the cursor (its line is tinted) and select with the mouse or Ctrl+A, and copy with
// Ctrl+C; long lines scroll sideways or wrap. It carries a plain-text, case-insensitive search
// whose matches are highlighted.
class LogTextView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    struct Position {
        int line = 0;
        int column = 0; // UTF-16 units
        auto operator<=>(const Position&) const = default;
    };
    struct Match {
        int line = 0;
        int start = 0;
        int length = 0;
        bool operator==(const Match&) const = default;
    };
    struct Colors {
        QColor text;
        QColor background;
        QColor lineNumber;
        QColor selection;
        QColor findMatch;
        QColor cursorLine;
    };

    explicit LogTextView(QWidget* parent = nullptr);

    // Replaces the lines when they differ from those shown; `scrollToEnd` then scrolls down.
    void setLines(const QStringList& lines, bool scrollToEnd);
    const QStringList& lines() const { return m_lines; }
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

    void setWordWrap(bool wrap);
    bool wordWrap() const { return m_wrap; }
    // Colours for a background of this luminance (light from 0.45 up).
    static Colors colorsFor(const QColor& background, const QColor& text, const QColor& outline);

    // Selection: anchor and cursor. Collapsed when equal.
    void setSelection(Position anchor, Position cursor);
    void selectAll();
    Position cursorPosition() const { return m_cursor; }
    bool hasSelection() const { return m_anchor != m_cursor; }
    QString selectedText() const;

    // Search.
    void setFindPattern(const QString& pattern);
    const QString& findPattern() const { return m_pattern; }
    const std::vector<Match>& matches() const { return m_matches; }
    // The current match's index, or none.
    std::optional<int> currentMatch() const { return m_currentMatch; }
    void nextMatch();
    void previousMatch();
    // Selects the current match and centres it when it is off screen.
    void revealCurrentMatch();

    // Animates to the bottom (200 ms, ease-out) when not already there.
    void scrollToEnd();
    bool isAtEnd() const;
    // The first line with a row on screen.
    int firstVisibleLine() const;
    // Whether `position`'s row is on screen.
    bool isVisible(Position position) const;
    void centerOn(Position position);
    int rowHeight() const { return m_rowHeight; }

Q_SIGNALS:
    void findResultChanged();
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int columnsOf(QStringView text) const;
    int rowsOf(int line) const;
    void relayout();
    void recomputeMatches();
    int gutterWidth() const;
    int textColumns() const;
    // The line and the row within it at a content y.
    std::pair<int, int> lineAtY(int y) const;
    Position positionAt(const QPoint& point) const;
    int yOfLine(int line) const;
    // The [start, end) unit ranges of each row of a line.
    QList<std::pair<int, int>> rowRanges(int line) const;
    void applyFont();

    QStringList m_lines;
    bool m_wrap = false;
    std::vector<int> m_rowStart; // when wrapping: first row of each line, plus the total at the end
    int m_maxColumns = 0;
    int m_rowHeight = 17;
    int m_charWidth = 7;
    Colors m_colors;
    Position m_anchor;
    Position m_cursor;
    bool m_selecting = false;
    QString m_pattern;
    std::vector<Match> m_matches;
    std::optional<int> m_currentMatch;
    QVariantAnimation* m_scrollAnimation;
};
