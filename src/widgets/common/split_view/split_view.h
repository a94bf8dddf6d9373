#pragma once

#include "theme/desktop_compact_theme.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class SplitArea;
class SplitViewController;

// A horizontal row of resizable areas with a divider handle between each two.
//
// Areas with a size get it clamped to their limits; the others share the rest by flex. When the
// areas do not fit, the last one shrinks first (to its minimum, then below it if nothing else
// can give); room left over stretches the last area; an area below its minimum then takes room
// from the areas above theirs, first to last. Dragging a divider resizes its two neighbours
// within their limits: a sized neighbour gets its new size through setSize, so the caller reads
// it at drag end.
//
// The widget of each area comes from `contentFor`, asked whenever the area list changes; it is
// reparented into the view, placed on the area's rectangle and clipped to it. Widgets whose area
// went away are hidden, never deleted.
class SplitView final : public QWidget {
    Q_OBJECT
public:
    using ContentFor = std::function<QWidget*(const QString& areaId)>;

    SplitView(SplitViewController* controller, ContentFor contentFor, QWidget* parent = nullptr);
    ~SplitView() override;

    void setTheme(const SplitViewTheme& theme);
    const SplitViewTheme& theme() const { return m_theme; }

    // Width each area has right now (after the size policies), by id; 0 for an unknown id.
    double areaWidth(const QString& id) const;

    int dividerCount() const { return int(m_handles.size()); }
    QWidget* dividerHandle(int dividerIndex) const; // null when out of range
    // The divider being dragged, if any.
    std::optional<int> draggedDivider() const;

signals:
    void dividerDragStarted(int dividerIndex);
    void dividerDragEnded(int dividerIndex);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class AreaHost;
    class Handle;

    struct HostEntry {
        QString id;
        AreaHost* host = nullptr;
    };
    struct Drag {
        int index = 0;
        double pressX = 0;
        double leftStart = 0;
        double rightStart = 0;
        double flexSum = 0; // of both neighbours, when neither has a size
    };

    QList<SplitArea*> currentAreas() const;
    std::vector<double> computeWidths() const;
    void rebuildContents();
    void relayout();
    void parkContent(QWidget* widget);

    void beginDrag(int index, double globalX);
    void updateDrag(double globalX);
    void endDrag();

    QPointer<SplitViewController> m_controller;
    ContentFor m_contentFor;
    SplitViewTheme m_theme;
    std::vector<HostEntry> m_hosts; // in area order
    std::vector<Handle*> m_handles;
    std::optional<Drag> m_drag;
    bool m_holdLayout = false; // several area changes in a row lay out once
};
