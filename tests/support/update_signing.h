#pragma once

#include <QByteArray>
#include <QString>

namespace testing_support {

// The digest and signature a package of `content` is published with, signed with the
// development update key of the test fixtures (the key development builds trust).
struct SignedPackage {
    QString sha256Hex;
    QString signatureBase64;
};
SignedPackage signWithDevelopmentKey(const QByteArray& content);
// Any Ed25519 key other than the development one.
SignedPackage signWithOtherKey(const QByteArray& content);

} // namespace testing_support
