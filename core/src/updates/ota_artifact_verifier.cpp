/*
 * Checks an update package against an expected SHA-256 digest and an Ed25519 signature over that
 * digest. The constructor decodes the public key once; verify checks its text arguments, hashes
 * the file and then compares digest and signature. Each failure is thrown as a CallError with its
 * own reason, so a normal return from verify means both checks passed.
 */
#include "updates/ota_artifact_verifier.h"

#include "wire.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdio>
#include <memory>
#include <vector>

#ifndef TULM_UPDATE_PUBLIC_KEY_B64
#define TULM_UPDATE_PUBLIC_KEY_B64 ""
#endif

namespace corelib {

namespace {

// The file is hashed 1 MiB at a time, so memory use does not grow with the package.
constexpr size_t kReadChunk = 1 << 20;

void ensureSodium() {
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure and repeated calls do no harm.
    if (sodium_init() < 0)
        throw CallError("update verification is unavailable: libsodium failed to start");
}

// Strict Base64 (with padding, no blanks) into exactly `size` bytes.
std::optional<std::vector<uint8_t>> decodeBase64(const std::string& text, size_t size) {
    std::vector<uint8_t> bytes(size + 3);
    size_t length = 0;
    const char* end = nullptr;
    // No characters are given to ignore, so a blank stops the decoding. Because end is passed,
    // libsodium reports success even when text is left over; comparing end with the end of the
    // text catches that. A 32-byte key takes 44 characters, padding included.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// A missing or malformed key does not throw here: the object is still made, and verify reports
// which of the two it was.
OtaArtifactVerifier::OtaArtifactVerifier(const std::string& publicKeyBase64) {
    if (publicKeyBase64.empty())
        return;
    // Comes before any other libsodium call. verify goes on only with a decoded key, so the
    // library has been started by then.
    ensureSodium();
    const auto key = decodeBase64(publicKeyBase64, crypto_sign_PUBLICKEYBYTES);
    if (!key) {
        m_keyMalformed = true;
        return;
    }
    std::array<uint8_t, 32> bytes{};
    std::copy(key->begin(), key->end(), bytes.begin());
    m_publicKey = bytes;
}

std::string OtaArtifactVerifier::buildPublicKey() {
    return TULM_UPDATE_PUBLIC_KEY_B64;
}

std::array<uint8_t, 32> OtaArtifactVerifier::digestOfFile(const std::string& path) {
    // The file and the hash context below are held by owners that release them on every path out,
    // the throws included.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw CallError("the update package cannot be read: " + path);
    // OpenSSL's SHA-256 uses the processor's SHA instructions where it has them; libsodium's
    // does not and took three times as long over a package of 200 MB.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw CallError("update verification is unavailable: SHA-256 cannot be started");
    std::vector<uint8_t> buffer(kReadChunk);
    for (;;) {
        const size_t read = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (read > 0 && EVP_DigestUpdate(context.get(), buffer.data(), read) != 1)
            throw CallError("update verification is unavailable: SHA-256 failed");
        // A short read means the end of the file or an error, and only ferror tells them apart. A
        // file of exactly 1 MiB takes a second read, which returns 0 bytes and ends the loop.
        if (read < buffer.size()) {
            if (std::ferror(file.get()))
                throw CallError("the update package cannot be read: " + path);
            break;
        }
    }
    std::array<uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size())
        throw CallError("update verification is unavailable: SHA-256 failed");
    return digest;
}

void OtaArtifactVerifier::verify(const std::string& path, const std::string& sha256Hex,
                                 const std::string& signatureBase64) const {
    // Tested first because a malformed key leaves m_publicKey empty as well, and the next test
    // would report it as missing.
    if (m_keyMalformed)
        throw CallError("this build's update key is malformed");
    if (!m_publicKey)
        throw CallError("this build has no update key");
    // The expected digest is checked before the file is read.
    if (sha256Hex.size() != 64)
        throw CallError("the expected digest is not 64 hexadecimal digits");
    std::array<uint8_t, 32> expected{};
    for (size_t i = 0; i < expected.size(); ++i) {
        const int high = hexValue(sha256Hex[2 * i]);
        const int low = hexValue(sha256Hex[2 * i + 1]);
        if (high < 0 || low < 0)
            throw CallError("the expected digest is not 64 hexadecimal digits");
        // Two digits make one byte, in either case: "a7" gives 10 * 16 + 7 = 167.
        expected[i] = static_cast<uint8_t>(high * 16 + low);
    }
    const auto signature = decodeBase64(signatureBase64, crypto_sign_BYTES);
    if (!signature)
        throw CallError("the signature is not 64 bytes of Base64");

    const std::array<uint8_t, 32> actual = digestOfFile(path);
    if (sodium_memcmp(actual.data(), expected.data(), actual.size()) != 0)
        throw CallError("the update package does not match its published digest");
    // The signed message is the 32 raw bytes of the digest, neither its hexadecimal text nor the
    // package itself, so whoever signs must sign those same bytes.
    if (crypto_sign_verify_detached(signature->data(), actual.data(), actual.size(),
                                    m_publicKey->data()) != 0)
        throw CallError("the update package's signature does not hold for this build's key");
}

} // namespace corelib
