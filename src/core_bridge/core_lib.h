#pragma once

#include "core_bridge/core_call_handler.h"
#include "core_bridge/core_lib_wire.h"
#include "platform/service_provider.h"

#include <QCoroTask>
#include <QString>

#include <memory>

class CoreLibApi;
class NativeLibrary;

// Finds and opens the core library, checks that it was built from the same interface
// description, and connects the bridge. Initialised once; never cleared.
class CoreLib {
public:
    static constexpr const char* kLibraryBaseName = "core_lib_quodo_app";
    static constexpr const char* kLibraryDirEnv = "CORE_LIB_NATIVE_LIB_DIR";

    struct Options {
        // Whether CORE_LIB_NATIVE_LIB_DIR is honoured (development builds only: in a release
        // build a planted library must not be picked up from the environment).
        bool allowEnvironmentDir;
        // Folder tried when the environment does not name one: the application's own folder.
        QString defaultDir;
        // The hash this application was built with.
        int32_t expectedContentHash;
    };
    static Options defaultOptions();

    CoreLib();
    ~CoreLib();
    CoreLib(const CoreLib&) = delete;
    CoreLib& operator=(const CoreLib&) = delete;

    QCoro::Task<void> init();
    QCoro::Task<void> init(Options options);

    bool isInitialized() const { return m_state != nullptr; }
    // The API object; throws the not-initialised StateError before init() completed.
    CoreLibApi& api() const;
    QString loadDescription() const;

    // The file to open and the load description (the lookup alone; exposed for tests).
    struct Lookup {
        QString pathOrName;
        QString description;
    };
    static Lookup lookUp(const Options& options);

private:
    struct EntryPointState;
    std::unique_ptr<EntryPointState> m_state;
};

inline QString coreLibNotInitializedMessage()
{
    return QStringLiteral(
        "The core library bridge has not been initialized. Await CoreLib.init() before making "
        "any core call.");
}

// The bridge's loader; start-up initialises it.
inline const ServiceProvider<CoreLib> coreLibProvider;

// The core's calls. Reading it before the bridge is initialised throws the not-initialised
// StateError (the next read tries again). Tests that inject faults (a slow or failing core) put
// their own API object here.
inline const ServiceProvider<CoreLibApi> coreLibApiProvider{
    [](Ref& ref) -> std::shared_ptr<CoreLibApi> {
        // Owned by the loader, which the container keeps longer than this service: the loader
        // was created while this one was being built.
        return std::shared_ptr<CoreLibApi>(std::shared_ptr<void>(),
                                           &ref.read(coreLibProvider).api());
    }};
