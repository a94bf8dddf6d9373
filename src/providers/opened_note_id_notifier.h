#pragma once

#include "platform/state_container.h"

#include <QString>

#include <optional>

// The identifier of the note open in the editor; absent when none is. Whoever opens a note or
// clears the editor replaces it directly.
class OpenedNoteIdNotifier final : public StateNotifier<std::optional<QString>> {
public:
    OpenedNoteIdNotifier() = default;
    using StateNotifier::setState;
};

inline const NotifierProvider<OpenedNoteIdNotifier> openedNoteIdProvider;
