#pragma once

#include <QPointer>
#include <QWidget>

class QMouseEvent;

// The rest of a click on the scrim of a closing sheet or drawer, handed to the page widget
// beneath it: a click on the editor behind puts the caret there instead of being swallowed.
class ScrimClickThrough {
public:
    // Hands on `event`, the press on `scrim`, which must already let mouse events through (it
    // is closing), so the page is what lies under the pointer. The widget a click there would
    // focus takes the focus: a press sent on by hand gives none by itself.
    void press(const QWidget* scrim, const QMouseEvent* event);
    // The moves and the release that belong to the press handed on; false when none was.
    bool move(const QMouseEvent* event);
    bool release(const QMouseEvent* event);
    bool isActive() const { return !m_target.isNull(); }

private:
    void send(const QMouseEvent* event);

    QPointer<QWidget> m_target;
};
