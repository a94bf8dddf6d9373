#include "widgets/note_list/note_row_delegate.h"

#include "models/note_list_state.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/elided_label.h"
#include "providers/tag_utils.h"
#include "theme/app_theme.h"
#include "widgets/note_list/note_list_model.h"
#include "widgets/note_list/note_row_text.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

constexpr int kPadding = 12;
constexpr int kChipHeight = 20;
constexpr int kChipPadding = 6;
constexpr int kGap = 4;
constexpr int kSmallIcon = 14;
constexpr int kCheckSize = 18;
constexpr int kCheckGap = 6;
const QString kSeparator = QStringLiteral("•");
const QString kMore = QStringLiteral("...");

QFont titleFont(const QFont& base) {
    QFont font = scaledFont(base, 15.0 / 14.0);
    font.setWeight(QFont::Medium);
    return font;
}

QFont smallFont(const QFont& base) {
    return scaledFont(base, 0.85);
}

QColor containerColor(const AppColorScheme& colors) {
    return colors.primaryContainer.isValid() ? colors.primaryContainer : colors.primary;
}

// Below the summary there are 8 pixels before the metadata line.
constexpr int kSummaryDescenderRoom = 6;

} // namespace

NoteRowLayout layoutNoteRow(const QRect& rect, const NoteItem& note, const QFont& font,
                            const QDateTime& now, const NoteRowContext& context) {
    NoteRowLayout layout;
    QRect inner = rect.adjusted(kPadding, kPadding - 2, -kPadding, -(kPadding - 2));
    if (context.selectionMode) {
        layout.checkBox = QRect(inner.right() - kCheckSize + 1,
                                rect.center().y() - kCheckSize / 2, kCheckSize, kCheckSize);
        inner.setRight(layout.checkBox.left() - kCheckGap - 1);
    }
    const QFontMetrics titleMetrics(titleFont(font));
    const QFontMetrics metrics(font);
    const QFontMetrics small(smallFont(font));

    // Title, then the pin right after it.
    const bool pinned = note.pinned > 0;
    const int titleRoom =
        std::max(0, inner.width() - (pinned ? kNoteRowPinSize + kNoteRowPinGap : 0));
    layout.titleText = boundedElidedText(titleMetrics, shownNoteTitle(note.title), titleRoom);
    const int titleWidth = std::min(titleRoom, titleMetrics.horizontalAdvance(layout.titleText));
    layout.title = QRect(inner.left(), inner.top(), titleWidth, titleMetrics.height());
    if (pinned)
        layout.pin = QRect(layout.title.right() + 1 + kNoteRowPinGap,
                           inner.top() + (titleMetrics.height() - kNoteRowPinSize) / 2,
                           kNoteRowPinSize, kNoteRowPinSize);
    int y = layout.title.bottom() + 1 + 6;

    // An absent alternative summary hides the section; an empty one keeps it.
    layout.hasSummary = !note.summary.isEmpty() || note.altSummary.has_value();
    if (layout.hasSummary) {
        layout.summary = QRect(inner.left(), y, inner.width(), metrics.lineSpacing() * 2);
        y = layout.summary.bottom() + 1 + 8;
    }

    // The metadata line: time, space, tags; what no longer fits is left out.
    const int top = y;
    const auto centred = [&](int height) { return top + (kChipHeight - height) / 2; };
    int x = inner.left();
    const int right = inner.right() + 1;
    QString when = note.updatedAt;
    if (context.trashView && note.deletedAt) {
        layout.binIcon = QRect(x, centred(kSmallIcon), kSmallIcon, kSmallIcon);
        x += kSmallIcon + kGap;
        when = *note.deletedAt;
    }
    layout.timeText = noteRowTime(when, now);
    layout.time = QRect(x, centred(small.height()),
                        std::min(small.horizontalAdvance(layout.timeText), std::max(0, right - x)),
                        small.height());
    x = layout.time.right() + 1 + kGap;

    const int separatorWidth = small.horizontalAdvance(kSeparator);
    const int minText = small.averageCharWidth() * 2;
    const auto addSeparator = [&] {
        layout.separators.append(QRect(x, centred(small.height()), separatorWidth, small.height()));
        x += separatorWidth + kGap;
    };
    if (note.spaceName && !note.spaceName->isEmpty() &&
        right - x >= separatorWidth + kGap + kSmallIcon + kGap + minText) {
        addSeparator();
        const int room = std::min(right - x, std::max(inner.width() / 2, 80));
        const int textRoom = room - kSmallIcon - kGap;
        const QString name = small.elidedText(*note.spaceName, Qt::ElideRight, textRoom);
        const int width = kSmallIcon + kGap + std::min(textRoom, small.horizontalAdvance(name));
        layout.folderIcon = QRect(x, centred(kSmallIcon), kSmallIcon, kSmallIcon);
        layout.chips.append({QRect(x, top, width, kChipHeight), name, true, false, false});
        x += width + kGap;
    }

    const int moreWidth = small.horizontalAdvance(kMore);
    int shown = 0;
    if (!note.tags.isEmpty() && right - x >= separatorWidth + kGap + 2 * kChipPadding + minText) {
        addSeparator();
        const QString active = context.activeTagPath
                                   ? TagUtils::normalizeFullPath(context.activeTagPath)
                                   : QString();
        for (const QString& tag : note.tags) {
            if (shown == kNoteRowMaxTagChips)
                break;
            const int full = small.horizontalAdvance(tag) + 2 * kChipPadding;
            const int width = std::min({full, kNoteRowTagChipMaxWidth, right - x});
            // A chip cut shorter than two letters says nothing.
            if (width < std::min(full, 2 * kChipPadding + minText))
                break;
            const bool isActive = !active.isEmpty() && TagUtils::normalizeFullPath(tag) == active;
            layout.chips.append({QRect(x, top + 1, width, kChipHeight - 2), tag, false, isActive,
                                 width < full});
            x += width + kGap;
            ++shown;
        }
    }
    if (shown < note.tags.size() && shown > 0 && right - x >= moreWidth)
        layout.more = QRect(x, centred(small.height()), moreWidth, small.height());
    return layout;
}

NoteRowLayout NoteRowDelegate::layoutFor(const QRect& rect, const NoteItem& note,
                                         const QFont& font) const {
    const auto* view = qobject_cast<const QWidget*>(parent());
    return layoutNoteRow(visibleRowRect(rect, view), note, font, QDateTime::currentDateTime(),
                         m_context);
}

QRect NoteRowDelegate::visibleRowRect(const QRect& rect, const QWidget* view) {
    const auto* items = qobject_cast<const QAbstractScrollArea*>(view);
    if (!items || !items->viewport())
        return rect;
    QRect shown = rect;
    shown.setRight(std::min(rect.right(), items->viewport()->rect().right()));
    return shown.width() > 0 ? shown : rect;
}

namespace {

// The summary shaped into at most two lines at the body font's pitch, hits bold on yellow; when
// the text goes on, the second line is shaped again elided so the reader sees it is cut.
void shapeSummary(NoteRowDelegate::CachedRow& row, const QList<SummaryRun>& runs,
                  const QFont& font) {
    const int width = row.layout.summary.width();
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const SummaryRun& run : runs) {
        QString piece = run.text;
        piece.replace(u'\n', u' ');
        if (run.hit) {
            QTextCharFormat hit;
            hit.setFontWeight(QFont::Bold);
            hit.setBackground(NoteRowDelegate::hitBackground());
            hit.setForeground(QColor(Qt::black));
            formats.append({int(text.size()), int(piece.size()), hit});
        }
        text += piece;
    }
    auto summary = std::make_shared<QTextLayout>(text, font);
    summary->setFormats(formats);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    summary->setTextOption(wrap);
    summary->beginLayout();
    // Lines sit at the body font's own spacing, which the row's height is made of: a bold hit
    // or a fallback font (Chinese, emoji) makes a line taller and would push the second line's
    // descenders out of the row.
    const qreal pitch = QFontMetricsF(font).lineSpacing();
    int used = 0;
    for (int line = 0; line < 2; ++line) {
        QTextLine textLine = summary->createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(width);
        textLine.setPosition(QPointF(0, line * pitch));
        used = textLine.textStart() + textLine.textLength();
    }
    summary->endLayout();
    row.summary = summary;
    if (used >= text.size() || summary->lineCount() != 2)
        return;
    const int offset = summary->lineAt(1).textStart();
    const QString elided = QFontMetrics(font).elidedText(text.mid(offset), Qt::ElideRight, width);
    auto last = std::make_shared<QTextLayout>(elided, font);
    QList<QTextLayout::FormatRange> lastFormats;
    for (const QTextLayout::FormatRange& range : formats) {
        const int start = std::max(0, range.start - offset);
        const int end = std::min(int(elided.size()), range.start + range.length - offset);
        if (end > start)
            lastFormats.append({start, end - start, range.format});
    }
    last->setFormats(lastFormats);
    last->beginLayout();
    QTextLine line = last->createLine();
    line.setLineWidth(width);
    line.setPosition(QPointF(0, pitch));
    last->endLayout();
    row.lastLine = last;
}

bool sameContext(const NoteRowContext& a, const NoteRowContext& b) {
    return a.trashView == b.trashView && a.searchActive == b.searchActive &&
           a.selectionMode == b.selectionMode && a.activeTagPath == b.activeTagPath;
}

} // namespace

static void paintPin(QPainter* painter, const QRectF& pin, const QColor& color) {
    // A push pin: round head over a short needle.
    painter->setPen(QPen(color, 1.6));
    painter->setBrush(color);
    painter->drawEllipse(QRectF(pin.left() + pin.width() * 0.2, pin.top(), pin.width() * 0.6,
                                pin.height() * 0.55));
    painter->drawLine(QPointF(pin.center().x(), pin.top() + pin.height() * 0.5),
                      QPointF(pin.center().x(), pin.bottom()));
}

static void paintBin(QPainter* painter, const QRectF& r, const QColor& color) {
    painter->setPen(QPen(color, 1.2));
    painter->setBrush(Qt::NoBrush);
    painter->drawLine(QPointF(r.left() + 1, r.top() + 3), QPointF(r.right() - 1, r.top() + 3));
    painter->drawRect(QRectF(r.left() + 3, r.top() + 4, r.width() - 6, r.height() - 5));
    painter->drawLine(QPointF(r.center().x() - 1.5, r.top() + 1),
                      QPointF(r.center().x() + 1.5, r.top() + 1));
}

static void paintFolder(QPainter* painter, const QRectF& r, const QColor& color) {
    painter->setPen(QPen(color, 1.2));
    painter->setBrush(Qt::NoBrush);
    QPainterPath path = closedOutline({{r.left() + 1, r.top() + 3}, {r.left() + 5, r.top() + 3},
                                       {r.left() + 6.5, r.top() + 4.5},
                                       {r.right() - 1, r.top() + 4.5},
                                       {r.right() - 1, r.bottom() - 2},
                                       {r.left() + 1, r.bottom() - 2}});
    painter->drawPath(path);
}

const NoteRowDelegate::CachedRow& NoteRowDelegate::cachedRow(const NoteItem& note,
                                                            const QSize& size, const QFont& font,
                                                            bool fromSearch) const {
    // The relative time changes by the minute at the finest.
    const qint64 minute = QDateTime::currentSecsSinceEpoch() / 60;
    // The key names the first family only; the ones after it draw what that one lacks (a
    // Chinese interface's Simplified Chinese face).
    const QString fontKey = font.key() + QLatin1Char('|') + font.families().join(QLatin1Char(','));
    const QString shownTitle = shownNoteTitle(note.title);
    auto found = m_rows.find(note.id);
    if (found != m_rows.end() && found->size == size && found->minute == minute &&
        found->fromSearch == fromSearch && found->fontKey == fontKey &&
        sameContext(found->context, m_context) && found->note == note &&
        found->shownTitle == shownTitle)
        return *found;
    // Enough for a few screens of rows; the list's own rows come back as it scrolls.
    if (m_rows.size() >= kCachedRows)
        m_rows.clear();
    CachedRow row;
    row.note = note;
    row.shownTitle = shownTitle;
    row.size = size;
    row.minute = minute;
    row.fromSearch = fromSearch;
    row.fontKey = fontKey;
    row.context = m_context;
    row.layout = layoutNoteRow(QRect(QPoint(0, 0), size), note, font,
                               QDateTime::currentDateTime(), m_context);
    if (row.layout.hasSummary)
        shapeSummary(row, noteSummaryRuns(note, fromSearch), font);
    return *m_rows.insert(note.id, std::move(row));
}

void NoteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const NoteItem note = index.data(NoteListModel::noteRole).value<NoteItem>();
    const auto* model = dynamic_cast<const NoteListModel*>(index.model());
    const bool fromSearch = model && model->fromSearch();
    const AppColorScheme& colors = AppTheme::current().colors;
    const QColor muted = colors.onSurfaceVariant;
    // The parts are laid out in what the viewport shows of the row, so nothing lands under a
    // scroll bar when the row is wider than the viewport.
    const QRect shown = visibleRowRect(option.rect, option.widget);
    // Laid out and shaped once per row and kept: scrolling paints from what is in memory.
    const CachedRow& row = cachedRow(note, shown.size(), option.font, fromSearch);
    const NoteRowLayout& layout = row.layout;
    const bool selectionMode = m_context.selectionMode;
    const bool selected = m_selected.contains(note.id);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The keyboard highlight wins over the open note, which wins over nothing.
    if (index.row() == m_highlightRow && !selectionMode)
        painter->fillRect(option.rect, withOpacity(colors.primary, 0.07));
    else if (!selectionMode && !m_openedId.isEmpty() && note.id == m_openedId)
        painter->fillRect(option.rect, withOpacity(containerColor(colors), 0.3));
    else if (selectionMode && selected)
        painter->fillRect(option.rect, withOpacity(containerColor(colors), 0.3));
    painter->setPen(QPen(colors.outlineVariant, 0.5));
    painter->drawLine(QPointF(option.rect.left(), option.rect.bottom() + 0.75),
                      QPointF(option.rect.right() + 1, option.rect.bottom() + 0.75));
    // The row a context menu is open for is outlined, whatever else marks it.
    if (!m_contextId.isEmpty() && note.id == m_contextId) {
        painter->setPen(QPen(colors.primary, kContextOutline));
        painter->setBrush(Qt::NoBrush);
        const qreal inset = kContextOutline / 2.0 + 1;
        painter->drawRoundedRect(QRectF(shown).adjusted(inset, inset, -inset, -inset), 6, 6);
    }
    // The row's parts are laid out from its top left corner.
    painter->translate(shown.topLeft());

    if (selectionMode) {
        QStyleOptionViewItem check = option;
        check.rect = layout.checkBox;
        check.state = (option.state & QStyle::State_Enabled) |
                      (selected ? QStyle::State_On : QStyle::State_Off);
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, option.widget);
    }

    // Pinned notes stand out by colour only in the plain lists; the pin shows everywhere.
    const bool pinned = note.pinned > 0;
    const QFont title = titleFont(option.font);
    painter->setFont(title);
    painter->setPen(pinned && !fromSearch && !m_context.trashView ? colors.primary
                                                                  : colors.onSurface);
    painter->drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter, layout.titleText);
    if (!layout.pin.isEmpty())
        paintPin(painter, layout.pin, colors.primary);

    if (layout.hasSummary && row.summary) {
        painter->setFont(option.font);
        painter->setPen(muted);
        // The gap below the summary leaves room for descenders that reach past the line pitch.
        painter->setClipRect(layout.summary.adjusted(0, 0, 0, kSummaryDescenderRoom));
        if (row.lastLine) {
            row.summary->lineAt(0).draw(painter, layout.summary.topLeft());
            row.lastLine->draw(painter, layout.summary.topLeft());
        } else {
            row.summary->draw(painter, layout.summary.topLeft());
        }
        painter->setClipping(false);
    }

    const QFont small = smallFont(option.font);
    painter->setFont(small);
    if (!layout.binIcon.isEmpty())
        paintBin(painter, layout.binIcon, muted);
    painter->setPen(muted);
    painter->drawText(layout.time, Qt::AlignLeft | Qt::AlignVCenter, layout.timeText);
    for (const QRect& separator : layout.separators)
        painter->drawText(separator, Qt::AlignCenter, kSeparator);
    if (!layout.more.isEmpty())
        painter->drawText(layout.more, Qt::AlignLeft | Qt::AlignVCenter, kMore);

    const QFontMetrics smallMetrics(small);
    for (const NoteRowLayout::Chip& chip : layout.chips) {
        if (chip.isSpace) {
            paintFolder(painter, layout.folderIcon, muted);
            painter->setPen(muted);
            const QRect text = chip.rect.adjusted(kSmallIcon + kGap, 0, 0, 0);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, chip.text);
            continue;
        }
        const QColor fill = chip.active ? withOpacity(containerColor(colors), 0.45)
                                        : withOpacity(muted, 0.08);
        const QColor ink = chip.active ? colors.primary : muted;
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(chip.rect, 4, 4);
        QFont chipFont = small;
        chipFont.setWeight(chip.active ? QFont::Medium : QFont::Normal);
        painter->setFont(chipFont);
        const QRect text = chip.rect.adjusted(kChipPadding, 0, -kChipPadding, 0);
        if (!chip.clipped) {
            painter->setPen(ink);
            painter->drawText(text, Qt::AlignCenter, chip.text);
            continue;
        }
        // A longer tag runs under the chip's end, fading out over the font size plus 6.
        const qreal fade = (chipFont.pixelSize() > 0 ? chipFont.pixelSize()
                                                     : QFontInfo(chipFont).pixelSize()) +
                           6.0;
        QLinearGradient gradient(text.right() + 1 - fade, 0, text.right() + 1, 0);
        gradient.setColorAt(0, ink);
        QColor gone = ink;
        gone.setAlpha(0);
        gradient.setColorAt(1, gone);
        painter->setPen(QPen(QBrush(gradient), 1));
        painter->save();
        painter->setClipRect(text);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, chip.text);
        painter->restore();
    }
    painter->restore();
}

QSize NoteRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QFontMetrics metrics(option.font);
    const int frame = QFontMetrics(titleFont(option.font)).height() + 6 + kChipHeight +
                      2 * (kPadding - 2) + 2;
    // A row without a summary section is as tall as its title and metadata line.
    const QVariant data = index.data(NoteListModel::noteRole);
    if (data.isValid()) {
        const NoteItem note = data.value<NoteItem>();
        if (note.summary.isEmpty() && !note.altSummary.has_value())
            return {option.rect.width() > 0 ? option.rect.width() : 280, frame};
    }
    const int height = std::max(kNoteRowHeight, frame + metrics.lineSpacing() * 2 + 8);
    return {option.rect.width() > 0 ? option.rect.width() : 280, height};
}
