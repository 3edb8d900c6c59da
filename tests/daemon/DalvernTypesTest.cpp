/*
 * Checks the daemon's plain value types and its version comparison without running a command on a
 * server. Equality is tested on pairs that differ in one respect at a time, so a field left out of
 * a comparison shows up. Password requests are held to the opposite rule: two with the same
 * contents must still differ. The version cases go through a table measured against a fixed
 * program version, then through the bare three-way comparison.
 */
#include "daemon/DaemonVersion.h"
#include "daemon/DalvernService.h"
#include "daemon/DalvernTypes.h"
#include "ssh/SSHService.h"

#include <gtest/gtest.h>

TEST(DalvernTypes, StatusAndInstallEquality)
{
    const QDateTime collected = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    EXPECT_NE(DalvernStatus::installed(QStringLiteral("8"), collected), DalvernStatus::installed(QStringLiteral("8"), std::nullopt));
    EXPECT_EQ(DalvernStatus::installed(QStringLiteral("8"), collected), DalvernStatus::installed(QStringLiteral("8"), collected));
    EXPECT_NE(DalvernStatus::installed(QStringLiteral("7"), collected), DalvernStatus::installed(QStringLiteral("8"), collected));
    EXPECT_EQ(DalvernStatus::notInstalled(), DalvernStatus::notInstalled());
    EXPECT_NE(DalvernStatus::notInstalled(), DalvernStatus::unknown());

    // Left out, the output equals an empty string.
    EXPECT_EQ(PendingDaemonInstall::installing(), PendingDaemonInstall::installing(QString()));
    EXPECT_NE(PendingDaemonInstall::failed(QStringLiteral("a")), PendingDaemonInstall::failed(QStringLiteral("b")));
    EXPECT_EQ(PendingDaemonInstall::success(), PendingDaemonInstall::success());
    // Equal text in different states must not compare equal.
    EXPECT_NE(PendingDaemonInstall::installing(QStringLiteral("x\n")), PendingDaemonInstall::failed(QStringLiteral("x\n")));
}

TEST(DalvernTypes, EveryPromptIsANewRequest)
{
    const Server server = Server::makeNew();
    const SudoPasswordRequest first = SudoPasswordRequest::make(server, DaemonAction::install);
    const SudoPasswordRequest second = SudoPasswordRequest::make(server, DaemonAction::install);
    EXPECT_NE(first, second);
    EXPECT_FALSE(first.id.isNull());
    // Filling in the server alone, without make(), must also give each object an identity of its
    // own.
    EXPECT_NE(SudoPasswordRequest { .server = server }, SudoPasswordRequest { .server = server });
    // Addresses are compared, so a service holding a separate SSH object would fail.
    EXPECT_EQ(&DalvernService::shared().ssh, &SSHService::shared());
    EXPECT_EQ(DalvernService::shared().remoteDir, QStringLiteral("/opt/dalvern"));
    EXPECT_EQ(DalvernService::shared().dbPath, QStringLiteral("/opt/dalvern/stats.db"));
}

TEST(DaemonVersions, CompareAsNumbers)
{
    using S = DaemonVersionStanding;
    const struct {
        const char* installed;
        S standing;
    } cases[] = {
        { "8", S::same }, { "08", S::same }, { "8.0", S::same }, { "008.00", S::same },
        { "7", S::older }, { "7.9", S::older }, { "0", S::older },
        { "9", S::newer }, { "10", S::newer }, { "8.1", S::newer }, { "100000000000000000000000", S::newer },
        { "v9", S::unreadable }, { "", S::unreadable }, { "8.", S::unreadable }, { ".8", S::unreadable },
        { "-9", S::unreadable }, { "+9", S::unreadable }, { " 9", S::unreadable }, { "9<h1>x</h1>", S::unreadable },
        { "\u0669", S::unreadable },
    };
    // Leading zeros and trailing zero parts do not count, so "008.00" equals "8". "10" is newer
    // though it sorts before "8" as text, and the longest number exceeds 64 bits.
    for (const auto& c : cases)
        EXPECT_EQ(daemonVersionStanding(QString::fromUtf8(c.installed), u"8"), c.standing) << c.installed;
    // QChar::isDigit accepts this character, so a Unicode digit test would let it through.
    EXPECT_EQ(daemonVersionStanding(QStringLiteral("\u0669"), u"8"), S::unreadable); // an Arabic-Indic nine
    EXPECT_EQ(compareDaemonVersions(u"10", u"9"), 1);
    EXPECT_EQ(compareDaemonVersions(u"8.10", u"8.9"), 1);
    EXPECT_EQ(compareDaemonVersions(u"8.0.0", u"8"), 0);
    // No order exists when one side is unreadable, which differs from 0 for equal.
    EXPECT_EQ(compareDaemonVersions(u"8", u"x"), std::nullopt);
}
