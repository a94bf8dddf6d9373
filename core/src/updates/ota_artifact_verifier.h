#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace corelib {

// Checks a downloaded update package: the SHA-256 of the file (read in chunks) must be the
// published digest, and the published Ed25519 signature of that raw 32-byte digest must hold
// for the build's update key. Each refusal is a CallError with its own plain message.
class OtaArtifactVerifier {
public:
    // `publicKeyBase64`: the 32-byte Ed25519 public key in Base64; empty means this build has
    // no update key and every check fails.
    explicit OtaArtifactVerifier(const std::string& publicKeyBase64);

    // The key this core was built with (the TULM_UPDATE_PUBLIC_KEY build setting).
    static std::string buildPublicKey();

    void verify(const std::string& path, const std::string& sha256Hex,
                const std::string& signatureBase64) const;

    // The SHA-256 of the file; throws CallError when it cannot be read.
    static std::array<uint8_t, 32> digestOfFile(const std::string& path);

private:
    std::optional<std::array<uint8_t, 32>> m_publicKey;
    bool m_keyMalformed = false;
};

} // namespace corelib
