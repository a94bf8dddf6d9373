#include "support/real_core.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "support/test_coro.h"
#include "support/test_support.h"

namespace testing_support {

QString startRealCore()
{
    CoreLib& lib = CoreLib::instance();
    if (!lib.isInitialized())
        runTask(lib.init({true, QStringLiteral(TULM_TEST_CORE_DIR), kCoreContentHash}));
    const QString documents = makeTempDir(QStringLiteral("documents"));
    runTask(bridge::initLibrary(documents));
    return documents;
}

} // namespace testing_support
