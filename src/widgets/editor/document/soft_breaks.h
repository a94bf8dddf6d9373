#pragma once

#include <QString>
#include <QStringView>

#include <vector>

class QAbstractTextDocumentLayout;
class QTextBlock;
class QTextBlockFormat;
class QTextDocument;

// A note line longer than kPieceLength is shown as several blocks ("pieces"): laying out and
// styling one block of a million characters took seconds per key. The separators between the
// pieces ("soft breaks") are not in the note. A piece after a soft break carries a mark in its
// block format, which the text document's undo and redo keep with the block, so the breaks are
// always read back from the document itself; this class holds their positions sorted and maps
// note offsets (the note's linear UTF-16 offsets) to document positions and back. Without
// soft breaks both are the same number.
class SoftBreaks {
public:
    static constexpr int kPieceLength = 4096;

    // What parts a block from the one before it: a line break of the note, a soft break (no
    // note text), or a U+2029 of the note. The text document turns a U+2029 into a block break
    // like "\n"; the block after it carries a mark of its own, so it is written back as it was.
    enum class Join { LineBreak, SoftBreak, ParagraphSeparator };
    static Join joinBefore(const QTextBlock& block);
    static QTextBlockFormat withJoin(QTextBlockFormat format, Join join);
    static bool followsParagraphSeparator(const QTextBlock& block);

    // Whether the separator before `block` is a soft break.
    static bool isContinuation(const QTextBlock& block);
    // A piece after a soft break, or (false) a line after a line break.
    static QTextBlockFormat withContinuation(QTextBlockFormat format, bool continuation);
    // Where a line of `line` is cut into pieces of about kPieceLength (offsets into the line,
    // ascending; never between the halves of a surrogate pair).
    static std::vector<int> cutPoints(QStringView line);
    // The height of a piece of a long line without laying out every piece on the way: one laid
    // out gives its own; one that is not is taken as tall per unit of text as the line's first
    // piece, which is laid out once for that. Scroll positions deep inside a long line are
    // measured and found this way, the same way both times.
    static qreal pieceHeight(QAbstractTextDocumentLayout& layout, const QTextBlock& piece);

    bool isEmpty() const { return m_positions.empty(); }
    int count() const { return int(m_positions.size()); }
    // The document positions of the soft separators, ascending.
    const std::vector<int>& positions() const { return m_positions; }
    // Soft separators before document position `position`.
    int countBefore(int position) const;

    // The note offset of a document position (the two sides of a soft break are one offset).
    int toNote(int position) const;
    // The document position of a note offset; at a soft break the end of the piece before it,
    // or with `pieceStart` the start of the piece after it.
    int toDocument(int offset, bool pieceStart = false) const;

    // `documentText` (the document's text from `from` on, separators as one unit each) without
    // its soft separators.
    QString strip(QString documentText, int from = 0) const;

    // Takes the soft breaks' positions as they are known (ascending).
    void reset(std::vector<int> positions) { m_positions = std::move(positions); }
    // Follows a change of the document (its contentsChange): breaks inside the removed range
    // vanish, later ones shift, those of the changed blocks are read again.
    void follow(const QTextDocument& document, int position, int removed, int added);

    // The same for the separators before the blocks `marked` holds, kept in `positions`.
    // Answers whether one outside the range the change added came or went: a mark set on a
    // block changes the separator before it, which the change's range does not hold.
    static bool followMarked(std::vector<int>& positions, const QTextDocument& document,
                             int position, int removed, int added,
                             bool (*marked)(const QTextBlock&));

private:
    std::vector<int> m_positions;
};
