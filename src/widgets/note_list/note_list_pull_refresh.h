#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

class ProgressRing;
class QAbstractScrollArea;
class QWidget;

// Pull to refresh on the note list: a finger that drags the rows (or the empty or error state
// in their place) down from the top pulls a ring in after it; let go once the pull reaches a
// sixth of the list's height and the list reloads, the ring turning until the reload ends.
// Only touch input drives it; a mouse keeps clicking as usual.
class NoteListPullRefresh final : public QObject {
public:
    // Where the ring rests while the reload runs, below the top edge.
    static constexpr int kRestingOffset = 40;
    static constexpr int kIndicatorSize = 40;
    // The pull that arms the reload, as a share of the list's height.
    static constexpr double kArmShare = 1.0 / 6.0;

    using Refresh = std::function<QCoro::Task<void>()>;

    // The ring is drawn on `surface`, an ancestor of `list`; `enabled` is asked at every touch.
    NoteListPullRefresh(QWidget* surface, QAbstractScrollArea* list,
                        std::function<bool()> enabled, Refresh refresh);

    // Touches on `widget` (the list's viewport, or a page shown in the list's place) pull too.
    void watch(QWidget* widget);

    double pull() const { return m_pull; }
    double armDistance() const;
    bool isRefreshing() const { return m_refreshing; }
    QWidget* indicator() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(QObject* watched, QPointF position);
    void move(QPointF position);
    bool release();
    void setPull(double pull);
    void placeIndicator();
    QCoro::Task<void> runRefresh();

    QPointer<QWidget> m_surface;
    QPointer<QAbstractScrollArea> m_list;
    std::function<bool()> m_enabled;
    Refresh m_refresh;
    QWidget* m_indicator = nullptr;
    std::optional<QPointF> m_start;
    bool m_pulling = false;
    bool m_refreshing = false;
    double m_pull = 0;
};
