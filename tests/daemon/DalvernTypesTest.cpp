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

    EXPECT_EQ(PendingDaemonInstall::installing(), PendingDaemonInstall::installing(QString()));
    EXPECT_NE(PendingDaemonInstall::failed(QStringLiteral("a")), PendingDaemonInstall::failed(QStringLiteral("b")));
    EXPECT_EQ(PendingDaemonInstall::success(), PendingDaemonInstall::success());
    EXPECT_NE(PendingDaemonInstall::installing(QStringLiteral("x\n")), PendingDaemonInstall::failed(QStringLiteral("x\n")));
}

TEST(DalvernTypes, EveryPromptIsANewRequest)
{
    const Server server = Server::makeNew();
    const SudoPasswordRequest first = SudoPasswordRequest::make(server, DaemonAction::install);
    const SudoPasswordRequest second = SudoPasswordRequest::make(server, DaemonAction::install);
    EXPECT_NE(first, second);
    EXPECT_FALSE(first.id.isNull());
    EXPECT_NE(SudoPasswordRequest { .server = server }, SudoPasswordRequest { .server = server });
    EXPECT_EQ(&DalvernService::shared().ssh, &SSHService::shared());
    EXPECT_EQ(DalvernService::shared().remoteDir, QStringLiteral("/opt/dalvern"));
    EXPECT_EQ(DalvernService::shared().dbPath, QStringLiteral("/opt/dalvern/stats.db"));
}
