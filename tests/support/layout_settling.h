#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

namespace testing_support {

// Counts how often the vertical scroll bar of an area is shown or hidden. Past `limit` times it
// keeps the bar shown for good: a layout that flips it without end does so in one pass over
// events it posts itself, which never hands control back to the caller, so the pass has to be
// ended from inside.
class ScrollBarFlipCounter final : public QObject {
public:
    ScrollBarFlipCounter(QAbstractScrollArea& area, int limit) : m_area(area), m_limit(limit) {
        area.verticalScrollBar()->installEventFilter(this);
    }
    int count = 0;
    int total = 0;
    bool pinned = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        ++count;
        if (++total >= m_limit && !pinned) {
            pinned = true;
            m_area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
        return false;
    }

private:
    QAbstractScrollArea& m_area;
    int m_limit;
};

// Whether `area` comes to rest after a change of its size or content: a 0 ms timer started now
// fires within 5 s, so the event loop turns, and the scroll bar then stays as it is while the
// loop goes on turning for another 100 ms. A layout that never
// rests fails here instead of hanging the test: its scroll bar is kept shown once it came or
// went 200 times.
inline ::testing::AssertionResult layoutSettles(QAbstractScrollArea& area) {
    ScrollBarFlipCounter flips(area, 200);
    bool fired = false;
    QTimer::singleShot(0, &area, [&fired] { fired = true; });
    const QDeadlineTimer deadline(5000);
    while (!fired && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const int before = flips.count;
    flips.count = 0;
    // Long enough for layouts that wait for a timer of their own (a list view's delayed one).
    const QDeadlineTimer quiet(100);
    while (!flips.pinned && !quiet.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    if (flips.pinned)
        return ::testing::AssertionFailure()
               << "the layout never came to rest: the scroll bar came or went " << flips.total
               << " times and was then kept shown to end it";
    if (!fired)
        return ::testing::AssertionFailure()
               << "the event loop did not turn within 5 s; the scroll bar came or went " << before
               << " times meanwhile";
    if (flips.count > 0)
        return ::testing::AssertionFailure()
               << "the scroll bar came or went " << flips.count << " times after the layout";
    return ::testing::AssertionSuccess();
}

} // namespace testing_support
