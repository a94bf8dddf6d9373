#include "update/artifact_verifier.h"

#include "bridge/updates.h"
#include "platform/app_error.h"
#include "platform/logger.h"

std::optional<QString> ArtifactVerifier::rejection(CoreLibApi& core, const QString& sha256Hex,
                                                   const QString& path,
                                                   const QString& sha256SigB64) {
    try {
        bridge::verifyOtaArtifact(core, path, sha256Hex, sha256SigB64);
        return std::nullopt;
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("update package verification failed: ") + path +
                           QStringLiteral(" "),
                       error);
        return errorText(error);
    }
}
