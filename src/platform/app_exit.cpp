#include "platform/app_exit.h"

#include "platform/logger.h"

#include <QCoreApplication>

namespace {

std::function<void(int)>& handlerSlot() {
    static std::function<void(int)> handler;
    return handler;
}

} // namespace

void requestAppExit(int code) {
    appLog().info(QStringLiteral("quitting the application, exit code %1").arg(code));
    if (handlerSlot()) {
        handlerSlot()(code);
        return;
    }
    QCoreApplication::exit(code);
}

void setAppExitHandlerForTesting(std::function<void(int)> handler) {
    handlerSlot() = std::move(handler);
}
