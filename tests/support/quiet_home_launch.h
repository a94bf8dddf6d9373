#pragma once

#include "models/last_editor_session.h"
#include "widgets/home/home_launch_steps.h"

#include <QCoroTask>

#include <optional>

namespace testing_support {

// Launch steps that do nothing: no consent page, no checks, no session to resume.
inline HomeLaunchSteps::Services quietHomeLaunch() {
    HomeLaunchSteps::Services s;
    s.ensureConsent = [](QWidget*) -> QCoro::Task<void> { co_return; };
    s.scheduleColdStartCheck = [] {};
    s.quickActionsReady = []() -> QCoro::Task<void> { co_return; };
    s.consumeCreateNotePending = [] { return false; };
    s.createNote = []() -> QCoro::Task<void> { co_return; };
    s.loadSession = []() -> QCoro::Task<std::optional<LastEditorSession>> {
        co_return std::nullopt;
    };
    s.clearSession = []() -> QCoro::Task<void> { co_return; };
    s.startBlankNoteSession = []() -> QCoro::Task<void> { co_return; };
    return s;
}

} // namespace testing_support
