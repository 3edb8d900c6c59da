/*
 * Signs update feeds with a key pair of its own. The inner document is built from a release's
 * details and the image's bytes, signed as it stands, and wrapped with its signature in an
 * envelope. It travels in base64 and not as nested JSON, so the reader can verify exactly the
 * bytes that were signed.
 */
#include "FeedSigner.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

#include <stdexcept>

// Each signer gets a fresh key, so a second one can supply signatures that the first one's public
// key rejects.
FeedSigner::FeedSigner()
    : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free)
{
    if (!m_key)
        throw std::runtime_error("no Ed25519 key");
}

FeedSigner::~FeedSigner() = default;

QByteArray FeedSigner::publicKey() const
{
    QByteArray key(32, '\0');
    size_t length = size_t(key.size());
    // The length goes in as the buffer's size and comes out as the bytes written.
    EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(key.data()), &length);
    return key.left(qsizetype(length));
}

QByteArray FeedSigner::sign(const QByteArray& message) const
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    // Ed25519 does its own hashing, so the digest must be null and the message signed in one call.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
               reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
            != 1)
        throw std::runtime_error("signing failed");
    return signature;
}

QByteArray FeedSigner::envelope(const QByteArray& inner) const
{
    return envelope(inner, sign(inner));
}

QByteArray FeedSigner::envelope(const QByteArray& inner, const QByteArray& signature)
{
    // Base64 holds no quotes or backslashes, so the parts need no JSON escaping.
    return "{\"signed\":\"" + inner.toBase64() + "\",\"signature\":\"" + signature.toBase64() + "\"}";
}

QByteArray FeedSigner::release(const QString& version, const QString& build, const QUrl& url, const QByteArray& appImage,
    const QUrl& downloadPage)
{
    // Size and hash come from the same bytes; serving others at the address gives a mismatch.
    const QJsonObject file {
        { QStringLiteral("url"), url.toString() },
        { QStringLiteral("size"), appImage.size() },
        { QStringLiteral("sha256"), QString::fromLatin1(QCryptographicHash::hash(appImage, QCryptographicHash::Sha256).toHex()) },
    };
    const QJsonObject inner {
        { QStringLiteral("version"), version },
        { QStringLiteral("build"), build },
        { QStringLiteral("published"), QStringLiteral("2025-03-01T12:00:00Z") },
        { QStringLiteral("notes"), QStringLiteral("Faster polls.") },
        { QStringLiteral("downloadPage"), downloadPage.toString() },
        { QStringLiteral("appimage"), file },
    };
    return QJsonDocument(inner).toJson(QJsonDocument::Compact);
}
