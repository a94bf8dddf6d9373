/*
 * Works out and paints one row of the note list. layoutNoteRow() turns a rectangle, a note and a
 * font into part rectangles and elided chip texts without needing a painter. paint() fetches the
 * note through the model's noteRole, asks for that layout and draws from back to front:
 * background, check box, highlight frame and separator, then the contents. sizeHint() adds up the
 * same font heights on its own, so a change to the vertical spacing in the layout needs a matching
 * change there.
 */
#include "widgets/note/list/note_row_delegate.h"

#include "theme/app_theme.h"
#include "widgets/note/list/note_list_model.h"
#include "widgets/note/list/note_row_text.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

constexpr int kPadding = 12;
constexpr int kChipHeight = 20;
constexpr int kChipPadding = 6;
constexpr int kChipGap = 4;
constexpr int kPinSize = 14;

QFont titleFont(const QFont& base) {
    QFont font = scaledFont(base, 15.0 / 14.0);
    font.setBold(true);
    return font;
}

QFont chipFont(const QFont& base) {
    return scaledFont(base, 0.85);
}

} // namespace

NoteRowLayout layoutNoteRow(const QRect& rect, const NoteItem& note, const QFont& font,
                            const QDateTime& now) {
    NoteRowLayout layout;
    // Insets of 12 at the sides and 8 above and below.
    const QRect inner = rect.adjusted(kPadding, kPadding / 2 + 2, -kPadding, -(kPadding / 2 + 2));
    const QFontMetrics titleMetrics(titleFont(font));
    const QFontMetrics metrics(font);
    const QFontMetrics chipMetrics(chipFont(font));

    int titleRight = inner.right();
    if (note.pinned > 0) {
        // QRect::right() is the last pixel inside the rectangle, hence the + 1: with inner.right()
        // at 187 the pin covers 174 to 187, flush with the inner edge. The title then ends at 170.
        layout.pin = QRect(inner.right() - kPinSize + 1,
                           inner.top() + (titleMetrics.height() - kPinSize) / 2, kPinSize, kPinSize);
        titleRight = layout.pin.left() - kChipGap;
    }
    layout.title = QRect(QPoint(inner.left(), inner.top()),
                         QPoint(titleRight, inner.top() + titleMetrics.height() - 1));

    const int summaryTop = layout.title.bottom() + 4;
    layout.summary = QRect(inner.left(), summaryTop, inner.width(), metrics.lineSpacing() * 2);

    const int footerTop = layout.summary.bottom() + 6;
    layout.timeText = noteRowTime(note.updatedAt, now);
    const int timeWidth = metrics.horizontalAdvance(layout.timeText);
    // Centred on the chip height, so the time and the chips share one line whatever the font size.
    layout.time = QRect(inner.left(), footerTop + (kChipHeight - metrics.height()) / 2, timeWidth,
                        metrics.height());

    int x = layout.time.right() + 1 + kPadding;
    // Places one chip at `x` and moves `x` past it; false when the room left cannot hold the
    // padding and two average characters. `maxWidth` is a cap, not a fixed width: under a cap of
    // 96, a text 30 wide gives a chip of 42, and the next one starts 46 further right.
    const auto addChip = [&](const QString& text, int maxWidth, bool isSpace) {
        const int room = inner.right() + 1 - x;
        const int width = std::min(maxWidth, room);
        if (width < 2 * kChipPadding + chipMetrics.averageCharWidth() * 2)
            return false;
        const int textRoom = width - 2 * kChipPadding;
        const QString shown = chipMetrics.elidedText(text, Qt::ElideRight, textRoom);
        // The cap is applied again because even the elided text can measure wider than the room it
        // was given.
        const int chipWidth = std::min(width, chipMetrics.horizontalAdvance(shown) + 2 * kChipPadding);
        layout.chips.append({QRect(x, footerTop, chipWidth, kChipHeight), shown, isSpace});
        x += chipWidth + kChipGap;
        return true;
    };
    // Capped at half the row, so a long space name does not take the whole footer from the tags.
    if (note.spaceName && !note.spaceName->isEmpty())
        addChip(*note.spaceName, inner.width() / 2, true);
    int tags = 0;
    for (const QString& tag : note.tags) {
        if (tags == kNoteRowMaxTagChips || tag.isEmpty())
            continue;
        // Whether a chip fits depends on the room and the cap, not on its text, so after one
        // refusal the later tags would be refused too. Empty tags are passed over without using up
        // one of the chip places.
        if (!addChip(u'#' + tag, kNoteRowTagChipMaxWidth, false))
            break;
        ++tags;
    }
    return layout;
}

void NoteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const NoteItem note = index.data(NoteListModel::noteRole).value<NoteItem>();
    // The cast works only when the view sits directly on a NoteListModel. With a proxy model in
    // between it gives null, and the texts are painted literally, tags included.
    const auto* model = dynamic_cast<const NoteListModel*>(index.model());
    const bool fromSearch = model && model->fromSearch();
    const QPalette& palette = option.palette;
    constexpr int kCheckArea = 32;
    // The row's contents move right by 26 in selection mode. The check box covers 6 to 24 from the
    // row's left edge, and the layout's own padding puts the text at 38.
    const QRect content =
        m_selectionMode ? option.rect.adjusted(kCheckArea - kPadding / 2, 0, 0, 0) : option.rect;
    const NoteRowLayout layout =
        layoutNoteRow(content, note, option.font, QDateTime::currentDateTime());
    const bool selected = m_selectionMode && m_selected.contains(note.id);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The first match wins: a ticked note keeps its colour even when it is also the current row or
    // under the mouse.
    if (selected)
        painter->fillRect(option.rect, palette.color(QPalette::Highlight).lighter(175));
    else if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, palette.color(QPalette::Highlight).lighter(170));
    else if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, palette.color(QPalette::AlternateBase));
    if (m_selectionMode) {
        QStyleOptionViewItem check = option;
        check.rect = QRect(option.rect.left() + kPadding / 2,
                           option.rect.center().y() - 9, 18, 18);
        // The state is built anew rather than added to, so the row's hover and selection flags do
        // not reach the check box.
        check.state = (option.state & QStyle::State_Enabled) |
                      (selected ? QStyle::State_On : QStyle::State_Off);
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, option.widget);
    }
    if (index.row() == m_highlightRow && !m_selectionMode) {
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), 6, 6);
    }
    painter->setPen(palette.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft() + QPoint(kPadding, 0),
                      option.rect.bottomRight() - QPoint(kPadding, 0));

    // Title; a search title can carry hits too, but it is shown plain.
    const QFont title = titleFont(option.font);
    painter->setFont(title);
    painter->setPen(palette.color(QPalette::Text));
    QString titleText;
    // Only the text of the runs is used, which strips the tags and undoes the escaping of a search
    // title.
    for (const SummaryRun& run : summaryRuns(note.title, fromSearch))
        titleText += run.text;
    painter->drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(title).elidedText(titleText, Qt::ElideRight, layout.title.width()));

    if (!layout.pin.isEmpty()) {
        // A push pin: round head over a short needle.
        const QRectF pin = layout.pin;
        painter->setPen(QPen(palette.color(QPalette::Highlight), 1.6));
        painter->setBrush(palette.color(QPalette::Highlight));
        painter->drawEllipse(QRectF(pin.left() + pin.width() * 0.2, pin.top(), pin.width() * 0.6,
                                    pin.height() * 0.55));
        // The needle starts at half the pin's height, inside the head that reaches down to 0.55 of
        // it, so no gap shows between them.
        painter->drawLine(QPointF(pin.center().x(), pin.top() + pin.height() * 0.5),
                          QPointF(pin.center().x(), pin.bottom()));
    }

    // Summary: two lines at most, hits bold on yellow.
    painter->setFont(option.font);
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const SummaryRun& run : summaryRuns(note.summary, fromSearch)) {
        QString piece = run.text;
        // QTextLayout does not break lines at a newline; as a space it lets the text wrap by width
        // alone.
        piece.replace(u'\n', u' ');
        if (run.hit) {
            QTextCharFormat hit;
            hit.setFontWeight(QFont::Bold);
            hit.setBackground(hitBackground());
            hit.setForeground(QColor(Qt::black));
            // The start is the length gathered so far, so this has to run before the piece is
            // appended: after 5 characters, a hit of 3 covers positions 5 to 7.
            formats.append({int(text.size()), int(piece.size()), hit});
        }
        text += piece;
    }
    QTextLayout summary(text, option.font);
    summary.setFormats(formats);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    summary.setTextOption(wrap);
    summary.beginLayout();
    qreal y = 0;
    // Lines can be created only between beginLayout() and endLayout(), and a line's height is
    // known once its width is set. Text beyond the second line gets no line and is not drawn; no
    // ellipsis marks the cut.
    for (int line = 0; line < 2; ++line) {
        QTextLine textLine = summary.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(layout.summary.width());
        textLine.setPosition(QPointF(0, y));
        y += textLine.height();
    }
    summary.endLayout();
    painter->setPen(palette.color(QPalette::PlaceholderText));
    // Bold hits or fallback fonts can make two lines taller than the space reserved; the clip
    // keeps them off the footer and is lifted before the footer is drawn.
    painter->setClipRect(layout.summary);
    summary.draw(painter, layout.summary.topLeft());
    painter->setClipping(false);

    painter->setPen(palette.color(QPalette::PlaceholderText));
    painter->drawText(layout.time, Qt::AlignLeft | Qt::AlignVCenter, layout.timeText);

    const QFont chips = chipFont(option.font);
    painter->setFont(chips);
    for (const NoteRowLayout::Chip& chip : layout.chips) {
        const QColor fill = chip.isSpace ? palette.color(QPalette::Highlight).lighter(185)
                                         : palette.color(QPalette::AlternateBase).darker(104);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(chip.rect, chip.rect.height() / 2.0, chip.rect.height() / 2.0);
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(chip.rect, Qt::AlignCenter, chip.text);
    }
    painter->restore();
}

QSize NoteRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics metrics(option.font);
    // The 32 covers the margins of 8 above and below and the gaps of 3 and 5 between the parts, 24
    // in all, and leaves 8 to spare. Larger fonts grow the row beyond kNoteRowHeight instead of
    // squeezing it.
    const int height = std::max(kNoteRowHeight, QFontMetrics(titleFont(option.font)).height() +
                                                    metrics.lineSpacing() * 2 + kChipHeight + 32);
    // 280 stands in while the option carries no width yet.
    return {option.rect.width() > 0 ? option.rect.width() : 280, height};
}
