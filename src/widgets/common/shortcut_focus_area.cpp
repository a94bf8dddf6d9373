/*
 * Keeps the area as a dynamic property on the widget and looks for it up the parent chain.
 */
#include "widgets/common/shortcut_focus_area.h"

#include <QVariant>
#include <QWidget>

namespace {

constexpr char kProperty[] = "tulmShortcutFocusArea";

} // namespace

void markShortcutFocusArea(QWidget* widget, ShortcutFocusArea area) {
    widget->setProperty(kProperty, static_cast<int>(area));
}

bool isInShortcutFocusArea(const QWidget* widget, ShortcutFocusArea area) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant marked = w->property(kProperty);
        // An unmarked widget's invalid value converts to 0, which equals `editor`, hence
        // isValid().
        if (marked.isValid() && marked.toInt() == static_cast<int>(area))
            return true;
    }
    return false;
}
