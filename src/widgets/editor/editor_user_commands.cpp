#include "widgets/editor/editor_user_commands.h"

#include "bridge/commands.h"
#include "l10n/app_localizations.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "services/repositories/commands_repository.h"
#include "services/app_documents.h"
#include "services/system_time_zone.h"
#include "utils/show_toast.h"
#include "widgets/editor/js_text_bridge.h"

#include <QLocale>

namespace {

// The language tag the core is asked with: the interface's language code, "-" and its country
// code when it has one; the platform's locale without an interface language.
QString languageTag(const QWidget* context) {
    const AppLocalizations* l10n = context ? AppLocalizations::of(context) : nullptr;
    const AppLocale locale = l10n ? l10n->locale() : AppLocale::fromQLocale(QLocale());
    QString tag = locale.languageCode;
    if (!locale.countryCode.isEmpty())
        tag += QLatin1Char('-') + locale.countryCode;
    return tag;
}

} // namespace

EditorUserCommands::EditorUserCommands(ProviderContainer& container, EditorCommandManager& commands,
                                       QWidget* editor, std::function<QString()> noteKey,
                                       QObject* parent)
    : QObject(parent), m_container(container), m_editor(editor), m_noteKey(std::move(noteKey)),
      m_bridge(std::make_unique<JsTextBridge>(commands, [&container] {
          return container.read(systemTimeZoneProvider).cachedTimeZone();
      })) {
    m_openFindReplace = [this] {
        // Find and replace has no panel yet; say so rather than do nothing.
        showToast(tr("Find and replace is not available yet"), ToastType::Info);
    };
}

EditorUserCommands::~EditorUserCommands() = default;

EditorJsCommandRunner EditorUserCommands::makeRunner() {
    EditorJsCommandRunner::RunCommand run = m_runCommand;
    if (!run)
        run = EditorJsCommandRunner::coreRunCommand(m_container.read(commandsRepositoryProvider));
    EditorJsCommandRunner runner(
        std::move(run), m_container.read(runningUserCommandsProvider), *m_bridge, this,
        [this] {
            if (m_openFindReplace)
                m_openFindReplace();
        },
        m_noteKey);
    runner.setResultHandler(m_onResult);
    runner.setFailureToastMs(m_failureToastMs);
    return runner;
}

void EditorUserCommands::runById(const QString& id) {
    fireAndForget(runByIdAndWait(id), QStringLiteral("[USER_CMD] run ") + id);
}

QCoro::Task<void> EditorUserCommands::runByIdAndWait(QString id) {
    appLog().info(QStringLiteral("[USER_CMD] run ") + id);
    EditorJsCommandRunner runner = makeRunner();
    co_await runner.run(m_editor, id);
}

QCoro::Task<QList<CommandOne>> EditorUserCommands::listCommands() {
    try {
        QString documents = m_container.read(coreLibraryBootstrapProvider)
                                .state()
                                .documentsPath.value_or(QString());
        if (documents.isEmpty())
            documents = getAppDocumentsDirectory();
        const std::optional<QString> language = languageTag(m_editor);
        QList<CommandOne> commands = co_await m_container.read(commandsRepositoryProvider).list(documents, language);
        co_return commands;
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("[USER_CMD] reading the user commands failed: "), e);
    }
    co_return QList<CommandOne>();
}

