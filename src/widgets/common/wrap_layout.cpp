/*
 * Flows widgets into rows, starting a new row when the next one would pass the right edge. A
 * single routine, arrange(), does both measuring and placing: heightForWidth() runs it without
 * applying anything, and setGeometry() runs it again to move the items, so the reported height and
 * the real placement follow the same rules. The layout owns its items but not the widgets in them.
 */
#include "widgets/common/wrap_layout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

WrapLayout::WrapLayout(QWidget* parent, int spacing) : QLayout(parent), m_gap(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout() {
    qDeleteAll(m_items);
}

// Deleting the old items leaves their widgets alive, so the same widgets can be passed again in
// another order. addChildWidget() gives each one the layout's parent widget as its parent.
void WrapLayout::setWidgets(const QList<QWidget*>& widgets) {
    qDeleteAll(m_items);
    m_items.clear();
    for (QWidget* widget : widgets) {
        addChildWidget(widget);
        m_items.append(new QWidgetItem(widget));
    }
    invalidate();
}

QList<QWidget*> WrapLayout::widgets() const {
    QList<QWidget*> out;
    for (QLayoutItem* item : m_items)
        out.append(item->widget());
    return out;
}

void WrapLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int WrapLayout::count() const {
    return int(m_items.size());
}

QLayoutItem* WrapLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// The caller becomes the owner of the returned item; an index out of range gives null, as Qt's
// layout code expects at the end of the list.
QLayoutItem* WrapLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int WrapLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::sizeHint() const {
    return minimumSize();
}

// Takes the largest minimum width and height of the items, not their sum, since each item can have
// a row to itself.
QSize WrapLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the full height including margins, and moves items only when apply is true. With a gap
// of 8 and a width of 200, three items 90 wide go to x 0, x 98 and then a new row, as 196 + 90
// exceeds 200.
int WrapLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    // Items of one run are placed once the run's height is known, so they can be centred.
    struct Placed {
        QLayoutItem* item;
        QPoint at;
        QSize size;
    };
    QList<Placed> run;
    int x = area.x();
    int runHeight = 0;
    const bool centred = (alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignHCenter;
    // Reads y and runHeight as they stand, so it must run before either is advanced for the next
    // row.
    const auto flush = [&] {
        if (apply && !run.isEmpty()) {
            const Placed& last = run.constLast();
            const int used = last.at.x() + last.size.width() - area.x();
            // Two items of 90 with a gap of 8 use 188 of 200, which shifts the row by 6.
            const int shift = centred ? std::max(0, (area.width() - used) / 2) : 0;
            for (const Placed& placed : run) {
                placed.item->setGeometry(
                    QRect(QPoint(placed.at.x() + shift, y + (runHeight - placed.size.height()) / 2),
                          placed.size));
            }
        }
        run.clear();
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // QRect::right() is one less than left plus width, hence the + 1. An item too wide for an
        // empty row stays there instead of leaving a blank row above it.
        if (!run.isEmpty() && x + hint.width() > area.right() + 1) {
            flush();
            y += runHeight + m_gap;
            x = area.x();
            runHeight = 0;
        }
        // An item wider than the row is narrowed to it, down to its minimum width; one whose
        // height depends on its width (a wrapping text) grows taller for that width.
        QSize size = hint;
        size.setWidth(std::max(item->minimumSize().width(),
                               std::min(hint.width(), area.right() + 1 - x)));
        if (size.width() < hint.width() && item->hasHeightForWidth())
            size.setHeight(std::max(hint.height(), item->heightForWidth(size.width())));
        run.append({item, QPoint(x, y), size});
        // Advancing by the full hint width, even for a narrowed item, makes the next item wrap.
        x += hint.width() + m_gap;
        runHeight = std::max(runHeight, size.height());
    }
    flush();
    // y started below the top margin, so subtracting rect.y() counts that margin; without visible
    // items only the margins remain.
    return y + runHeight - rect.y() + contentsMargins().bottom();
}
