#pragma once

#include <QPointer>
#include <QWidget>

// Where the keyboard goes when an in-window card (a modal, a sheet, an overlay) closes: back to
// the widget that had the focus when it opened, or to the note's editor when that widget is gone,
// hidden or takes no keys, so typing goes on without a click. A card that holds the focus
// meanwhile (one opened from it) keeps it.
class CardFocusReturn {
public:
    // Remembers the focused widget now; `context` names the window the card covers.
    explicit CardFocusReturn(QWidget* context);

    // Call once the card has gone.
    void giveBack() const;

private:
    QPointer<QWidget> m_prior;
    QPointer<QWidget> m_window;
};
