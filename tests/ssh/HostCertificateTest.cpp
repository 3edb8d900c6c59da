// Host certificates made by ssh-keygen: the plain key and the authority are
// read out of each type ssh offers, a blob that does not hold together
// (cut, lengthened, flipped) is refused without reading past its end, and
// the verdict on an offer follows ssh: a certificate no @cert-authority line
// vouches for is judged by the key inside it, one that a line vouches for is
// ssh's to check, and a key or authority that @revoked names is revoked.

#include "ssh/HostCertificate.h"
#include "ssh/KnownHosts.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

using test_files::readFile;
using test_files::runProgram;

// "TYPE BASE64" of a public key or certificate file.
QString publicKeyOf(const QString& publicFile)
{
    const QList<QByteArray> words = readFile(publicFile).trimmed().split(' ');
    return words.size() < 2 ? QString() : QString::fromLatin1(words.at(0) + ' ' + words.at(1));
}

// A new key pair "name" of the type (with its size, for ECDSA and RSA);
// its public key.
QString newKeyPair(const QTemporaryDir& dir, const QString& name, const QString& type, const QString& bits = QString())
{
    QStringList arguments { QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
        QStringLiteral("-f"), dir.filePath(name) };
    if (!bits.isEmpty())
        arguments << QStringLiteral("-b") << bits;
    EXPECT_EQ(runProgram(QStringLiteral("/usr/bin/ssh-keygen"), arguments), 0) << name.toStdString();
    return publicKeyOf(dir.filePath(name + QStringLiteral(".pub")));
}

// The host certificate of key "name" signed by key "signer", for 127.0.0.1.
QString certify(const QTemporaryDir& dir, const QString& name, const QString& signer)
{
    EXPECT_EQ(runProgram(QStringLiteral("/usr/bin/ssh-keygen"),
                  { QStringLiteral("-q"), QStringLiteral("-s"), dir.filePath(signer), QStringLiteral("-I"), QStringLiteral("test"),
                      QStringLiteral("-h"), QStringLiteral("-n"), QStringLiteral("127.0.0.1"), dir.filePath(name + QStringLiteral(".pub")) }),
        0) << name.toStdString();
    return publicKeyOf(dir.filePath(name + QStringLiteral("-cert.pub")));
}

KnownHostsEntry pinEntry(const QString& key)
{
    return { 0, KnownHostsEntry::Marker::none, key };
}

KnownHostsEntry authorityEntry(const QString& key)
{
    return { 0, KnownHostsEntry::Marker::certAuthority, key };
}

KnownHostsEntry revokedEntry(const QString& key)
{
    return { 0, KnownHostsEntry::Marker::revoked, key };
}

} // namespace

TEST(HostCertificateTest, ThePlainKeyAndTheAuthorityOfEachType)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ed25519Authority = newKeyPair(dir, QStringLiteral("ca-ed25519"), QStringLiteral("ed25519"));
    const QString rsaAuthority = newKeyPair(dir, QStringLiteral("ca-rsa"), QStringLiteral("rsa"), QStringLiteral("1024"));
    const struct {
        const char* name;
        const char* type;
        const char* bits;
        const char* certificateType;
    } cases[] = {
        { "ed25519", "ed25519", "", "ssh-ed25519-cert-v01@openssh.com" },
        { "p256", "ecdsa", "256", "ecdsa-sha2-nistp256-cert-v01@openssh.com" },
        { "p384", "ecdsa", "384", "ecdsa-sha2-nistp384-cert-v01@openssh.com" },
        { "p521", "ecdsa", "521", "ecdsa-sha2-nistp521-cert-v01@openssh.com" },
        { "rsa", "rsa", "1024", "ssh-rsa-cert-v01@openssh.com" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QString plain = newKeyPair(dir, name, QString::fromLatin1(c.type), QString::fromLatin1(c.bits));
        // Signed by an Ed25519 authority, then by an RSA one.
        for (const QString& signer : { QStringLiteral("ca-ed25519"), QStringLiteral("ca-rsa") }) {
            const QString certificate = certify(dir, name, signer);
            ASSERT_TRUE(certificate.startsWith(QLatin1String(c.certificateType))) << certificate.toStdString();
            EXPECT_TRUE(host_certificate::isCertificateType(certificate.section(QLatin1Char(' '), 0, 0)));
            const std::optional<HostCertificate> read = host_certificate::parse(certificate);
            ASSERT_TRUE(read) << signer.toStdString();
            EXPECT_EQ(read->plainKey, plain);
            EXPECT_EQ(read->authorityKey, signer == QLatin1String("ca-rsa") ? rsaAuthority : ed25519Authority);
        }
        // A plain key is no certificate.
        EXPECT_FALSE(host_certificate::isCertificateType(plain.section(QLatin1Char(' '), 0, 0)));
        EXPECT_EQ(host_certificate::parse(plain), std::nullopt);
    }
}

TEST(HostCertificateTest, ABlobThatDoesNotHoldTogetherIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    newKeyPair(dir, QStringLiteral("ca"), QStringLiteral("ed25519"));
    newKeyPair(dir, QStringLiteral("host"), QStringLiteral("ecdsa"), QStringLiteral("256"));
    const QString certificate = certify(dir, QStringLiteral("host"), QStringLiteral("ca"));
    const QString type = certificate.section(QLatin1Char(' '), 0, 0);
    const QByteArray blob = QByteArray::fromBase64(certificate.section(QLatin1Char(' '), 1, 1).toLatin1());
    ASSERT_GT(blob.size(), 100);
    const auto parsed = [&](const QByteArray& bytes, const QString& asType) {
        return host_certificate::parse(asType + QLatin1Char(' ') + QString::fromLatin1(bytes.toBase64()));
    };
    ASSERT_TRUE(parsed(blob, type));

    // Cut anywhere, or with a byte more: nothing.
    for (qsizetype length = 0; length < blob.size(); ++length)
        EXPECT_EQ(parsed(blob.left(length), type), std::nullopt) << length;
    EXPECT_EQ(parsed(blob + '\0', type), std::nullopt);
    // Offered under another type than its own, or as text that is no base64.
    EXPECT_EQ(parsed(blob, QStringLiteral("ssh-ed25519-cert-v01@openssh.com")), std::nullopt);
    EXPECT_EQ(host_certificate::parse(type + QStringLiteral(" AAAA$$$$")), std::nullopt);
    EXPECT_EQ(host_certificate::parse(type), std::nullopt);
    // A length field at its largest.
    QByteArray huge = blob;
    huge[0] = char(0xff);
    EXPECT_EQ(parsed(huge, type), std::nullopt);

    // Random corruption (a fixed seed): whatever comes of it, the reader
    // stays inside the blob (the sanitizer build checks) and a result, when
    // there is one, is a key of the offered type's plain type.
    QRandomGenerator random(53);
    for (int round = 0; round < 3000; ++round) {
        QByteArray mutated = blob;
        const int flips = 1 + int(random.bounded(4));
        for (int flip = 0; flip < flips; ++flip)
            mutated[qsizetype(random.bounded(int(mutated.size())))] = char(random.bounded(256));
        if (const std::optional<HostCertificate> read = parsed(mutated, type)) {
            EXPECT_TRUE(read->plainKey.startsWith(QLatin1String("ecdsa-sha2-nistp256 "))) << round;
        }
    }
}

TEST(HostCertificateTest, AnOfferIsJudgedAsSshJudgesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString oldKey = newKeyPair(dir, QStringLiteral("old"), QStringLiteral("ed25519"));
    const QString newHostKey = newKeyPair(dir, QStringLiteral("new"), QStringLiteral("ed25519"));
    const QString trustedAuthority = newKeyPair(dir, QStringLiteral("trusted-ca"), QStringLiteral("ed25519"));
    const QString strangerAuthority = newKeyPair(dir, QStringLiteral("stranger-ca"), QStringLiteral("ed25519"));
    const QString byStranger = certify(dir, QStringLiteral("new"), QStringLiteral("stranger-ca"));
    const QString byTrusted = certify(dir, QStringLiteral("new"), QStringLiteral("trusted-ca"));
    const QString oldByStranger = certify(dir, QStringLiteral("old"), QStringLiteral("stranger-ca"));
    using Verdict = HostKeyChange::Verdict;
    const struct {
        const char* name;
        QString offered;
        QList<KnownHostsEntry> entries;
        std::optional<known_hosts::OfferVerdict> verdict;
    } cases[] = {
        { "the pinned key", oldKey, { pinEntry(oldKey) }, std::nullopt },
        { "another key", newHostKey, { pinEntry(oldKey) }, known_hosts::OfferVerdict { Verdict::changed, newHostKey } },
        { "a first contact", newHostKey, {}, std::nullopt },
        { "an unknown authority's certificate over another key", byStranger, { pinEntry(oldKey) },
            known_hosts::OfferVerdict { Verdict::changed, newHostKey } },
        { "an unknown authority's certificate over the pinned key", oldByStranger, { pinEntry(oldKey) }, std::nullopt },
        { "an unknown authority's certificate, nothing pinned", byStranger, {}, std::nullopt },
        { "another authority vouches for the name", byStranger, { pinEntry(oldKey), authorityEntry(trustedAuthority) },
            known_hosts::OfferVerdict { Verdict::changed, newHostKey } },
        { "a trusted authority's certificate", byTrusted, { pinEntry(oldKey), authorityEntry(trustedAuthority) }, std::nullopt },
        { "a revoked key, another pinned", newHostKey, { pinEntry(oldKey), revokedEntry(newHostKey) },
            known_hosts::OfferVerdict { Verdict::revoked, newHostKey } },
        { "a revoked key, nothing pinned", newHostKey, { revokedEntry(newHostKey) },
            known_hosts::OfferVerdict { Verdict::revoked, newHostKey } },
        { "a revoked key that is pinned too", oldKey, { pinEntry(oldKey), revokedEntry(oldKey) },
            known_hosts::OfferVerdict { Verdict::revoked, oldKey } },
        { "a certificate over a revoked key", byTrusted, { authorityEntry(trustedAuthority), revokedEntry(newHostKey) },
            known_hosts::OfferVerdict { Verdict::revoked, newHostKey } },
        { "a certificate of a revoked authority", byStranger, { pinEntry(newHostKey), revokedEntry(strangerAuthority) },
            known_hosts::OfferVerdict { Verdict::revoked, newHostKey } },
        { "a certificate that does not parse", QStringLiteral("ssh-ed25519-cert-v01@openssh.com AAAAIHNzaC1lZDI1NTE5LWNlcnQ"),
            { pinEntry(oldKey) }, std::nullopt },
        { "an authority line's key offered as a plain key", trustedAuthority, { pinEntry(oldKey), authorityEntry(trustedAuthority) },
            known_hosts::OfferVerdict { Verdict::changed, trustedAuthority } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(known_hosts::judgeOffer(c.offered, c.entries), c.verdict) << c.name;
}
