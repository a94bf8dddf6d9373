#include "updates/ota_artifact_verifier.h"

#include "wire.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using corelib::CallError;
using corelib::OtaArtifactVerifier;

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string toBase64(const uint8_t* data, size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

std::string toHex(const uint8_t* data, size_t size) {
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.resize(size * 2);
    return out;
}

// A package signed with the development key of the fixtures, as the update host publishes it.
class OtaArtifactVerifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        const std::string fixtures = TULM_TEST_FIXTURES_DIR "/update/";
        const std::string seedText = readText(fixtures + "dev_update_signing_seed.b64");
        std::array<uint8_t, crypto_sign_SEEDBYTES> seed{};
        size_t length = 0;
        ASSERT_EQ(sodium_base642bin(seed.data(), seed.size(), seedText.data(), seedText.size(),
                                    nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
                  0);
        std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey{};
        crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
        publicKeyBase64 = readText(fixtures + "dev_update_public_key.b64");
        ASSERT_EQ(publicKeyBase64, toBase64(publicKey.data(), publicKey.size()));

        dir = std::filesystem::temp_directory_path() /
              ("tulm-ota-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        package = (dir / "tulm-note_2.0.0_amd64.deb").string();
        write(package, content);
        std::array<uint8_t, 32> digest{};
        crypto_hash_sha256(digest.data(), reinterpret_cast<const uint8_t*>(content.data()),
                           content.size());
        hex = toHex(digest.data(), digest.size());
        std::array<uint8_t, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(),
                             secretKey.data());
        signatureBase64 = toBase64(signature.data(), signature.size());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static void write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The refusal's message, or "" when the package is accepted.
    std::string refusal(const OtaArtifactVerifier& verifier, const std::string& path,
                        const std::string& digest, const std::string& signature) {
        try {
            verifier.verify(path, digest, signature);
            return "";
        } catch (const CallError& e) {
            return e.what();
        }
    }

    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secretKey{};
    std::string publicKeyBase64;
    std::filesystem::path dir;
    std::string package;
    std::string content = std::string(3 << 20, 'p') + "end"; // more than one read chunk
    std::string hex;
    std::string signatureBase64;
};

TEST_F(OtaArtifactVerifierTest, TheBuildTrustsTheDevelopmentKey) {
    // Development builds are configured with the fixtures' public key.
    EXPECT_EQ(OtaArtifactVerifier::buildPublicKey(), publicKeyBase64);
}

TEST_F(OtaArtifactVerifierTest, AcceptsOnlyTheSignedPackageAndSaysWhyNot) {
    const OtaArtifactVerifier verifier(publicKeyBase64);
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(c));
    std::string otherDigest = hex;
    otherDigest[0] = otherDigest[0] == '0' ? '1' : '0';
    // A well-formed signature of another digest.
    std::array<uint8_t, 32> otherHash{};
    crypto_hash_sha256(otherHash.data(), reinterpret_cast<const uint8_t*>("other"), 5);
    std::array<uint8_t, crypto_sign_BYTES> otherSignature{};
    crypto_sign_detached(otherSignature.data(), nullptr, otherHash.data(), otherHash.size(),
                         secretKey.data());
    const std::string badSignature = toBase64(otherSignature.data(), otherSignature.size());
    const std::string shortSignature = toBase64(reinterpret_cast<const uint8_t*>("abc"), 3);
    const std::string missing = (dir / "missing.deb").string();

    struct Case {
        const char* name;
        std::string path;
        std::string digest;
        std::string signature;
        std::string expected;
    } cases[] = {
        {"good", package, hex, signatureBase64, ""},
        {"digest in capitals", package, upper, signatureBase64, ""},
        {"wrong digest", package, otherDigest, signatureBase64,
         "the update package does not match its published digest"},
        {"digest not hex", package, std::string(64, 'g'), signatureBase64,
         "the expected digest is not 64 hexadecimal digits"},
        {"digest too short", package, hex.substr(2), signatureBase64,
         "the expected digest is not 64 hexadecimal digits"},
        {"signature not Base64", package, hex, "%%%%", "the signature is not 64 bytes of Base64"},
        {"signature not 64 bytes", package, hex, shortSignature,
         "the signature is not 64 bytes of Base64"},
        {"signature with a blank", package, hex, " " + signatureBase64,
         "the signature is not 64 bytes of Base64"},
        {"bad signature", package, hex, badSignature,
         "the update package's signature does not hold for this build's key"},
        {"missing file", missing, hex, signatureBase64,
         "the update package cannot be read: " + missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(verifier, c.path, c.digest, c.signature), c.expected);
    }
}

TEST_F(OtaArtifactVerifierTest, OneChangedByteIsRefused) {
    const OtaArtifactVerifier verifier(publicKeyBase64);
    std::string changed = content;
    changed[content.size() / 2] ^= 1;
    write(package, changed);
    EXPECT_EQ(refusal(verifier, package, hex, signatureBase64),
              "the update package does not match its published digest");
    // Re-signed with another key, the changed file still fails on the signature.
    std::array<uint8_t, 32> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const uint8_t*>(changed.data()),
                       changed.size());
    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> otherPublic{};
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> otherSecret{};
    crypto_sign_keypair(otherPublic.data(), otherSecret.data());
    std::array<uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(),
                         otherSecret.data());
    EXPECT_EQ(refusal(verifier, package, toHex(digest.data(), digest.size()),
                      toBase64(signature.data(), signature.size())),
              "the update package's signature does not hold for this build's key");
}

TEST_F(OtaArtifactVerifierTest, WithoutAKeyEveryPackageIsRefused) {
    EXPECT_EQ(refusal(OtaArtifactVerifier(""), package, hex, signatureBase64),
              "this build has no update key");
    EXPECT_EQ(refusal(OtaArtifactVerifier("c2hvcnQ="), package, hex, signatureBase64),
              "this build's update key is malformed");
}

} // namespace
