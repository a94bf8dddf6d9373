#include "services/repositories/updates_repository.h"

#include "update/artifact_verifier.h"

std::optional<QString> UpdatesRepository::packageRejection(const QString& sha256Hex,
                                                           const QString& path,
                                                           const QString& sha256SigB64) {
    return ArtifactVerifier::rejection(core(), sha256Hex, path, sha256SigB64);
}
