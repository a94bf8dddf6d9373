// Tulm Note: the entry point. Start-up runs in its fixed order (AppStartup), then the window gets
// its application root.
#include "core_bridge/reply_channels.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "services/app_startup.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

namespace {

// Shown until the application root exists: the core's start-up error, or the product name.
QWidget* makeRoot(ProviderContainer& container)
{
    const auto& state = container.read(coreLibraryBootstrapProvider).state();
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setText(state.isReady ? QStringLiteral("Tulm Note")
                                 : QStringLiteral("Tulm Note could not start its core library.\n\n") +
                                       state.errorText());
    return label;
}

QCoro::Task<void> startApplication(ProviderContainer* container, QMainWindow* window)
{
    AppStartup startup;
    co_await startup.run(*container, window);
    window->setCentralWidget(makeRoot(*container));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Preferences and the support folder live under ~/.config/TulmNote and ~/.local/share/TulmNote.
    QApplication::setOrganizationName(QStringLiteral("TulmNote"));
    QApplication::setApplicationName(QStringLiteral("TulmNote"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tulm Note"));
    QApplication::setApplicationVersion(QStringLiteral(TULM_APP_VERSION));
    appLog().info(QStringLiteral("Tulm Note %1 (%2) starting")
                      .arg(QStringLiteral(TULM_APP_VERSION), QStringLiteral(TULM_BUILD_NUMBER)));

    ReplyChannels::instance();
    ProviderContainer container;
    ProviderContainer::setInstance(&container);
    QMainWindow window;

    fireAndForget(startApplication(&container, &window), QStringLiteral("start-up"));
    return app.exec();
}
