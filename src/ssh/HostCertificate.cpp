#include "ssh/HostCertificate.h"

#include <QByteArray>
#include <QRegularExpression>

#include <array>

namespace host_certificate {

namespace {

// The wire format's strings, uint32 and uint64 fields (RFC 4251), read from
// a blob whose every length is checked against what is left of it.
class BlobReader {
public:
    explicit BlobReader(const QByteArray& blob)
        : m_blob(blob)
    {
    }

    qsizetype position() const { return m_position; }
    bool atEnd() const { return m_position == m_blob.size(); }

    bool skip(qsizetype bytes)
    {
        if (bytes < 0 || m_blob.size() - m_position < bytes)
            return false;
        m_position += bytes;
        return true;
    }

    std::optional<QByteArray> string()
    {
        if (m_blob.size() - m_position < 4)
            return std::nullopt;
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_blob.constData() + m_position);
        const quint32 length = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
        if (quint64(length) > quint64(m_blob.size() - m_position - 4))
            return std::nullopt;
        QByteArray value = m_blob.mid(m_position + 4, qsizetype(length));
        m_position += 4 + qsizetype(length);
        return value;
    }

private:
    const QByteArray& m_blob;
    qsizetype m_position = 0;
};

QByteArray wireString(const QByteArray& value)
{
    const quint32 length = quint32(value.size());
    QByteArray bytes;
    bytes.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    return bytes + value;
}

// The certificate type, the plain type it certifies, and for ECDSA the curve
// its key names.
struct CertificateType {
    const char* certificate;
    const char* plain;
    const char* curve; // ECDSA only
};

constexpr std::array<CertificateType, 5> certificateTypes { {
    { "ssh-ed25519-cert-v01@openssh.com", "ssh-ed25519", nullptr },
    { "ecdsa-sha2-nistp256-cert-v01@openssh.com", "ecdsa-sha2-nistp256", "nistp256" },
    { "ecdsa-sha2-nistp384-cert-v01@openssh.com", "ecdsa-sha2-nistp384", "nistp384" },
    { "ecdsa-sha2-nistp521-cert-v01@openssh.com", "ecdsa-sha2-nistp521", "nistp521" },
    { "ssh-rsa-cert-v01@openssh.com", "ssh-rsa", nullptr },
} };

// The key fields after the nonce, as they stand in the certificate; false
// when they are not those of the type.
bool readKeyFields(BlobReader& reader, const CertificateType& type)
{
    const QByteArray plain(type.plain);
    if (plain == "ssh-ed25519") {
        const std::optional<QByteArray> key = reader.string();
        return key && key->size() == 32;
    }
    if (type.curve) {
        const std::optional<QByteArray> curve = reader.string();
        const std::optional<QByteArray> point = reader.string();
        // An uncompressed point of P-521 is the longest: 133 bytes.
        return curve && *curve == type.curve && point && !point->isEmpty() && point->size() <= 133;
    }
    // RSA: the exponent, then the modulus (at most 16384 bits).
    const std::optional<QByteArray> exponent = reader.string();
    const std::optional<QByteArray> modulus = reader.string();
    return exponent && !exponent->isEmpty() && exponent->size() <= 64 && modulus && !modulus->isEmpty()
        && modulus->size() <= 16384 / 8 + 1;
}

// "TYPE BASE64" of a key blob, the type taken from the blob itself.
std::optional<QString> keyOfBlob(const QByteArray& blob)
{
    static const QRegularExpression typePattern(QStringLiteral("^[A-Za-z0-9@._+-]{1,128}$"));
    BlobReader reader(blob);
    const std::optional<QByteArray> type = reader.string();
    if (!type || !typePattern.match(QString::fromLatin1(*type)).hasMatch())
        return std::nullopt;
    return QString::fromLatin1(*type) + QLatin1Char(' ') + QString::fromLatin1(blob.toBase64());
}

} // namespace

bool isCertificateType(const QString& type)
{
    return type.contains(QLatin1String("-cert-"));
}

std::optional<HostCertificate> parse(const QString& offeredKey)
{
    const QStringList words = offeredKey.split(QLatin1Char(' '));
    if (words.size() != 2 || words.at(1).size() > maxBase64Characters)
        return std::nullopt;
    const CertificateType* type = nullptr;
    for (const CertificateType& known : certificateTypes)
        if (words.at(0) == QLatin1String(known.certificate))
            type = &known;
    if (!type)
        return std::nullopt;
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(words.at(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& blob = decoded.decoded;

    // type, nonce, the key's fields, serial (uint64), certificate type
    // (uint32), key id, principals, valid after and before (uint64 each),
    // critical options, extensions, reserved, the signing key, the signature.
    BlobReader reader(blob);
    const std::optional<QByteArray> blobType = reader.string();
    if (!blobType || *blobType != type->certificate || !reader.string())
        return std::nullopt;
    const qsizetype fieldsStart = reader.position();
    if (!readKeyFields(reader, *type))
        return std::nullopt;
    const QByteArray fields = blob.mid(fieldsStart, reader.position() - fieldsStart);
    if (!reader.skip(8 + 4) || !reader.string() || !reader.string() || !reader.skip(8 + 8))
        return std::nullopt;
    for (int skipped = 0; skipped < 3; ++skipped)
        if (!reader.string())
            return std::nullopt;
    const std::optional<QByteArray> signingKey = reader.string();
    if (!signingKey || !reader.string() || !reader.atEnd())
        return std::nullopt;
    const std::optional<QString> authority = keyOfBlob(*signingKey);
    if (!authority)
        return std::nullopt;
    const QByteArray plainBlob = wireString(QByteArray(type->plain)) + fields;
    return HostCertificate { QString::fromLatin1(type->plain) + QLatin1Char(' ') + QString::fromLatin1(plainBlob.toBase64()),
        *authority };
}

} // namespace host_certificate
