/*
 * Places the controller's areas side by side, each widget in a clipping host, with a draggable
 * handle between neighbours. A new area list goes through rebuildContents, which matches hosts,
 * widgets and handles to it; a changed area or a resize needs only relayout, which computes all
 * widths afresh. A drag moves no widget itself: it writes sizes or flex weights into the two
 * neighbouring areas and lays out from those. m_hosts and m_handles follow the order of the areas,
 * and the handles share the view's m_drag.
 */
#include "widgets/common/split_view/split_view.h"

#include "widgets/common/split_view/split_area.h"
#include "widgets/common/split_view/split_view_controller.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

double effectiveMin(const SplitArea* area) { return std::max(0.0, area->min()); }

// The minimum wins over a smaller maximum: min 200 with max 100 gives 200. That keeps the bounds
// in order for std::clamp, which is undefined when they are reversed.
double effectiveMax(const SplitArea* area)
{
    return area->max() ? std::max(*area->max(), effectiveMin(area)) : kUnbounded;
}

// No flex counts as 1 and a negative one as 0.
double flexWeight(const SplitArea* area) { return std::max(0.0, area->flex().value_or(1.0)); }

// Shares `room` among the flex areas by weight; an area whose share passes its maximum keeps the
// maximum and the others share what it leaves.
void distributeFlex(const QList<SplitArea*>& areas, std::vector<double>& widths, double room)
{
    std::vector<int> open;
    for (int i = 0; i < areas.size(); ++i) {
        if (!areas[i]->size())
            open.push_back(i);
    }
    while (!open.empty()) {
        double totalWeight = 0;
        for (int i : open)
            totalWeight += flexWeight(areas[i]);
        // Reads `room` and `open` by reference, so both must stay unchanged until a pass is over;
        // that is why `capped` and `stillOpen` are gathered aside. If all weights are 0, the areas
        // share equally.
        auto shareOf = [&](int i) {
            return totalWeight > 0 ? room * flexWeight(areas[i]) / totalWeight
                                   : room / double(open.size());
        };
        std::vector<int> stillOpen;
        double capped = 0;
        for (int i : open) {
            const double max = effectiveMax(areas[i]);
            // With room 900, three equal weights and a maximum of 200 on the first, each share is
            // 300; the first is fixed at 200 and the next pass gives the others 350 each. A pass
            // either caps at least one area or ends the loop.
            if (shareOf(i) >= max) {
                widths[i] = max;
                capped += max;
            } else {
                stillOpen.push_back(i);
            }
        }
        if (stillOpen.size() == open.size()) {
            for (int i : open)
                widths[i] = shareOf(i);
            return;
        }
        room = std::max(0.0, room - capped);
        open = std::move(stillOpen);
    }
}

std::vector<double> layoutWidths(const QList<SplitArea*>& areas, double available)
{
    const int n = int(areas.size());
    std::vector<double> widths(n, 0.0);
    if (n == 0)
        return widths;
    // Dividers can need more than the view's width, which would make this negative.
    available = std::max(0.0, available);

    double sized = 0;
    for (int i = 0; i < n; ++i) {
        if (const auto size = areas[i]->size()) {
            widths[i] = std::clamp(*size, effectiveMin(areas[i]), effectiveMax(areas[i]));
            sized += widths[i];
        }
    }
    // Minimums of flex areas play no part in this step; the last loop of this function makes up
    // for them.
    distributeFlex(areas, widths, std::max(0.0, available - sized));

    double total = 0;
    for (double w : widths)
        total += w;
    if (total > available) {
        // Too wide: the last area gives first, down to its minimum; when every area is at its
        // minimum and it still does not fit, they go below it in the same order.
        double excess = total - available;
        // With minimums of 100, widths 300, 200, 200 and 500 available, the excess of 200 takes
        // 100 from the third and 100 from the second, giving 300, 100, 100. An area already below
        // its minimum gives nothing in this pass.
        for (int i = n - 1; i >= 0 && excess > 0; --i) {
            const double cut = std::clamp(widths[i] - effectiveMin(areas[i]), 0.0, excess);
            widths[i] -= cut;
            excess -= cut;
        }
        for (int i = n - 1; i >= 0 && excess > 0; --i) {
            const double cut = std::min(widths[i], excess);
            widths[i] -= cut;
            excess -= cut;
        }
    } else if (total < available) {
        // Room nobody takes (no flex area, or all at their maximum) goes to the last area, past
        // its maximum if need be, so no gap shows at the end.
        widths[n - 1] += available - total;
    }

    // An area below its minimum takes room from the areas above theirs, first to last.
    for (int i = 0; i < n; ++i) {
        // Two flex areas in 600 get 300 each; if the first has a minimum of 400 and the second
        // 100, the second hands over 100, giving 400 and 200. Room only moves between areas, so
        // the total stays the same, and an area stays short when the others have nothing to spare.
        double need = effectiveMin(areas[i]) - widths[i];
        for (int j = 0; j < n && need > 0; ++j) {
            if (j == i)
                continue;
            const double take = std::clamp(widths[j] - effectiveMin(areas[j]), 0.0, need);
            widths[j] -= take;
            widths[i] += take;
            need -= take;
        }
    }
    return widths;
}

} // namespace

// Holds one area's widget and clips it to the area.
class SplitView::AreaHost final : public QWidget {
public:
    explicit AreaHost(QWidget* parent) : QWidget(parent) {}

    QWidget* content() const { return m_content; }

    void setContent(QWidget* content)
    {
        // Forgets the previous content without hiding or reparenting it, so the caller has to take
        // that out first.
        m_content = content;
        if (!content)
            return;
        content->setParent(this);
        content->setGeometry(rect());
        // setParent hides a widget, so it has to be shown again.
        content->show();
    }

    // Only clears the pointer: the widget stays a child of this host, and would be deleted with
    // it, until the caller gives it another parent.
    QWidget* takeContent() { return std::exchange(m_content, nullptr); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (m_content)
            m_content->setGeometry(rect());
    }

private:
    QPointer<QWidget> m_content;
};

// The grab area of one divider, with the divider line painted in its middle.
class SplitView::Handle final : public QWidget {
public:
    Handle(SplitView* view, int index) : QWidget(view), m_view(view), m_index(index)
    {
        setCursor(Qt::SplitHCursor);
        setObjectName(QStringLiteral("splitViewDivider%1").arg(index));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const SplitViewTheme& theme = m_view->m_theme;
        const bool dragging = m_view->m_drag && m_view->m_drag->index == m_index;
        QPainter painter(this);
        // The handle begins grabBuffer pixels left of the line, as relayout places it, so the line
        // is painted at that offset.
        painter.fillRect(QRect(theme.grabBuffer, 0, theme.dividerThickness, height()),
                         dragging ? theme.draggingColor : theme.dividerColor);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || m_view->m_drag) {
            event->ignore();
            return;
        }
        event->accept();
        // Global positions are used because the handle moves along with the drag, which would
        // shift local ones.
        m_view->beginDrag(m_index, event->globalPosition().x());
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_view->m_drag || m_view->m_drag->index != m_index) {
            event->ignore();
            return;
        }
        event->accept();
        m_view->updateDrag(event->globalPosition().x());
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !m_view->m_drag ||
            m_view->m_drag->index != m_index) {
            event->ignore();
            return;
        }
        event->accept();
        m_view->endDrag();
    }

private:
    SplitView* m_view;
    int m_index;
};

SplitView::SplitView(SplitViewController* controller, ContentFor contentFor, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_contentFor(std::move(contentFor)),
      m_theme(buildDesktopSplitViewTheme())
{
    if (controller) {
        connect(controller, &SplitViewController::areasChanged, this,
                &SplitView::rebuildContents);
        connect(controller, &SplitViewController::areaChanged, this, &SplitView::relayout);
        // QObject's destructor emits this, when the controller's own part is already gone. The
        // pointer is cleared first so that rebuildContents sees an empty area list instead of
        // asking the controller; it then parks the widgets and removes the hosts.
        connect(controller, &QObject::destroyed, this, [this] {
            m_controller = nullptr;
            rebuildContents();
        });
    }
    rebuildContents();
}

// No drag end is reported from here: the receivers may be the parent being torn down.
SplitView::~SplitView() = default;

void SplitView::setTheme(const SplitViewTheme& theme)
{
    m_theme = theme;
    relayout();
    // A change of colours alone leaves the geometry as it was, so the handles are repainted
    // explicitly.
    for (Handle* handle : m_handles)
        handle->update();
}

QList<SplitArea*> SplitView::currentAreas() const
{
    return m_controller ? m_controller->areas() : QList<SplitArea*>{};
}

std::vector<double> SplitView::computeWidths() const
{
    const QList<SplitArea*> areas = currentAreas();
    // Only the divider line takes room; its grab area lies over the neighbouring areas.
    const double handles = double(std::max<qsizetype>(0, areas.size() - 1)) *
                           std::max(0, m_theme.dividerThickness);
    return layoutWidths(areas, width() - handles);
}

// Gives the computed width before rounding to pixels, or 0 for an unknown id.
double SplitView::areaWidth(const QString& id) const
{
    const QList<SplitArea*> areas = currentAreas();
    const std::vector<double> widths = computeWidths();
    for (int i = 0; i < areas.size(); ++i) {
        if (areas[i]->id() == id)
            return widths[i];
    }
    return 0;
}

QWidget* SplitView::dividerHandle(int dividerIndex) const
{
    if (dividerIndex < 0 || dividerIndex >= int(m_handles.size()))
        return nullptr;
    return m_handles[dividerIndex];
}

std::optional<int> SplitView::draggedDivider() const
{
    return m_drag ? std::optional<int>(m_drag->index) : std::nullopt;
}

void SplitView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Makes the widget a child of the view again, so that it outlives its host and can be placed in an
// area later.
void SplitView::parkContent(QWidget* widget)
{
    widget->hide();
    widget->setParent(this);
}

void SplitView::rebuildContents()
{
    // The dragged divider may be gone or lie between other areas now.
    if (m_drag)
        endDrag();

    const QList<SplitArea*> areas = currentAreas();
    // Every widget is asked for before any is moved: one may pass from one area to another.
    std::vector<std::pair<QString, QWidget*>> wanted;
    wanted.reserve(areas.size());
    for (const SplitArea* area : areas)
        wanted.emplace_back(area->id(), m_contentFor ? m_contentFor(area->id()) : nullptr);

    std::vector<HostEntry> old = std::exchange(m_hosts, {});
    std::vector<HostEntry> next;
    next.reserve(wanted.size());
    for (const auto& [id, widget] : wanted) {
        // A host already handed out is null in `old`, so a repeated id cannot get the same one
        // twice.
        auto reuse = std::find_if(old.begin(), old.end(),
                                  [&id](const HostEntry& e) { return e.host && e.id == id; });
        HostEntry entry{id, nullptr};
        if (reuse != old.end()) {
            entry.host = std::exchange(reuse->host, nullptr);
            if (entry.host->content() && entry.host->content() != widget)
                parkContent(entry.host->takeContent());
        }
        next.push_back(entry);
    }
    for (HostEntry& entry : old) {
        if (!entry.host)
            continue;
        // Taken out before the host is deleted, since a deleted parent deletes its children.
        if (QWidget* content = entry.host->takeContent())
            parkContent(content);
        delete entry.host;
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (!next[i].host) {
            next[i].host = new AreaHost(this);
            next[i].host->setObjectName(QStringLiteral("splitViewArea_") + next[i].id);
        }
        QWidget* widget = wanted[i].second;
        // A widget already in its host is left alone, which spares it the hiding that comes with a
        // new parent.
        if (widget && next[i].host->content() != widget) {
            // A widget placed in an earlier area of this list leaves that one.
            for (std::size_t j = 0; j < i; ++j) {
                // Otherwise the earlier host would go on resizing a widget that is no longer its
                // child.
                if (next[j].host->content() == widget)
                    next[j].host->takeContent();
            }
            next[i].host->setContent(widget);
        }
    }
    m_hosts = std::move(next);

    const std::size_t handleCount = m_hosts.empty() ? 0 : m_hosts.size() - 1;
    // Handles are removed and added at the end only, so each one's index stays equal to its
    // position in m_handles.
    while (m_handles.size() > handleCount) {
        delete m_handles.back();
        m_handles.pop_back();
    }
    while (m_handles.size() < handleCount)
        m_handles.push_back(new Handle(this, int(m_handles.size())));

    // Geometry is set before anything is shown. Children added to a visible parent stay hidden
    // until show(), and the handles go on top because their grab areas overlap the hosts.
    relayout();
    for (HostEntry& entry : m_hosts)
        entry.host->show();
    for (Handle* handle : m_handles) {
        handle->show();
        handle->raise();
    }
}

void SplitView::relayout()
{
    if (m_holdLayout)
        return;
    const std::vector<double> widths = computeWidths();
    if (widths.size() != m_hosts.size())
        return; // the area list is being replaced; rebuildContents lays out when it is done
    const double lineWidth = std::max(0, m_theme.dividerThickness);
    const int grab = std::max(0, m_theme.grabBuffer);
    const int h = height();
    double x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // Edges are rounded, not widths, so the areas meet without gaps.
        const int left = int(std::lround(x));
        x += widths[i];
        // Three widths of 333.33 without a divider line give edges at 333, 667 and 1000, so the
        // areas are 333, 334 and 333 pixels wide.
        const int right = int(std::lround(x));
        const QRect areaRect(left, 0, std::max(0, right - left), h);
        if (m_hosts[i].host->geometry() != areaRect)
            m_hosts[i].host->setGeometry(areaRect);
        if (i < m_handles.size()) {
            const int lineRight = int(std::lround(x + lineWidth));
            // With the area ending at 400, a line of 1 and a grab buffer of 4, the handle starts
            // at 396 and is 9 wide.
            const QRect handleRect(right - grab, 0, lineRight - right + 2 * grab, h);
            if (m_handles[i]->geometry() != handleRect)
                m_handles[i]->setGeometry(handleRect);
            m_handles[i]->raise();
            x += lineWidth;
        }
    }
}

void SplitView::beginDrag(int index, double globalX)
{
    const QList<SplitArea*> areas = currentAreas();
    if (index < 0 || index + 1 >= areas.size())
        return;
    const std::vector<double> widths = computeWidths();
    const SplitArea* left = areas[index];
    const SplitArea* right = areas[index + 1];
    // Keeps the widths as laid out, which can differ from the stored sizes after clamping. Each
    // move is measured from these and the press position, so overshooting a limit and coming back
    // adds up no error.
    m_drag = Drag{index, globalX, widths[index], widths[index + 1],
                  flexWeight(left) + flexWeight(right)};
    m_handles[index]->update();
    emit dividerDragStarted(index);
}

void SplitView::updateDrag(double globalX)
{
    const QList<SplitArea*> areas = currentAreas();
    if (!m_drag || m_drag->index + 1 >= areas.size())
        return;
    const Drag& d = *m_drag;
    SplitArea* left = areas[d.index];
    SplitArea* right = areas[d.index + 1];

    // A neighbour already outside its limits may not be pushed further out, only back in.
    double low = std::max(effectiveMin(left) - d.leftStart, d.rightStart - effectiveMax(right));
    // With left 300 (minimum 200), right 400 (minimum 150) and no maximums, the delta may run from
    // -100 to 250.
    double high = std::min(effectiveMax(left) - d.leftStart, d.rightStart - effectiveMin(right));
    // Both bounds now enclose 0, so they are in order for std::clamp and an unmoved pointer
    // changes nothing.
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
    const double delta = std::clamp(globalX - d.pressX, low, high);
    const double newLeft = d.leftStart + delta;
    const double newRight = d.rightStart - delta;

    // Each setter emits changed(), which can lead to relayout; holding it avoids a layout with
    // only one neighbour updated.
    m_holdLayout = true;
    // Beside a sized neighbour, a flex area keeps its weight and gets its new width from the
    // layout below.
    if (left->size())
        left->setSize(newLeft);
    if (right->size())
        right->setSize(newRight);
    if (!left->size() && !right->size() && newLeft + newRight > 0) {
        // Two flex neighbours keep their combined weight and split it as the widths now go.
        const double sum = d.flexSum > 0 ? d.flexSum : 2.0;
        // From 500 and 500 with a combined weight of 2, a drag by 100 gives 1.2 and 0.8. The
        // unchanged sum keeps the total weight, on which the shares of other flex areas depend. A
        // sum of 0 is replaced by 2, the weight of two areas without a flex.
        left->setFlex(sum * newLeft / (newLeft + newRight));
        right->setFlex(sum * newRight / (newLeft + newRight));
    }
    m_holdLayout = false;
    relayout();
}

void SplitView::endDrag()
{
    if (!m_drag)
        return;
    // Copied before the reset, as the index lives in m_drag. The signal comes last, so its
    // receivers already find no drag running.
    const int index = m_drag->index;
    m_drag.reset();
    if (index < int(m_handles.size()))
        m_handles[index]->update();
    emit dividerDragEnded(index);
}
