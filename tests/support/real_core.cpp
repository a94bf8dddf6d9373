#include "support/real_core.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/state_container.h"
#include "support/test_coro.h"
#include "support/test_support.h"

namespace testing_support {

CoreLibApi& realCore()
{
    static CoreLib* lib = new CoreLib; // kept for the process, as the core's threads are
    if (!lib->isInitialized())
        runTask(lib->init({true, QStringLiteral(TULM_TEST_CORE_DIR), kCoreContentHash}));
    return lib->api();
}

QString startRealCore()
{
    CoreLibApi& core = realCore();
    const QString documents = makeTempDir(QStringLiteral("documents"));
    runTask(core.initLibrary(documents));
    return documents;
}

void useCore(ProviderContainer& container, CoreLibApi& core)
{
    container.overrideWith(coreLibApiProvider, [&core](Ref&) {
        return std::shared_ptr<CoreLibApi>(std::shared_ptr<void>(), &core);
    });
}

void useRealCore(ProviderContainer& container)
{
    useCore(container, realCore());
}

} // namespace testing_support
