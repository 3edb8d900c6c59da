#pragma once

// What an OpenSSH host certificate says about whose key it is: the plain
// public key it certifies and the key of the authority that signed it.
//
// ssh checks a certificate against the @cert-authority lines for the name;
// when none vouches for it, it drops the certificate and checks the plain key
// inside against the pinned keys, as if the server had offered that key. So
// a certificate is judged by these two keys, and trusting a certificate
// nobody vouches for means pinning its plain key.
//
// The certificate comes from the server (through ssh's key exchange): it is
// read defensively, every length checked against what is left, nothing
// trusted beyond the fields named here. Its signature, principals and
// validity are ssh's business; they decide nothing here.

#include <QString>

#include <optional>

struct HostCertificate {
    QString plainKey;     // "TYPE BASE64" of the certified key
    QString authorityKey; // "TYPE BASE64" of the signing key

    bool operator==(const HostCertificate&) const = default;
};

namespace host_certificate {

// "ssh-ed25519-cert-v01@openssh.com" and the like.
bool isCertificateType(const QString& type);

// The two keys of a certificate offered as "TYPE BASE64" for the types ssh
// offers as host certificates: Ed25519, ECDSA (NIST P-256, P-384, P-521) and
// RSA. Nothing for any other type or a blob that does not hold together.
std::optional<HostCertificate> parse(const QString& offeredKey);

// Base64 text over this many characters is not looked at.
constexpr qsizetype maxBase64Characters = 64 * 1024;

} // namespace host_certificate
