#pragma once

// Ed25519 signature checks with OpenSSL: the update feed is trusted only when
// the project's key signed its exact bytes.

#include <QByteArray>

namespace ed25519 {

inline constexpr qsizetype publicKeySize = 32;
inline constexpr qsizetype signatureSize = 64;

// True only for a well-formed key and a signature of message made with its
// private half.
bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

} // namespace ed25519
