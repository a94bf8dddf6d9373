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

    // The new-note page's note: a blank note that the next start does not resume, counted as
    // a created note opened for `openReason`. The container may go while this waits.
    static QCoro::Task<void> startOnNewNotePage(ProviderContainer& container, QString openReason);
};
