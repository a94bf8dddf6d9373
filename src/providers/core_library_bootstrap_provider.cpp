#include "providers/core_library_bootstrap_provider.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/repositories/system_repository.h"

#include <QPointer>

CoreLibraryBootstrapState CoreLibraryBootstrapState::ready(const QString& documentsPath)
{
    CoreLibraryBootstrapState state;
    state.isReady = true;
    state.documentsPath = documentsPath;
    return state;
}

CoreLibraryBootstrapState CoreLibraryBootstrapState::failed(const QString& documentsPath,
                                                            std::exception_ptr error,
                                                            StackTrace stackTrace,
                                                            CoreStartStep step) {
    CoreLibraryBootstrapState state;
    state.documentsPath = documentsPath;
    state.error = std::move(error);
    state.stackTrace = std::move(stackTrace);
    state.failedStep = step;
    return state;
}

template <typename F>
static QString fromError(const std::exception_ptr& error, F&& describe)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString CoreLibraryBootstrapState::errorText() const
{
    return fromError(error, [](const std::exception& e) { return ::errorText(e); });
}

QString CoreLibraryBootstrapState::errorTypeName() const
{
    return fromError(error, [](const std::exception& e) { return ::errorTypeName(e); });
}

CoreLibraryBootstrapNotifier::CoreLibraryBootstrapNotifier(CoreLibraryBootstrapState initial)
    : StateNotifier(std::move(initial))
{
}

void CoreLibraryBootstrapNotifier::setStartupState(CoreLibraryBootstrapState state)
{
    setState(std::move(state));
}

QCoro::Task<bool> CoreLibraryBootstrapNotifier::retryInitLibrary()
{
    const QString path = state().documentsPath.value_or(QString()).trimmed();
    if (path.isEmpty())
        co_return false;
    QPointer<CoreLibraryBootstrapNotifier> self(this);
    try {
        co_await ref().read(systemRepositoryProvider).initLibrary(path);
        appLog().info(QStringLiteral("core initialised on retry: ") + path);
        if (self)
            self->setState(CoreLibraryBootstrapState::ready(path));
        co_return true;
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("core initialisation on retry failed: "), e);
        // A retry opens the store again; a library that never loaded stays the reason.
        if (self) {
            const CoreStartStep step = self->state().failedStep == CoreStartStep::coreLibrary
                                           ? CoreStartStep::coreLibrary
                                           : CoreStartStep::notesStore;
            self->setState(CoreLibraryBootstrapState::failed(path, std::current_exception(),
                                                             errorStackTrace(e), step));
        }
        co_return false;
    }
}
