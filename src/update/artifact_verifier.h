#pragma once

#include <QString>

#include <optional>

class CoreLibApi;

// Checks a downloaded package through the core: its SHA-256 must be the expected one and the
// signature of that digest must hold for the build's update key. Synchronous: the calling
// thread waits while the core reads the whole package, so the application calls it from a
// worker (UpdatesRepository::packageRejection).
struct ArtifactVerifier {
    // The core's reason when the package is refused, nothing when it is authentic. Never throws.
    static std::optional<QString> rejection(CoreLibApi& core, const QString& sha256Hex,
                                            const QString& path, const QString& sha256SigB64);
    static bool verifyFile(CoreLibApi& core, const QString& sha256Hex, const QString& path,
                           const QString& sha256SigB64) {
        return !rejection(core, sha256Hex, path, sha256SigB64);
    }
};
