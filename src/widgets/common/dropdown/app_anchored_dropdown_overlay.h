#pragma once

#include "widgets/common/dropdown/anchored_dropdown_layout.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

// Shows a short list of choices anchored below or above a form field, as wide as the field.
// One registry of the lists currently shown lets an enclosing modal close the newest one on
// Escape before closing itself.
class AppAnchoredDropdownOverlay {
public:
    // Completes with the chosen row, or nothing when the list was dismissed or could not be
    // shown (no rows, or an anchor that is not laid out yet).
    static QCoro::Task<std::optional<int>> showRows(QWidget* anchor, QStringList labels,
                                                    int currentIndex, bool openedByKeyboard);

    template <typename T>
    static QCoro::Task<std::optional<AppAnchoredDropdownPick<T>>>
    show(QWidget* anchor, QList<AppAnchoredDropdownEntry<T>> entries, bool openedByKeyboard,
         T value) {
        QStringList labels;
        for (const auto& e : entries)
            labels << e.label;
        const int current = AppAnchoredDropdownEntryResolver::indexOf(entries, value);
        const std::optional<int> row = co_await showRows(anchor, labels, current, openedByKeyboard);
        if (!row || *row < 0 || *row >= entries.size())
            co_return std::nullopt;
        co_return AppAnchoredDropdownPick<T>{entries[*row].value};
    }

    static bool hasAnyOpen();
    // Closes the most recently opened list; false when none is shown.
    static bool dismissAnyOpen();

    // Raised whenever a list closes and lowered again once the current event has been
    // handled: an Escape that closed a list must not also close the enclosing modal.
    static int parentEscapeSuppressionCount();
};

// The same registry for anchored popovers (none registers yet; the modal asks it anyway).
class AppAnchoredPopover {
public:
    static bool hasAnyOpen();
    static bool dismissAnyOpen();
    // Registers a close function; the returned id removes it again.
    static quint64 registerOpen(std::function<void()> close);
    static void unregister(quint64 id);
};
