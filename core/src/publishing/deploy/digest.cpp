/*
 * Wraps OpenSSL's SHA-1 and HMAC-SHA1 and returns hex text, throwing a CallError when the library
 * reports failure.
 */
#include "publishing/deploy/digest.h"

#include "wire.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace corelib::publishing {

namespace {

// Each byte gives two digits, high half first: 0x4F becomes "4f". A 20-byte SHA-1 digest is thus
// 40 characters.
std::string hex(const unsigned char* bytes, unsigned length) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
    return out;
}

} // namespace

std::string sha1Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw CallError("cannot compute a SHA-1 digest");
    return hex(digest, length);
}

// The result is text, so using it as the next key, as the storage signature does, keys with the
// hex digits and not the raw bytes.
std::string hmacSha1Hex(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!HMAC(EVP_sha1(), key.data(), int(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length))
        throw CallError("cannot compute an HMAC-SHA1 signature");
    return hex(digest, length);
}

} // namespace corelib::publishing
