#pragma once

#include <QCoroTask>

class ProviderContainer;

// Decides before the first frame whether the editor reopens the note of the last session or
// starts blank. Completes normally even when something fails (the stored session is then
// cleared and the editor starts blank).
QCoro::Task<void> bootstrapDesktopLastEditorSession(ProviderContainer& container);
