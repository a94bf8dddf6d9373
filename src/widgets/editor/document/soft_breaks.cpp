#include "widgets/editor/document/soft_breaks.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextFormat>

#include <algorithm>
#include <iterator>

namespace {

constexpr int kContinuationProperty = QTextFormat::UserProperty + 0x50b;
constexpr int kParagraphSeparatorProperty = QTextFormat::UserProperty + 0x50c;

} // namespace

qreal SoftBreaks::pieceHeight(QAbstractTextDocumentLayout& layout, const QTextBlock& piece)
{
    if (!piece.isValid())
        return 0;
    const QTextLayout* rows = piece.layout();
    if ((rows && rows->lineCount() > 0) || !isContinuation(piece))
        return layout.blockBoundingRect(piece).height();
    QTextBlock first = piece;
    while (isContinuation(first) && first.previous().isValid())
        first = first.previous();
    const qreal firstHeight = layout.blockBoundingRect(first).height();
    return firstHeight * piece.length() / std::max(1, first.length());
}

bool SoftBreaks::isContinuation(const QTextBlock& block)
{
    return block.isValid() && block.blockFormat().boolProperty(kContinuationProperty);
}

bool SoftBreaks::followsParagraphSeparator(const QTextBlock& block)
{
    return block.isValid() && block.blockFormat().boolProperty(kParagraphSeparatorProperty);
}

SoftBreaks::Join SoftBreaks::joinBefore(const QTextBlock& block)
{
    if (!block.isValid())
        return Join::LineBreak;
    const QTextBlockFormat format = block.blockFormat();
    if (format.boolProperty(kContinuationProperty))
        return Join::SoftBreak;
    if (format.boolProperty(kParagraphSeparatorProperty))
        return Join::ParagraphSeparator;
    return Join::LineBreak;
}

QTextBlockFormat SoftBreaks::withJoin(QTextBlockFormat format, Join join)
{
    format.clearProperty(kContinuationProperty);
    format.clearProperty(kParagraphSeparatorProperty);
    if (join == Join::SoftBreak)
        format.setProperty(kContinuationProperty, true);
    else if (join == Join::ParagraphSeparator)
        format.setProperty(kParagraphSeparatorProperty, true);
    return format;
}

QTextBlockFormat SoftBreaks::withContinuation(QTextBlockFormat format, bool continuation)
{
    return withJoin(std::move(format), continuation ? Join::SoftBreak : Join::LineBreak);
}

std::vector<int> SoftBreaks::cutPoints(QStringView line)
{
    std::vector<int> cuts;
    const int size = int(line.size());
    int at = 0;
    while (size - at > kPieceLength) {
        int cut = at + kPieceLength;
        if (line[cut - 1].isHighSurrogate() && line[cut].isLowSurrogate())
            --cut;
        cuts.push_back(cut);
        at = cut;
    }
    return cuts;
}

int SoftBreaks::countBefore(int position) const
{
    return int(std::lower_bound(m_positions.begin(), m_positions.end(), position) -
               m_positions.begin());
}

int SoftBreaks::toNote(int position) const
{
    if (m_positions.empty())
        return position;
    return position - countBefore(position);
}

int SoftBreaks::toDocument(int offset, bool pieceStart) const
{
    if (m_positions.empty())
        return offset;
    // The i-th break sits at note offset positions[i] - i, which never decreases with i.
    int lo = 0;
    int hi = int(m_positions.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int at = m_positions[size_t(mid)] - mid;
        if (at < offset || (pieceStart && at == offset))
            lo = mid + 1;
        else
            hi = mid;
    }
    return offset + lo;
}

QString SoftBreaks::strip(QString documentText, int from) const
{
    if (m_positions.empty())
        return documentText;
    const int to = from + int(documentText.size());
    auto it = std::lower_bound(m_positions.begin(), m_positions.end(), from);
    if (it == m_positions.end() || *it >= to)
        return documentText;
    QString out;
    out.reserve(documentText.size());
    int copied = from;
    for (; it != m_positions.end() && *it < to; ++it) {
        out.append(QStringView(documentText).mid(copied - from, *it - copied));
        copied = *it + 1;
    }
    out.append(QStringView(documentText).mid(copied - from));
    return out;
}

void SoftBreaks::follow(const QTextDocument& document, int position, int removed, int added)
{
    followMarked(m_positions, document, position, removed, added, &isContinuation);
}

bool SoftBreaks::followMarked(std::vector<int>& positions, const QTextDocument& document,
                              int position, int removed, int added,
                              bool (*marked)(const QTextBlock&))
{
    auto gone = std::lower_bound(positions.begin(), positions.end(), position);
    auto kept = std::lower_bound(gone, positions.end(), position + removed);
    const int shift = added - removed;
    std::for_each(kept, positions.end(), [shift](int& at) { at += shift; });
    positions.erase(gone, kept);
    // The changed blocks, and the block after them whose separator may be new, are read again.
    QTextBlock first = document.findBlock(position);
    if (!first.isValid())
        return false;
    QTextBlock last = document.findBlock(position + added);
    if (!last.isValid())
        last = document.lastBlock();
    if (last.next().isValid())
        last = last.next();
    const int from = first.position() - 1;
    const int to = last.position() - 1;
    auto begin = std::lower_bound(positions.begin(), positions.end(), from);
    auto end = std::upper_bound(begin, positions.end(), to);
    std::vector<int> found;
    for (QTextBlock block = first;; block = block.next()) {
        if (block.position() > 0 && marked(block))
            found.push_back(block.position() - 1);
        if (block == last)
            break;
    }
    const auto outside = [&](int at) { return at < position || at >= position + added; };
    std::vector<int> before;
    std::copy_if(begin, end, std::back_inserter(before), outside);
    std::vector<int> after;
    std::copy_if(found.begin(), found.end(), std::back_inserter(after), outside);
    const auto at = positions.erase(begin, end);
    positions.insert(at, found.begin(), found.end());
    return before != after;
}
