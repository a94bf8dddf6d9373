#include "providers/selected_note_ids_notifier.h"

void SelectedNoteIdsNotifier::add(const QString& id) {
    if (state().contains(id))
        return;
    QStringList next = state();
    next.append(id);
    setState(std::move(next));
}

void SelectedNoteIdsNotifier::remove(const QString& id) {
    QStringList next = state();
    next.removeAll(id);
    setState(std::move(next));
}

void SelectedNoteIdsNotifier::toggle(const QString& id) {
    if (state().contains(id))
        remove(id);
    else
        add(id);
}

void SelectedNoteIdsNotifier::clear() {
    setState(QStringList());
}
