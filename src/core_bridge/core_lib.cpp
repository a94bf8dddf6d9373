/*
 * Locates the core library, opens it, checks its hash and connects it to the reply channels.
 * init() builds everything in a local state object and moves it into m_state last, so a failure on
 * the way leaves the loader uninitialised. The API object calls through the handler and the
 * handler through the wire, so they are built in the reverse of that order. api() and
 * loadDescription() read only m_state.
 */
#include "core_bridge/core_lib.h"

#include "core_bridge_generated.h"
#include "platform/logger.h"
#include "platform/native_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Member order matters: members are destroyed last to first, so the API goes before the handler it
// uses, the handler before the wire it refers to, and the library last.
struct CoreLib::EntryPointState {
    std::shared_ptr<NativeLibrary> library;
    std::unique_ptr<CoreLibWire> wire;
    QString loadDescription;
    std::unique_ptr<CoreCallHandler> handler;
    std::unique_ptr<CoreLibApiImpl> api;
};

// Defined here because deleting m_state needs the complete EntryPointState, which the header only
// declares.
CoreLib::CoreLib() = default;
CoreLib::~CoreLib() = default;

CoreLib::Options CoreLib::defaultOptions()
{
#ifdef TULM_DEVELOPMENT_BUILD
    const bool allowEnv = true;
#else
    const bool allowEnv = false;
#endif
    return {allowEnv, QCoreApplication::applicationDirPath(), kCoreContentHash};
}

CoreLib::Lookup CoreLib::lookUp(const Options& options)
{
    const QString fileName = NativeLibrary::fileNameFor(QLatin1String(kLibraryBaseName));
    QString dir = options.defaultDir;
    if (options.allowEnvironmentDir && qEnvironmentVariableIsSet(kLibraryDirEnv))
        dir = qEnvironmentVariable(kLibraryDirEnv);
    // With "/opt/app" the candidate becomes "/opt/app/" plus the file name. An empty folder gets
    // no separator, which would turn a relative name into a path from the root.
    if (!dir.isEmpty() && !dir.endsWith(u'/') && !dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    const QString candidate = QDir::toNativeSeparators(dir + fileName);
    if (QFileInfo(candidate).isFile())
        return {candidate, QStringLiteral("by open(") + candidate + u')'};
    return {fileName, QStringLiteral("by open(") + fileName + QStringLiteral(")(after trying ") +
                          candidate + QStringLiteral(" but it does not exist)")};
}

QCoro::Task<void> CoreLib::init()
{
    return init(defaultOptions());
}

QCoro::Task<void> CoreLib::init(Options options)
{
    // There is no co_await below, so the whole body runs inside the call and two calls on one
    // thread cannot interleave. An exception is kept in the task and surfaces when it is awaited.
    if (m_state)
        throw StateError(QStringLiteral(
            "The core library bridge must not be initialized twice: CoreLib.init() was already "
            "called."));

    const Lookup lookup = lookUp(options);
    auto state = std::make_unique<EntryPointState>();
    state->library = NativeLibrary::open(lookup.pathOrName);
    state->loadDescription = lookup.description;
    std::shared_ptr<NativeLibrary> library = state->library;
    // The resolver holds its own reference to the library, so it stays open as long as the wire
    // can look up symbols.
    state->wire = std::make_unique<CoreLibWire>(
        [library](const char* name) { return library->resolve(name); });

    // A missing hash or post-message symbol usually means a wrong file was opened; say where
    // it came from.
    auto symbolError = [&](const CoreLibWire::SymbolMissing& missing) {
        return ArgumentError(missing.loaderError +
                             QStringLiteral("\nThis often happens when the core library is not "
                                            "loaded correctly.\nDebug information of the "
                                            "external library: ") +
                             lookup.description + QStringLiteral("\nOriginal stack trace: ") +
                             StackTrace::current().toString());
    };

    // The hash is compared before any other entry point is called, since the others rely on both
    // sides agreeing on the interface.
    int32_t coreHash = 0;
    try {
        coreHash = state->wire->contentHash();
    } catch (const CoreLibWire::SymbolMissing& missing) {
        throw symbolError(missing);
    }
    if (coreHash != options.expectedContentHash) {
        throw StateError(
            QStringLiteral("Content hash mismatch: the application was built with %1 but the core "
                           "library reports %2. The two sides are out of sync; build both from "
                           "the same interface description. (This check is only a sanity check.)")
                .arg(options.expectedContentHash)
                .arg(coreHash));
    }

    // instance() creates the channel table if needed. It must exist before the core gets the
    // posting function below, which refuses messages while there is no table.
    state->handler = std::make_unique<CoreCallHandler>(*state->wire, ReplyChannels::instance());
    state->api = std::make_unique<CoreLibApiImpl>(*state->handler);

    try {
        state->wire->storePostMessage(&ReplyChannels::postFromAnyThread);
    } catch (const CoreLibWire::SymbolMissing& missing) {
        throw symbolError(missing);
    }
    state->wire->initRuntimeApi(nullptr);
    // Shared by all loaders in the process, so a second CoreLib does not connect another shutdown
    // to aboutToQuit.
    static bool shutdownWatcherCreated = false;
    if (!shutdownWatcherCreated) {
        shutdownWatcherCreated = true;
        void (*shutdown)(void*) = state->wire->createShutdownCallback();
        if (shutdown && QCoreApplication::instance()) {
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             [shutdown] { shutdown(nullptr); });
        }
    }
    m_state = std::move(state);
    co_return;
}

CoreLibApi& CoreLib::api() const
{
    if (!m_state)
        throw StateError(coreLibNotInitializedMessage());
    return *m_state->api;
}

QString CoreLib::loadDescription() const
{
    return m_state ? m_state->loadDescription : QString();
}
