#pragma once

#include <QObject>
#include <QString>

class QAbstractButton;
class ProgressRing;

// A spinner in the middle of a button: while busy the button shows it instead of its text and
// keeps the width the text gave it, so nothing beside it moves.
class ButtonSpinner final : public QObject {
public:
    explicit ButtonSpinner(QAbstractButton* button, int size = 18, double stroke = 2);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    ProgressRing* ring() const { return m_ring; }

private:
    QAbstractButton* m_button;
    ProgressRing* m_ring;
    QString m_text;
    bool m_busy = false;
};
