#pragma once

#include "platform/service_provider.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

// Sends a command to the command palette by id. Until the palette is built, the navigation
// toggle is answered here (as the palette's coordinator will) and other ids are only logged.
class AppCommandPaletteBus final {
public:
    static inline const QString kToggleNavigation = QStringLiteral("app.cmd.toggle_navigation");
    static inline const QString kSwitchSpace = QStringLiteral("app.cmd.switch_space");
    static inline const QString kCreateSpace = QStringLiteral("app.cmd.create_space");

    explicit AppCommandPaletteBus(Ref& ref) : m_ref(ref) {}

    void dispatch(const QString& commandId, const QPointer<QWidget>& context = {});

    // Every id dispatched so far, oldest first.
    const QStringList& dispatched() const { return m_dispatched; }

private:
    Ref& m_ref;
    QStringList m_dispatched;
};

inline const ServiceProvider<AppCommandPaletteBus> appCommandPaletteBusProvider;
