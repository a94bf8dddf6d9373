#include "widgets/common/modal/card_focus_return.h"

#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/shortcut_focus_area.h"

#include <QApplication>
#include <QPlainTextEdit>

namespace {

bool takesKeys(const QWidget* widget) {
    return widget && widget->isVisible() && widget->isEnabled() &&
           widget->focusPolicy() != Qt::NoFocus;
}

// The note's editor shown in `window`, if any.
QWidget* shownEditor(QWidget* window) {
    if (!window)
        return nullptr;
    for (auto* text : window->findChildren<QPlainTextEdit*>()) {
        if (takesKeys(text) && isInShortcutFocusArea(text, ShortcutFocusArea::editor))
            return text;
    }
    return nullptr;
}

} // namespace

CardFocusReturn::CardFocusReturn(QWidget* context)
    : m_prior(QApplication::focusWidget()), m_window(context ? context->window() : nullptr) {
    // Focus in another window is not the card's to give back.
    if (m_prior && m_window && m_prior->window() != m_window)
        m_prior = nullptr;
}

void CardFocusReturn::giveBack() const {
    // Another card took over meanwhile: it gives the focus back when it closes.
    if (AdaptiveModal::holdsFocus())
        return;
    QWidget* now = QApplication::focusWidget();
    QWidget* target = takesKeys(m_prior) ? m_prior.data() : shownEditor(m_window);
    if (target && target != now)
        target->setFocus(Qt::OtherFocusReason);
}
