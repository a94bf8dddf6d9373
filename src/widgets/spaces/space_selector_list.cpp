/*
 * Shows a list of any length with a small pool of row widgets. setRows() stores the count, the row
 * callback and the trailer and sizes the canvas for the whole list, and layoutRows() then places
 * the pooled slots over the rows in view. Scrolling, resizing and focus changes run layoutRows()
 * again, which asks the callback for fresh row data and reads the focus from the shared
 * controller. The pixel arithmetic relies on all rows having the one height measured in the
 * constructor.
 */
#include "widgets/spaces/space_selector_list.h"

#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/theme_changes.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/picker/picker_widgets.h"
#include "widgets/spaces/space_selector_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Row i starts at kListTopPadding + i * m_rowHeight. setRows(), layoutRows() and updateFocus() all
// count on this, so a change to the spacing has to reach all three.
constexpr int kListTopPadding = 4;
constexpr int kListBottomPadding = 6;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

// One line, cut with an ellipsis when the row is too narrow for it.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // QLabel asks for the width of its text, which would keep the layout from making the row any
    // narrower; a minimum of 0 lets the title shrink and be cut.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    // Replaces QLabel's own painting, so the label's alignment setting and rich text have no
    // effect here. The text is cut for the current width at each paint, while text() keeps the
    // full title.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

} // namespace

// One reusable row of the list: the kit's picker row with an icon, the title and its mark
// slot, and the count.
class SpaceSelectorList::Slot final {
public:
    // The tap callback captures the address of the slot, so a slot must stay where it was created.
    // m_slots therefore holds pointers.
    Slot(SpaceSelectorList* list, QWidget* canvas) {
        icon = new QLabel;
        icon->setObjectName(QStringLiteral("spaceSelectorRowIcon"));
        icon->setFixedSize(20, 20);
        icon->setAlignment(Qt::AlignCenter);
        auto* titleArea = new QWidget;
        auto* titleRow = new QHBoxLayout(titleArea);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->setSpacing(0);
        title = new ElidedLabel;
        title->setFont(AppTheme::current().font(TextRole::BodyMedium));
        title->setTextFormat(Qt::PlainText);
        mark = new QLabel;
        // The width is kept even without a mark, so the title does not move or get cut differently
        // when one appears.
        mark->setFixedWidth(18);
        mark->setAlignment(Qt::AlignCenter);
        // The mark follows the title; the free width stays at the end.
        titleRow->addWidget(title);
        titleRow->addWidget(mark);
        titleRow->addStretch(1);
        count = new QLabel;
        count->setFont(AppTheme::current().font(TextRole::LabelSmall));
        count->setTextFormat(Qt::PlainText);
        DesktopOverlayPickerRow::Options options;
        options.focusController = list->m_focus;
        // Asked for at the time of use, because a slot outlives many setRows() calls and the count
        // changes with them.
        options.itemCount = [list] { return list->m_count; };
        options.onFocusChanged = [list] {
            if (list->m_onPointerFocus)
                list->m_onPointerFocus();
        };
        options.hoverEnabled = list->m_hoverFocus;
        // A tap goes to whatever position the row shows at the time.
        options.onTap = [list, this] {
            if (position >= 0 && list->m_onTap)
                list->m_onTap(position);
        };
        row = new DesktopOverlayPickerRow(icon, titleArea, count, options, canvas);
        row->setObjectName(QStringLiteral("spaceSelectorRow"));
    }

    // A slot shows different rows over time, so each property is set on every call, in both
    // directions; one set only when true would carry over from the row shown before.
    void show(const Row& r, int at, bool focused) {
        const AppColorScheme& c = AppTheme::current().colors;
        row->setIndex(at);
        // An ancestor of the applied tag counts as highlighted too, though it is not bold. With
        // the tag a/b applied, row a gets the primary colour, normal weight and a half mark, and
        // row a/b gets the primary colour, demi-bold and a check.
        const bool tagHighlighted =
            r.isTag && r.appliedState != TagPickerRowAppliedState::none;
        const bool highlighted = focused || r.selected || tagHighlighted;
        const QColor iconColor = highlighted ? c.primary : spaceSelectorMutedColor();
        if (r.isTag) {
            icon->setPixmap(spaceSelectorTagGlyph(18, iconColor, false));
        } else {
            // The directory's icon in the row's ink: primary while chosen or focused.
            icon->setPixmap(
                tintedIconPixmap(QIcon(r.icon), 18, iconColor, icon->devicePixelRatioF()));
        }
        title->setText(r.title);
        title->setToolTip(r.title);
        QFont font = title->font();
        const bool bold = r.isTag ? r.appliedState == TagPickerRowAppliedState::full : r.selected;
        font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
        title->setFont(font);
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, highlighted ? c.primary : c.onSurface);
        title->setPalette(palette);
        // "◐" for an ancestor of the applied tag, a check for the applied tag or the current
        // directory.
        QString markText;
        if (r.appliedState == TagPickerRowAppliedState::partial)
            markText = QStringLiteral("◐");
        else if (r.appliedState == TagPickerRowAppliedState::full || r.directoryCheck)
            markText = QStringLiteral("✓");
        mark->setText(markText);
        setThemeColor(mark, QPalette::WindowText, &AppColorScheme::primary);
        count->setText(r.countText.value_or(QString()));
        // Hidden when there is no count, so that the empty label takes no width from the title.
        count->setVisible(r.countText.has_value());
        QPalette countPalette = count->palette();
        countPalette.setColor(QPalette::WindowText,
                              highlighted ? withAlpha(c.primary, 0.7) : spaceSelectorMutedColor());
        count->setPalette(countPalette);
        row->setSelected(r.selected || tagHighlighted);
        row->setFocused(focused);
    }

    DesktopOverlayPickerRow* row = nullptr;
    QLabel* icon = nullptr;
    QLabel* title = nullptr;
    QLabel* mark = nullptr;
    QLabel* count = nullptr;
    // The list position shown at present, or -1 while the slot is unused; the tap callback ignores
    // negative values.
    int position = -1;
};

SpaceSelectorList::SpaceSelectorList(PickerListFocusController* focus, bool hoverFocus,
                                     std::function<void(int)> onTap,
                                     std::function<void()> onRetry,
                                     std::function<void()> onPointerFocus, QWidget* parent)
    : QWidget(parent), m_focus(focus), m_hoverFocus(hoverFocus), m_onTap(std::move(onTap)),
      m_onRetry(std::move(onRetry)), m_onPointerFocus(std::move(onPointerFocus)) {
    m_area = new QScrollArea;
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setRows() and resizeEvent() size the canvas themselves, since its height is what gives the
    // scroll range.
    m_area->setWidgetResizable(false);
    m_canvas = new QWidget;
    m_canvas->setAutoFillBackground(false);
    m_area->setWidget(m_canvas);
    m_area->viewport()->setAutoFillBackground(false);
    auto* container = new DesktopOverlayPickerListContainer(
        m_area, m_focus, [this] { return m_count; },
        [this] {
            if (m_onPointerFocus)
                m_onPointerFocus();
        },
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    // A scroll brings other rows into view, so the slots have to be assigned again.
    connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutRows(); });

    // A sample row gives the height every row has.
    {
        // Title and count are both filled in, so that both fonts have a part in the measured
        // height.
        Slot sample(this, m_canvas);
        Row r;
        r.title = QStringLiteral("Ag");
        r.countText = QStringLiteral("(0)");
        sample.show(r, 0, false);
        // At least 32: a hint of 28 gives 32, and one of 40 stays 40. It is therefore never zero,
        // which layoutRows() needs to divide by it.
        m_rowHeight = std::max(32, sample.row->sizeHint().height());
        // A slot does not delete its widgets, so the sample row has to be removed here, before the
        // slot that its callback points to goes out of scope.
        delete sample.row;
    }

    const AppTheme& theme = AppTheme::current();
    // The two trailer lines are children of the canvas, so they scroll with the rows. layoutRows()
    // shows one of them when the trailer asks for it.
    m_loadingRow = new QWidget(m_canvas);
    {
        auto* row = new QHBoxLayout(m_loadingRow);
        row->setContentsMargins(20, 0, 12, 0);
        row->setSpacing(12);
        auto* ring = new QProgressBar(m_loadingRow);
        // An empty range turns the progress bar into a busy indicator.
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedSize(16, 16);
        auto* label = new QLabel(tr("Loading…"), m_loadingRow);
        label->setObjectName(QStringLiteral("spaceSelectorTagLoading"));
        label->setFont(theme.font(TextRole::BodySmall));
        row->addWidget(ring);
        row->addWidget(label, 1);
    }
    m_loadingRow->hide();
    m_errorRow = new QWidget(m_canvas);
    {
        auto* row = new QHBoxLayout(m_errorRow);
        row->setContentsMargins(20, 0, 12, 0);
        row->setSpacing(12);
        auto* label = new QLabel(tr("Failed to load tags"), m_errorRow);
        label->setObjectName(QStringLiteral("spaceSelectorTagError"));
        label->setFont(theme.font(TextRole::BodySmall));
        setThemeColor(label, QPalette::WindowText, &AppColorScheme::error);
        auto* retry = new QPushButton(tr("Retry"), m_errorRow);
        retry->setFlat(true);
        retry->setObjectName(QStringLiteral("spaceSelectorTagRetry"));
        connect(retry, &QPushButton::clicked, this, [this] {
            if (m_onRetry)
                m_onRetry();
        });
        m_retry = retry;
        row->addWidget(label, 1);
        row->addWidget(retry);
    }
    m_errorRow->hide();
}

SpaceSelectorList::~SpaceSelectorList() {
    // The row widgets go with the canvas; the slots only point at them.
    qDeleteAll(m_slots);
}

QWidget* SpaceSelectorList::retryButton() const {
    return m_retry;
}

// Counts hidden slots as well. The pool grows with the height of the viewport, not with the number
// of rows.
int SpaceSelectorList::liveRowWidgets() const {
    return int(m_slots.size());
}

// A negative count is taken as 0. The members are stored before the canvas is resized, because a
// shorter canvas can pull the scroll bar back and so run layoutRows() at once, which must already
// see the new rows.
void SpaceSelectorList::setRows(int count, std::function<Row(int)> rowAt, Trailer trailer) {
    m_count = std::max(0, count);
    m_rowAt = std::move(rowAt);
    m_trailer = trailer;
    // The trailer adds one row of height but is not part of m_count, so it has no position to
    // focus or tap.
    const int rows = m_count + (trailer == Trailer::none ? 0 : 1);
    const int width = m_area->viewport()->width();
    // With a row height of 32, 10 rows and a trailer give 4 + 11 * 32 + 6 = 362 pixels.
    m_canvas->resize(width, kListTopPadding + rows * m_rowHeight + kListBottomPadding);
    layoutRows();
}

void SpaceSelectorList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the width follows the viewport; the height depends on the rows and stays as setRows()
    // left it.
    m_canvas->resize(m_area->viewport()->width(), m_canvas->height());
    layoutRows();
}

// With a row height of 32, a scroll of 100, a viewport of 200 and enough rows, first is 96 / 32 =
// 3 and last is 296 / 32 = 9, so 7 slots are needed. Rows cut off at either edge are included.
void SpaceSelectorList::layoutRows() {
    const int width = m_area->viewport()->width();
    const int scroll = m_area->verticalScrollBar()->value();
    // Before the first layout the viewport may have no height; one row height is assumed then, so
    // the first row is still set up.
    const int viewport = std::max(m_area->viewport()->height(), m_rowHeight);
    const int first = std::max(0, (scroll - kListTopPadding) / m_rowHeight);
    const int last = std::min(m_count - 1, (scroll + viewport - kListTopPadding) / m_rowHeight);
    // An empty list gives last = -1 and so 0 slots. A scroll value beyond the rows would give a
    // negative number, which is also taken as 0.
    const int needed = std::max(0, last - first + 1);
    // Slots are added when the viewport needs more and are kept afterwards, so scrolling creates
    // few widgets.
    while (m_slots.size() < needed) {
        m_slots.append(new Slot(this, m_canvas));
    }
    const std::optional<int> focused = m_focus->focusedIndex();
    for (int i = 0; i < m_slots.size(); ++i) {
        Slot* slot = m_slots[i];
        const int position = first + i;
        // Surplus slots are hidden, and -1 makes them ignore taps.
        if (i >= needed || position >= m_count) {
            slot->position = -1;
            slot->row->hide();
            continue;
        }
        slot->position = position;
        // The callback runs for each row in view on every pass, so it should stay cheap. It must
        // not be null while the count is above 0.
        slot->show(m_rowAt(position), position, focused == position);
        slot->row->setGeometry(0, kListTopPadding + position * m_rowHeight, width, m_rowHeight);
        slot->row->show();
    }
    const int trailerTop = kListTopPadding + m_count * m_rowHeight;
    m_loadingRow->setVisible(m_trailer == Trailer::loading);
    m_errorRow->setVisible(m_trailer == Trailer::loadError);
    m_loadingRow->setGeometry(0, trailerTop, width, m_rowHeight);
    m_errorRow->setGeometry(0, trailerTop, width, m_rowHeight);
}

// Scrolls first and lays out afterwards. A changed scroll value already runs layoutRows() through
// the scroll bar, but the final call is needed when the value stays the same and only the focus
// has moved.
void SpaceSelectorList::updateFocus(bool scroll) {
    const std::optional<int> focused = m_focus->focusedIndex();
    if (scroll && focused) {
        QScrollBar* bar = m_area->verticalScrollBar();
        // The row is given by its top edge on the canvas: with a row height of 32, position 5
        // starts at 4 + 5 * 32 = 164.
        bar->setValue(ScrollSelectedIntoView::targetScroll(
            bar->value(), m_area->viewport()->height(),
            kListTopPadding + *focused * m_rowHeight, m_rowHeight));
    }
    layoutRows();
}

void SpaceSelectorList::scrollToStart() {
    m_area->verticalScrollBar()->setValue(0);
}

// The maximum covers the whole canvas, so a trailer below the last row comes into view as well.
void SpaceSelectorList::scrollToEnd() {
    m_area->verticalScrollBar()->setValue(m_area->verticalScrollBar()->maximum());
}
