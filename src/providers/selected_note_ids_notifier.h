#pragma once

#include "platform/state_container.h"

#include <QStringList>

// The notes selected in multi-select mode, in the order they were picked.
class SelectedNoteIdsNotifier final : public StateNotifier<QStringList> {
public:
    SelectedNoteIdsNotifier() = default;

    // Appends the id when it is not selected yet.
    void add(const QString& id);
    // Drops every occurrence of the id.
    void remove(const QString& id);
    void toggle(const QString& id);
    void clear();
};

inline const NotifierProvider<SelectedNoteIdsNotifier> selectedNoteIdsProvider;
