#include "markdown_highlight/highlight_result.h"

#include "markdown_highlight/heading_plain_text.h"

#include "markdown_highlight/code_block_highlight.h"
#include "markdown_highlight/highlight_fonts.h"
#include "markdown_highlight/highlight_style.h"
#include "platform/app_error.h"

#include "highlight_result_generated.h"

#include <QVarLengthArray>

#include <algorithm>

namespace fbs = tulm::fbs;

namespace {

using Ranges = flatbuffers::Vector<flatbuffers::Offset<fbs::FbsStyledRange>>;

// Index of the first range whose end lies after `offset`.
flatbuffers::uoffset_t lowerBoundEnd(const Ranges& ranges, qsizetype offset) {
    flatbuffers::uoffset_t lo = 0;
    flatbuffers::uoffset_t hi = ranges.size();
    while (lo < hi) {
        const flatbuffers::uoffset_t mid = lo + (hi - lo) / 2;
        if (ranges.Get(mid)->end() > offset)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Index of the first range that starts at or after `offset`.
flatbuffers::uoffset_t upperBoundStart(const Ranges& ranges, qsizetype offset) {
    flatbuffers::uoffset_t lo = 0;
    flatbuffers::uoffset_t hi = ranges.size();
    while (lo < hi) {
        const flatbuffers::uoffset_t mid = lo + (hi - lo) / 2;
        if (ranges.Get(mid)->start() >= offset)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

bool hasTag(const flatbuffers::Vector<fbs::FbsMdNodeType>* tags, MdNodeType type) {
    if (!tags)
        return false;
    const uint8_t wanted = uint8_t(type);
    return std::find(tags->Data(), tags->Data() + tags->size(), wanted) !=
           tags->Data() + tags->size();
}

QString fbsString(const flatbuffers::String* text) {
    return text ? QString::fromUtf8(text->c_str(), qsizetype(text->size())) : QString();
}

std::optional<TagMeta> tagMeta(const fbs::FbsTagMeta* meta) {
    if (!meta)
        return std::nullopt;
    TagMeta converted;
    if (const auto* codeBlock = meta->codeBlock()) {
        CodeBlockMeta block;
        if (codeBlock->lang())
            block.lang = fbsString(codeBlock->lang());
        converted.codeBlock = block;
    }
    if (const auto* task = meta->task())
        converted.task = TaskMeta{task->checked()};
    return converted;
}

void appendFormat(HighlightedLine& line, qsizetype start, qsizetype length,
                  const QTextCharFormat& format) {
    if (length > 0)
        line.formats.append(QTextLayout::FormatRange{int(start), int(length), format});
}

} // namespace

std::shared_ptr<const HighlightResult> HighlightResult::fromBytes(const uint8_t* data,
                                                                  size_t size) {
    std::shared_ptr<HighlightResult> result(new HighlightResult());
    result->m_bytes.assign(data, data + size);
    // Every offset in the bytes is checked against their length before anything is read.
    flatbuffers::Verifier verifier(result->m_bytes.data(), result->m_bytes.size());
    if (!fbs::VerifyFbsMdHighlightResultBuffer(verifier))
        throw FormatError(QStringLiteral("highlight result of %1 bytes failed verification")
                              .arg(qulonglong(size)));
    result->m_root = fbs::GetFbsMdHighlightResult(result->m_bytes.data());
    return result;
}

bool HighlightResult::success() const {
    return m_root->success();
}

qint64 HighlightResult::contentsHash() const {
    return m_root->contentsHash();
}

bool HighlightResult::hasRanges() const {
    return m_root->ranges() && m_root->ranges()->size() > 0;
}

qsizetype HighlightResult::rangeCount() const {
    return m_root->ranges() ? qsizetype(m_root->ranges()->size()) : 0;
}

HighlightedLine HighlightResult::buildTextSpanFromFbsResult(
    const QString& text, HighlightStyle& style, CodeBlockHighlight* codeBlocks,
    const CodeThemePtr& codeTheme, const QTextCharFormat& base, Brightness brightness,
    qsizetype lineStart, qsizetype lineEnd) const {
    const qsizetype length = text.size();
    const qsizetype start = std::clamp<qsizetype>(lineStart, 0, length);
    const qsizetype end = std::clamp<qsizetype>(lineEnd, start, length);
    HighlightedLine line;
    line.text = text.mid(start, end - start);
    if (!success() || !hasRanges()) {
        appendFormat(line, 0, end - start, base);
        return line;
    }

    const Ranges& ranges = *m_root->ranges();
    const flatbuffers::uoffset_t first = lowerBoundEnd(ranges, start);
    const flatbuffers::uoffset_t stop = upperBoundStart(ranges, end);
    const std::optional<QString> baseFamily = highlight_fonts::family(base);
    const std::optional<QStringList> baseFallback = highlight_fonts::fallback(base);
    qsizetype p = start;
    QVarLengthArray<int, 16> chain;
    for (flatbuffers::uoffset_t i = first; i < stop; ++i) {
        const fbs::FbsStyledRange* range = ranges.Get(i);
        // Ranges are meant to be sorted and apart; clamping to the cursor keeps the line's
        // formats in order even when a result is not.
        const qsizetype s = std::max<qsizetype>({qsizetype(range->start()), start, p});
        const qsizetype e = std::min<qsizetype>(range->end(), end);
        if (s >= e)
            continue;
        appendFormat(line, p - start, s - p, base);

        const auto* tags = range->tags();
        const auto* meta = range->meta();
        const auto* codeBlock = meta ? meta->codeBlock() : nullptr;
        QString codeLanguage;
        bool paintAsCode = false;
        if (codeBlocks && hasTag(tags, MdNodeType::codeBlockContent) && codeBlock &&
            codeBlock->lang()) {
            codeLanguage = fbsString(codeBlock->lang());
            paintAsCode = true;
        } else if (codeBlocks &&
                   (hasTag(tags, MdNodeType::inlineHtml) || hasTag(tags, MdNodeType::htmlBlock) ||
                    hasTag(tags, MdNodeType::html))) {
            codeLanguage = QStringLiteral("html");
            paintAsCode = true;
        }

        if (paintAsCode) {
            const auto code = codeBlocks->highlightCodeBlock(text.mid(s, e - s), codeLanguage,
                                                             baseFamily, baseFallback, brightness);
            for (const QTextLayout::FormatRange& piece : code) {
                QTextCharFormat format = base;
                format.merge(piece.format);
                appendFormat(line, s - start + piece.start, piece.length, format);
            }
        } else {
            chain.clear();
            if (tags) {
                for (flatbuffers::uoffset_t t = 0; t < tags->size(); ++t)
                    chain.append(int(tags->Data()[t]));
            }
            QTextCharFormat format = style.resolveStyleFromTagValues(
                std::span<const int>(chain.constData(), size_t(chain.size())), codeTheme, base,
                brightness);
            if (!chain.isEmpty() && chain.last() == int(MdNodeType::hardBreak)) {
                const QStringView piece = QStringView(text).mid(s, e - s);
                if (!piece.contains(QLatin1Char('\\'))) {
                    // A hard break made of trailing spaces shows them, faintly.
                    for (qsizetype k = s; k < e; ++k) {
                        if (line.text[k - start] == QLatin1Char(' '))
                            line.text[k - start] = QChar(0x00B7);
                    }
                    if (format.hasProperty(QTextFormat::ForegroundBrush) &&
                        format.foreground().style() != Qt::NoBrush) {
                        QColor colour = format.foreground().color();
                        colour.setAlphaF(0.3f);
                        format.setForeground(colour);
                    }
                }
            }
            appendFormat(line, s - start, e - s, format);
        }
        p = e;
    }
    appendFormat(line, p - start, end - p, base);
    return line;
}

QList<MarkdownHeading> HighlightResult::headings(const QString& text) const {
    QList<MarkdownHeading> result;
    const auto* items = m_root->headings();
    if (!items)
        return result;
    const qsizetype length = text.size();
    for (const fbs::FbsHeadingItem* item : *items) {
        const qsizetype start = item->start();
        const qsizetype end = std::min<qsizetype>(item->end(), length);
        if (start < 0 || start > end)
            continue;
        // The outline reads the heading as it is shown, not its marks.
        const QString title = headingPlainText(text.mid(start, end - start));
        if (title.isEmpty())
            continue;
        const qsizetype lineStart =
            start == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), start - 1) + 1;
        result.append(MarkdownHeading{item->level(), title, int(start), int(lineStart)});
    }
    return result;
}

QList<AstTag> HighlightResult::ancestorTags() const {
    QList<AstTag> result;
    const auto* tags = m_root->ancestorTags();
    if (!tags)
        return result;
    result.reserve(tags->size());
    for (const fbs::FbsAstTag* tag : *tags) {
        const int value = int(tag->tag());
        AstTag converted;
        converted.tag = value < kMdNodeTypeCount ? MdNodeType(value) : MdNodeType::text;
        converted.meta = tagMeta(tag->meta());
        converted.start = tag->start();
        converted.end = tag->end();
        result.append(converted);
    }
    return result;
}
