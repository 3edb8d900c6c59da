#pragma once

// A throw-away Ed25519 key pair for the updater's tests, made with OpenSSL,
// and the feed documents it signs: the envelope around exactly the bytes
// given, so that a test can alter either part.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

struct evp_pkey_st;

class FeedSigner {
public:
    FeedSigner();
    ~FeedSigner();
    FeedSigner(const FeedSigner&) = delete;
    FeedSigner& operator=(const FeedSigner&) = delete;

    QByteArray publicKey() const; // 32 raw bytes
    QByteArray sign(const QByteArray& message) const;
    // {"signed": base64(inner), "signature": base64(sign(inner))}
    QByteArray envelope(const QByteArray& inner) const;
    // The same envelope with a signature of other bytes (or another key's).
    static QByteArray envelope(const QByteArray& inner, const QByteArray& signature);

    // An inner document for a release whose AppImage is appImage, served at url.
    static QByteArray release(const QString& version, const QString& build, const QUrl& url, const QByteArray& appImage,
        const QUrl& downloadPage = QUrl(QStringLiteral("https://tarnel.example/download")));

private:
    std::unique_ptr<evp_pkey_st, void (*)(evp_pkey_st*)> m_key;
};
