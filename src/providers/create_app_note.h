#pragma once

#include <QCoroTask>

#include <memory>

class ProviderContainer;
class ShellContext;

// Starts a new note: in the editor pane on a wide window, on the new-note page on a narrow one.
// Nothing happens while the trash is shown.
class CreateAppNote {
public:
    // Completes when the blank note has started (wide) or the location changed (narrow). The
    // call keeps the context alive; the container must outlive it.
    static QCoro::Task<void> start(std::shared_ptr<ShellContext> context,
                                   ProviderContainer& container);
};
