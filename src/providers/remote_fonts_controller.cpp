#include "providers/remote_fonts_controller.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/app_documents.h"

QCoro::Task<void> RemoteFontsController::load()
{
    if (state().loaded)
        co_return;
    RemoteFontsState next;
    next.documentsPath = getAppDocumentsDirectory();
    next.loaded = true;
    setState(next);
}

QCoro::Task<void> RemoteFontsController::runBootstrap()
{
    if (m_bootstrapped || !state().loaded)
        co_return;
    m_bootstrapped = true;
    try {
        // Nothing to synchronise until a font index has been downloaded.
        appLog().debug(QStringLiteral("远程字库：尚无字体索引，跳过同步"));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("远程字库启动失败: "), e);
    }
    co_return;
}
