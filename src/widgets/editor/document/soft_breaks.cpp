#include "widgets/editor/document/soft_breaks.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextFormat>

#include <algorithm>

namespace {

constexpr int kContinuationProperty = QTextFormat::UserProperty + 0x50b;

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

QTextBlockFormat SoftBreaks::withContinuation(QTextBlockFormat format, bool continuation)
{
    if (continuation)
        format.setProperty(kContinuationProperty, true);
    else
        format.clearProperty(kContinuationProperty);
    return format;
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
    auto gone = std::lower_bound(m_positions.begin(), m_positions.end(), position);
    auto kept = std::lower_bound(gone, m_positions.end(), position + removed);
    const int shift = added - removed;
    std::for_each(kept, m_positions.end(), [shift](int& at) { at += shift; });
    m_positions.erase(gone, kept);
    // The changed blocks, and the block after them whose separator may be new, are read again.
    QTextBlock first = document.findBlock(position);
    if (!first.isValid())
        return;
    QTextBlock last = document.findBlock(position + added);
    if (!last.isValid())
        last = document.lastBlock();
    if (last.next().isValid())
        last = last.next();
    const int from = first.position() - 1;
    const int to = last.position() - 1;
    auto begin = std::lower_bound(m_positions.begin(), m_positions.end(), from);
    auto end = std::upper_bound(begin, m_positions.end(), to);
    std::vector<int> found;
    for (QTextBlock block = first;; block = block.next()) {
        if (block.position() > 0 && isContinuation(block))
            found.push_back(block.position() - 1);
        if (block == last)
            break;
    }
    const auto at = m_positions.erase(begin, end);
    m_positions.insert(at, found.begin(), found.end());
}
