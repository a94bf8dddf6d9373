/*
 * Carries a signal from its handler to the event loop as one byte through a socket pair. A socket
 * notifier wakes on the byte, and the bridge then logs the signal and posts a quit event. The
 * descriptors and previous handlers are globals because a plain signal handler receives no object.
 */
#include "platform/quit_signal_bridge.h"

#include "platform/logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#if defined(Q_OS_UNIX)
// The handler writes to the first end and the notifier watches the second; -1 means no bridge
// holds them.
int g_fds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction g_previous[3];

void noteSignal(int signal) {
    const char byte = char(signal);
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_fds[0], &byte, 1);
}
#endif

} // namespace

QuitSignalBridge::QuitSignalBridge(QObject* parent) : QObject(parent) {
#if defined(Q_OS_UNIX)
    if (g_fds[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0) {
        appLog().warning(QStringLiteral("cannot take over the termination signals"));
        return;
    }
    // The sockets and notifier are ready before the first handler is installed, so an early signal
    // is not lost.
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { onSignalNoted(); });
    for (int i = 0; i < 3; ++i) {
        struct sigaction action = {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
#endif
}

QuitSignalBridge::~QuitSignalBridge() {
#if defined(Q_OS_UNIX)
    if (!m_notifier)
        return;
    // Handlers go back before the sockets close, so noteSignal() cannot write to a closed
    // descriptor.
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
#endif
}

void QuitSignalBridge::onSignalNoted() {
#if defined(Q_OS_UNIX)
    char byte = 0;
    // Takes one signal per wake-up; further bytes keep the socket readable and wake the notifier
    // again.
    if (::read(g_fds[1], &byte, 1) != 1)
        return;
    appLog().info(
        QStringLiteral("termination signal %1 received, saving and quitting").arg(int(byte)));
    // The same path as any other request to quit: the window lifecycle saves first.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
#endif
}
