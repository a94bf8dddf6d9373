#include "services/repositories/updates_repository.h"

#include "platform/app_error.h"
#include "update/artifact_verifier.h"

#include <QCoroFuture>
#include <QtConcurrent>

QCoro::Task<std::optional<QString>> UpdatesRepository::packageRejection(QString sha256Hex,
                                                                        QString path,
                                                                        QString sha256SigB64) {
    CoreLibApi* api = nullptr;
    try {
        api = &core();
    } catch (const std::exception& error) {
        co_return errorText(error);
    }
    // The bridge's synchronous calls may come from any thread; the core's API object lives as
    // long as the application.
    auto check = [api, sha256Hex, path, sha256SigB64] {
        return ArtifactVerifier::rejection(*api, sha256Hex, path, sha256SigB64);
    };
    co_return co_await QtConcurrent::run(check);
}
