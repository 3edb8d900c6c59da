/*
 * Turns the bytes of an update feed into an UpdateOffer, or throws UpdateError with the reason.
 * The document is an envelope with a base64 payload and its signature; read() checks the signature
 * over the decoded payload before it parses that payload as JSON. The helpers each fetch one field
 * and throw when it is missing or of the wrong kind, so read() returns only an offer whose fields
 * have all passed.
 */
#include "update/UpdateFeed.h"

#include "update/Ed25519.h"
#include "update/UpdateError.h"
#include "update/UpdateUrls.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace {

QJsonObject objectOf(const QByteArray& bytes, const QString& what)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw UpdateError(QStringLiteral("The update feed's %1 is not a JSON object.").arg(what));
    return document.object();
}

QString textField(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw UpdateError(QStringLiteral("The update feed has no text \"%1\".").arg(key));
    return value.toString();
}

QByteArray base64Field(const QJsonObject& object, const QString& key)
{
    // By default Qt skips characters that are not base64; the option makes them an error instead.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        textField(object, key).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw UpdateError(QStringLiteral("The update feed's \"%1\" is not base64.").arg(key));
    return decoded.decoded;
}

// A whole number given as JSON number or as text of digits.
QString wholeNumberText(const QJsonObject& object, const QString& key)
{
    // Text is returned as it stands, digits or not, so the caller has to parse and check it.
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    // Whole numbers up to the limit below are exact as doubles. 12.0 gives "12", 12.5 fails the
    // floor comparison, and a value of another type turns into -1 and is refused.
    const double number = value.toDouble(-1);
    if (value.isDouble() && std::isfinite(number) && number >= 0 && number <= 9007199254740992.0 && number == std::floor(number))
        return QString::number(qint64(number));
    throw UpdateError(QStringLiteral("The update feed's \"%1\" is not a number.").arg(key));
}

QUrl urlField(const QJsonObject& object, const QString& key)
{
    // StrictMode makes malformed text an invalid URL instead of mending it.
    const QUrl url(textField(object, key), QUrl::StrictMode);
    if (!isPermittedUpdateUrl(url))
        throw UpdateError(QStringLiteral("The update feed's \"%1\" is not an https address.").arg(key));
    return url;
}

} // namespace

namespace update_feed {

UpdateOffer read(const QByteArray& document, const QByteArray& publicKey)
{
    // Checked before parsing, so an oversized document costs no JSON or base64 work.
    if (document.size() > maxDocumentBytes)
        throw UpdateError(QStringLiteral("The update feed is larger than %1 bytes.").arg(maxDocumentBytes));
    const QJsonObject envelope = objectOf(document, QStringLiteral("envelope"));
    // Base64 preserves the payload's exact bytes, so spacing or key order in the envelope cannot
    // affect the signature.
    const QByteArray signedBytes = base64Field(envelope, QStringLiteral("signed"));
    const QByteArray signature = base64Field(envelope, QStringLiteral("signature"));
    // This must stay ahead of any use of signedBytes. What is verified is the same byte array that
    // is parsed next, not a re-serialised form of it.
    if (!ed25519::verify(publicKey, signedBytes, signature))
        throw UpdateError(QStringLiteral("The update feed's signature is not valid."));

    // From here on the bytes are the project's own.
    const QJsonObject inner = objectOf(signedBytes, QStringLiteral("signed document"));
    const QString version = textField(inner, QStringLiteral("version"));
    const QString build = wholeNumberText(inner, QStringLiteral("build"));
    const std::optional<UpdateVersion> release = UpdateVersion::parse(version, build);
    if (!release)
        throw UpdateError(QStringLiteral("The update feed's version \"%1\" (%2) is not dotted numbers.").arg(version, build));

    // Only the version is known yet; the empty values are placeholders that the lines below fill,
    // with each failed check throwing before the offer can be returned.
    UpdateOffer offer { *release, {}, {}, {}, {}, 0, {} };
    offer.published = QDateTime::fromString(textField(inner, QStringLiteral("published")), Qt::ISODate);
    if (!offer.published.isValid())
        throw UpdateError(QStringLiteral("The update feed's \"published\" is not an ISO 8601 date."));
    offer.notes = textField(inner, QStringLiteral("notes"));
    offer.downloadPage = urlField(inner, QStringLiteral("downloadPage"));

    const QJsonValue appImageValue = inner.value(QStringLiteral("appimage"));
    if (!appImageValue.isObject())
        throw UpdateError(QStringLiteral("The update feed has no \"appimage\" object."));
    const QJsonObject appImage = appImageValue.toObject();
    offer.appImageUrl = urlField(appImage, QStringLiteral("url"));
    bool sizeOk = false;
    // The size may have come as text, so "abc" and "-5" both get this far: the first clears
    // sizeOk, the second fails the range check.
    offer.appImageSize = wholeNumberText(appImage, QStringLiteral("size")).toLongLong(&sizeOk);
    if (!sizeOk || offer.appImageSize <= 0 || offer.appImageSize > maxAppImageBytes)
        throw UpdateError(QStringLiteral("The update feed's AppImage size is out of range."));
    const QString sha256 = textField(appImage, QStringLiteral("sha256"));
    // fromHex() skips characters that are not hexadecimal, so the lengths alone prove too little:
    // 63 digits and one "g" make 64 characters and still decode to 32 bytes. Encoding the result
    // again and comparing it with the text exposes that. Lowering the text first lets upper-case
    // digits pass, since toHex() writes lower case.
    offer.appImageSha256 = QByteArray::fromHex(sha256.toLatin1());
    if (sha256.size() != 64 || offer.appImageSha256.size() != 32
        || offer.appImageSha256.toHex() != sha256.toLatin1().toLower())
        throw UpdateError(QStringLiteral("The update feed's SHA-256 is not 64 hexadecimal digits."));
    return offer;
}

} // namespace update_feed
