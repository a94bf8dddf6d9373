#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class ProviderContainer;

// Sends a command to the command palette by id. Until the palette is built, the navigation
// toggle is answered here (as the palette's coordinator will) and other ids are only logged.
class AppCommandPaletteBus {
public:
    static inline const QString kToggleNavigation = QStringLiteral("app.cmd.toggle_navigation");
    static inline const QString kSwitchSpace = QStringLiteral("app.cmd.switch_space");

    static void dispatch(ProviderContainer& container, const QString& commandId,
                         const QPointer<QWidget>& context = {});

    // Every id dispatched so far, oldest first (tests).
    static QStringList dispatchedForTesting();
    static void clearDispatchedForTesting();
};
