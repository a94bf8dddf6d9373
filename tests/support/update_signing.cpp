#include "support/update_signing.h"

#include <sodium.h>

#include <QFile>

#include <array>
#include <stdexcept>

namespace testing_support {

namespace {

SignedPackage sign(const QByteArray& content, const QByteArray& seed) {
    if (sodium_init() < 0 || seed.size() != crypto_sign_SEEDBYTES)
        throw std::runtime_error("cannot sign");
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(),
                             reinterpret_cast<const unsigned char*>(seed.constData()));
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(content.constData()),
                       static_cast<unsigned long long>(content.size()));
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(),
                         secretKey.data());
    const QByteArray rawDigest(reinterpret_cast<const char*>(digest.data()), int(digest.size()));
    const QByteArray rawSignature(reinterpret_cast<const char*>(signature.data()),
                                  int(signature.size()));
    return {QString::fromLatin1(rawDigest.toHex()), QString::fromLatin1(rawSignature.toBase64())};
}

} // namespace

SignedPackage signWithDevelopmentKey(const QByteArray& content) {
    QFile file(QStringLiteral(TULM_TEST_FIXTURES_DIR "/update/dev_update_signing_seed.b64"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("development signing seed missing");
    return sign(content, QByteArray::fromBase64(file.readAll().trimmed()));
}

SignedPackage signWithOtherKey(const QByteArray& content) {
    return sign(content, QByteArray(crypto_sign_SEEDBYTES, '\x42'));
}

} // namespace testing_support
