#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the termination signals a desktop session sends (SIGTERM at logout, SIGHUP, SIGINT from
// a terminal) into the application's ordinary quit request, so the open note and the window
// geometry are saved before the process ends. Signals are noted in the handler and acted on in
// the event loop. One bridge per process; it restores the previous handlers when destroyed.
class QuitSignalBridge final : public QObject {
public:
    explicit QuitSignalBridge(QObject* parent = nullptr);
    ~QuitSignalBridge() override;

    bool isInstalled() const { return m_notifier != nullptr; }

private:
    void onSignalNoted();

    QSocketNotifier* m_notifier = nullptr;
};
