/*
 * Lays a hidden progress ring over a button and swaps it with the button's text when the busy
 * state changes.
 */
#include "widgets/common/button_spinner.h"

#include "widgets/common/progress_ring.h"

#include <QAbstractButton>
#include <QHBoxLayout>

ButtonSpinner::ButtonSpinner(QAbstractButton* button, int size, double stroke)
    : QObject(button), m_button(button), m_ring(new ProgressRing(size, stroke, button)) {
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_ring, 0, Qt::AlignCenter);
    m_ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ring->hide();
}

void ButtonSpinner::setBusy(bool busy) {
    // A second setBusy(true) must stop here, or the already emptied text would be saved over the
    // real one.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        m_text = m_button->text();
        m_button->setMinimumWidth(m_button->sizeHint().width());
        m_button->setText(QString());
    } else {
        m_button->setText(m_text);
        m_button->setMinimumWidth(0);
    }
    m_ring->setVisible(busy);
}
