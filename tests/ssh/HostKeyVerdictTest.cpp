// The verdict on an offered host key against ssh's own decision. The loopback
// sshd offers a plain key, or a certificate over it from a trusted or an
// unknown authority; a known_hosts file pins an old key, vouches for an
// authority, revokes the key or an authority, or holds nothing. For each
// pair the real client connects with that file, and:
// - no verdict exactly when ssh accepts the key;
// - "revoked" only when ssh refuses it as revoked, and pinning the key the
//   verdict names would not make ssh accept it (so it is never pinned);
// - "changed" when ssh refuses it, and pinning the key the verdict names in
//   place of the name's pins (what "Trust new key" does) makes ssh accept it;
// - "uncertified" when ssh refuses a key it would have to take as a new
//   host's, where an authority vouches for the name (runs then take no new
//   key: StrictHostKeyChecking yes). Nothing is pinned for it.

#include "ssh/KnownHosts.h"
#include "support/SshdFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace {

using test_files::readFile;
using test_files::runProgram;
using test_files::writeFile;

struct ClientAnswer {
    bool accepted = false;
    QString words; // ssh's standard error
};

// ssh with nothing of the user's: this file for known_hosts, accept-new as
// the program's runs have it, or yes where an authority vouches for the host.
ClientAnswer connectWith(const SshdFixture& sshd, const QString& knownHosts, bool vouched)
{
    QProcess ssh;
    ssh.setStandardInputFile(QProcess::nullDevice());
    ssh.start(QStringLiteral("/usr/bin/ssh"),
        { QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + knownHosts,
            QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"), QStringLiteral("-o"),
            vouched ? QStringLiteral("StrictHostKeyChecking=yes") : QStringLiteral("StrictHostKeyChecking=accept-new"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
            QStringLiteral("-o"), QStringLiteral("ConnectTimeout=10"), QStringLiteral("-o"),
            QStringLiteral("KexAlgorithms=curve25519-sha256"), QStringLiteral("-i"), sshd.clientKeyPath(),
            QStringLiteral("-p"), QString::number(sshd.port()), QStringLiteral("--"),
            QString::fromLatin1(SshdFixture::keyUser) + QStringLiteral("@127.0.0.1"), QStringLiteral("echo ok") });
    ssh.waitForFinished(30000);
    return { ssh.exitCode() == 0 && ssh.readAllStandardOutput().trimmed() == "ok", QString::fromUtf8(ssh.readAllStandardError()) };
}

QString publicKeyOfFile(const QString& path)
{
    const QList<QByteArray> words = readFile(path).trimmed().split(' ');
    return words.size() < 2 ? QString() : QString::fromLatin1(words.at(0) + ' ' + words.at(1));
}

QString newPair(const QTemporaryDir& dir, const QString& name)
{
    runProgram(QStringLiteral("/usr/bin/ssh-keygen"),
        { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
            QStringLiteral("-f"), dir.filePath(name) });
    return publicKeyOfFile(dir.filePath(name + QStringLiteral(".pub")));
}

} // namespace

TEST(HostKeyVerdictTest, TheVerdictIsSshsOwnAndTrustingItsKeyIsWhatSshThenAccepts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SshdFixture sshd;
    const QString error = sshd.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString name = QStringLiteral("[127.0.0.1]:%1").arg(sshd.port());
    const QString oldKey = newPair(dir, QStringLiteral("old"));
    const QString trustedAuthority = newPair(dir, QStringLiteral("trusted-ca"));
    const QString strangerAuthority = newPair(dir, QStringLiteral("stranger-ca"));

    // What the server offers: its plain key, or a certificate over it; what
    // known_hosts holds, where <key> is the server's plain key and <ca> the
    // authority of the certificate offered.
    enum class Offer { plain, trusted, stranger };
    const struct {
        Offer offer;
        QStringList lines;
    } cases[] = {
        { Offer::plain, { QStringLiteral("<name> <old>") } },
        { Offer::plain, { QStringLiteral("<name> <old>"), QStringLiteral("@revoked * <key>") } },
        { Offer::plain, {} },
        { Offer::plain, { QStringLiteral("@cert-authority <name> <trusted>") } },
        { Offer::plain, { QStringLiteral("@cert-authority <name> <trusted>"), QStringLiteral("@revoked * <key>") } },
        { Offer::trusted, { QStringLiteral("<name> <old>"), QStringLiteral("@cert-authority <name> <trusted>") } },
        { Offer::trusted, { QStringLiteral("<name> <old>") } },
        { Offer::trusted, { QStringLiteral("@cert-authority <name> <trusted>"), QStringLiteral("@revoked * <key>") } },
        { Offer::trusted, { QStringLiteral("<name> <key>"), QStringLiteral("@revoked * <ca>") } },
        { Offer::stranger, { QStringLiteral("<name> <old>"), QStringLiteral("@cert-authority <name> <trusted>") } },
        { Offer::stranger, { QStringLiteral("<name> <key>") } },
        { Offer::stranger, { QStringLiteral("@cert-authority <name> <trusted>") } },
        { Offer::trusted, { QStringLiteral("@cert-authority <name> <trusted>") } },
        { Offer::stranger, { QStringLiteral("<name> <key>"), QStringLiteral("@revoked * <ca>") } },
    };
    int verdicts[3] = {};
    std::optional<Offer> serving;
    QString plain;
    QString offered;
    for (const auto& c : cases) {
        if (serving != c.offer) {
            const QString authority = c.offer == Offer::trusted ? QStringLiteral("trusted-ca") : QStringLiteral("stranger-ca");
            ASSERT_TRUE((c.offer == Offer::plain ? sshd.restartWithNewHostKey() : sshd.restartWithCertifiedHostKey(dir.filePath(authority)))
                            .isEmpty());
            serving = c.offer;
            plain = sshd.hostKey();
            offered = c.offer == Offer::plain ? plain : sshd.hostCertificate();
            ASSERT_FALSE(offered.isEmpty());
        }
        QString text = c.lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
        // No key holds "<" or ">" (base64): each stands in once.
        text.replace(QLatin1String("<name>"), name)
            .replace(QLatin1String("<old>"), oldKey)
            .replace(QLatin1String("<trusted>"), trustedAuthority)
            .replace(QLatin1String("<key>"), plain)
            .replace(QLatin1String("<ca>"), c.offer == Offer::trusted ? trustedAuthority : strangerAuthority);
        const std::string trace = std::to_string(int(c.offer)) + ": " + c.lines.join(QLatin1String(" / ")).toStdString();
        SCOPED_TRACE(trace);
        const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));
        writeFile(knownHosts, text.toUtf8());
        const std::optional<known_hosts::OfferVerdict> verdict
            = known_hosts::judgeOffer(offered, known_hosts::entriesOfLines(text));
        const bool vouched = text.contains(QStringLiteral("@cert-authority ") + name + QLatin1Char(' '));
        const ClientAnswer answer = connectWith(sshd, knownHosts, vouched);
        EXPECT_EQ(answer.accepted, !verdict) << answer.words.toStdString();
        if (!verdict)
            continue;
        ++verdicts[int(verdict->verdict)];
        EXPECT_EQ(verdict->key, plain);
        EXPECT_EQ(answer.words.contains(QLatin1String("REVOKED HOST KEY")),
            verdict->verdict == HostKeyChange::Verdict::revoked) << answer.words.toStdString();
        // ssh's own words for a new host's key under strict checking.
        EXPECT_EQ(answer.words.contains(QLatin1String(" host key is known for ")),
            verdict->verdict == HostKeyChange::Verdict::uncertified) << answer.words.toStdString();
        if (verdict->verdict == HostKeyChange::Verdict::uncertified)
            continue;
        // What the trust would write: the name's own pins replaced by the
        // key named, every other line kept.
        QStringList trusted;
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.startsWith(name + QLatin1Char(' ')))
                trusted.append(line);
        trusted.append(name + QLatin1Char(' ') + verdict->key);
        writeFile(knownHosts, trusted.join(QLatin1Char('\n')).toUtf8() + '\n');
        EXPECT_EQ(connectWith(sshd, knownHosts, vouched).accepted, verdict->verdict == HostKeyChange::Verdict::changed);
    }
    // Each kind of verdict was met.
    EXPECT_GT(verdicts[int(HostKeyChange::Verdict::changed)], 0);
    EXPECT_GT(verdicts[int(HostKeyChange::Verdict::revoked)], 0);
    EXPECT_GT(verdicts[int(HostKeyChange::Verdict::uncertified)], 0);
}
